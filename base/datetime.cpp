/*
 * Converts between calendar fields and the file list's millisecond count, and formats Unix seconds
 * as local text. Both directions of the conversion go through the header's day arithmetic, shifted
 * from 1970 to 1601, so they must use the same offset.
 */
#include "base/datetime.h"

#include <cstdio>
#include <ctime>

namespace ds {
namespace {

constexpr bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The file list's days count from 1601-01-01.
constexpr std::int64_t days_before_1970 = 134774;
// Ties the offset to the calendar arithmetic at compile time: changing one alone stops the build.
static_assert(days_from_civil(1601, 1, 1) == -days_before_1970);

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
    // For 1970-01-02 00:00:01.500, days is 1 + 134774 = 134775 and ms becomes 11644560001500.
    const std::int64_t days = days_from_civil(f.year, f.month, f.day) + days_before_1970;
    out->ms = ((days * 24 + f.hour) * 60 + f.minute) * 60000LL + f.second * 1000LL + f.millisecond;
    return true;
}

date_fields datetime::fields() const {
    std::int64_t days = ms / 86400000;
    std::int64_t rem = ms % 86400000;
    // Division truncates toward zero, so a time before 1601 leaves a negative remainder; borrowing
    // a day fixes it. With ms = -1, rem becomes 86399999 and days -1: 1600-12-31 23:59:59.999.
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    const civil_date c = civil_from_days(days - days_before_1970);
    date_fields f;
    f.year = static_cast<int>(c.year);
    f.month = c.month;
    f.day = c.day;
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
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d%c%02d%c%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, between, local.tm_hour, time_sep, local.tm_min,
                  time_sep, local.tm_sec);
    return buf;
}

}  // namespace ds
