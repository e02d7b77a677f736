// A local calendar date-time with millisecond resolution, as the file list holds it.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace ds {

struct date_fields {
    int year = 1601, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Milliseconds since 1601-01-01 00:00:00 on the local wall clock (no zone attached).
struct datetime {
    std::int64_t ms = 0;

    // Returns false (and leaves *out alone) for fields out of range.
    static bool from_fields(const date_fields& f, datetime* out);
    [[nodiscard]] date_fields fields() const;

    auto operator<=>(const datetime&) const = default;
};

// A date of the proleptic Gregorian calendar.
struct civil_date {
    std::int64_t year = 1970;
    int month = 1, day = 1;
};

// Days since 1970-01-01 of a date (negative before it), and the date of such a
// day: the program's one calendar arithmetic, for the file list's times and the
// action log's UTC times alike.
[[nodiscard]] constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // 719468 = days from 0000-03-01 to 1970-01-01
}
[[nodiscard]] constexpr civil_date civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    civil_date c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    return c;
}

// Days in a month, leap years included; 0 for a month outside 1..12.
int days_in_month(int year, int month);

// A moment (seconds since 1970) on the local clock as text: the date's parts
// joined by '-', then `between`, then the time's parts joined by `time_sep`
// ("2024-05-01T12:00:00", or "2024-05-01_12-00-00" for a file's name).
std::string local_time_text(std::int64_t unix_seconds, char between, char time_sep);

}  // namespace ds
