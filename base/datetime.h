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

// Days in a month, leap years included; 0 for a month outside 1..12.
int days_in_month(int year, int month);

// A moment (seconds since 1970) on the local clock as text: the date's parts
// joined by '-', then `between`, then the time's parts joined by `time_sep`
// ("2024-05-01T12:00:00", or "2024-05-01_12-00-00" for a file's name).
std::string local_time_text(std::int64_t unix_seconds, char between, char time_sep);

}  // namespace ds
