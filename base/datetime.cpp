/*
 * Converts between calendar fields and milliseconds counted from 1601, and formats Unix seconds as
 * local text through the C library. from_fields checks the ranges before it counts days, and
 * fields() runs the same arithmetic backwards. Both work in eras of 400 years (146097 days) whose
 * years begin in March.
 */
#include "base/datetime.h"

#include <cstdio>
#include <ctime>

namespace ds {
namespace {

constexpr bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1601-01-01 to y-m-d (proleptic Gregorian).
constexpr std::int64_t days_from_civil(int y, int m, int d) {
    // January and February belong to the year before, so that a leap day comes last in its year
    // and shifts no other month. 1601-01-01 gives year 1600, era 4 and day 306 of the era: 4 *
    // 146097 + 306 - 584694 = 0.
    std::int64_t yy = y - (m <= 2);
    const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    const std::int64_t yoe = yy - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 584694;  // 584694 = days from 0000-03-01 to 1601-01-01
}

}  // namespace

int days_in_month(int year, int month) {
    static constexpr int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap(year) ? 29 : d[month - 1];
}

bool datetime::from_fields(const date_fields& f, datetime* out) {
    if (f.year < 1 || f.year > 30827 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > days_in_month(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
        f.minute > 59 || f.second < 0 || f.second > 59 || f.millisecond < 0 || f.millisecond > 999)
        return false;
    const std::int64_t days = days_from_civil(f.year, f.month, f.day);
    out->ms = ((days * 24 + f.hour) * 60 + f.minute) * 60000LL + f.second * 1000LL + f.millisecond;
    return true;
}

date_fields datetime::fields() const {
    std::int64_t days = ms / 86400000;
    std::int64_t rem = ms % 86400000;
    // Division rounds toward zero, so a moment before 1601 leaves a negative remainder. For ms =
    // -1 it becomes 86399999 and the day -1, which is 1600-12-31 23:59:59.999.
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    // civil_from_days, shifted to the 1601 epoch.
    const std::int64_t z = days + 584694;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The leap days are taken out before dividing by 365. On the era's last day, 146096, this is
    // (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    date_fields f;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = static_cast<int>(yoe + era * 400 + (f.month <= 2));
    f.hour = static_cast<int>(rem / 3600000);
    f.minute = static_cast<int>(rem / 60000 % 60);
    f.second = static_cast<int>(rem / 1000 % 60);
    f.millisecond = static_cast<int>(rem % 1000);
    return f;
}

std::string local_time_text(std::int64_t unix_seconds, char between, char time_sep) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
#ifdef _WIN32
    (void)localtime_s(&local, &t);
#else
    (void)localtime_r(&t, &local);
#endif
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d%c%02d%c%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, between, local.tm_hour, time_sep, local.tm_min,
                  time_sep, local.tm_sec);
    return buf;
}

}  // namespace ds
