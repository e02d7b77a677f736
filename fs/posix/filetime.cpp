// The four time-stamp conversions with Windows meaning on POSIX: UTC <-> local by
// the zone's current offset, stamp <-> calendar fields.
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/datetime.h"
#include "fs/platform.h"

namespace ds::plat {
namespace {

constexpr std::int64_t k_ticks_per_ms = 10000;
constexpr std::int64_t k_ticks_per_sec = 10000000;

// Offset of local time from UTC right now, in 100-ns ticks (daylight saving included).
// A scan converts one stamp per file, and tzset() stats /etc/localtime each time when
// TZ is unset, so the offset is kept for a second, or until TZ changes. The clock
// is read every 64 calls only: that second is the cost of a million files' scan.
std::int64_t current_offset_ticks() {
    struct cache {
        bool valid = false;
        bool had_tz = false;
        std::string tz;
        std::chrono::steady_clock::time_point at;
        std::int64_t offset = 0;
        unsigned calls = 0;
    };
    thread_local cache c;
    const char* tz = std::getenv("TZ");
    const bool same_tz = c.valid && c.had_tz == (tz != nullptr) && (!tz || c.tz == tz);
    if (same_tz && ++c.calls % 64 != 0) return c.offset;
    const auto now_steady = std::chrono::steady_clock::now();
    if (same_tz && now_steady - c.at < std::chrono::seconds(1)) return c.offset;
    ::tzset();  // follow a changed TZ, as Windows follows a changed zone
    const time_t now = ::time(nullptr);
    struct tm lt;
    const std::int64_t offset =
        ::localtime_r(&now, &lt) ? static_cast<std::int64_t>(lt.tm_gmtoff) * k_ticks_per_sec : 0;
    c.valid = true;
    c.had_tz = tz != nullptr;
    c.tz = tz ? tz : "";
    c.at = now_steady;
    c.offset = offset;
    return offset;
}

// v + delta as a stamp; false when the result leaves 0..2^64-1.
bool shift(std::uint64_t v, std::int64_t delta, std::uint64_t* out) {
    if (delta >= 0) {
        const auto d = static_cast<std::uint64_t>(delta);
        if (v > UINT64_MAX - d) return false;
        *out = v + d;
    } else {
        const auto d = static_cast<std::uint64_t>(-(delta + 1)) + 1;
        if (v < d) return false;
        *out = v - d;
    }
    return true;
}

}  // namespace

bool FileTimeToLocalFileTime(const filetime* lpfiletime, filetime* lplocalfiletime) {
    if (!lpfiletime || !lplocalfiletime) return false;
    std::uint64_t v = 0;
    if (!shift(to_u64(*lpfiletime), current_offset_ticks(), &v)) return false;
    *lplocalfiletime = to_filetime(v);
    return true;
}

bool LocalFileTimeToFileTime(const filetime* lplocalfiletime, filetime* lpfiletime) {
    if (!lplocalfiletime || !lpfiletime) return false;
    std::uint64_t v = 0;
    if (!shift(to_u64(*lplocalfiletime), -current_offset_ticks(), &v)) return false;
    *lpfiletime = to_filetime(v);
    return true;
}

bool FileTimeToSystemTime(const filetime* lpfiletime, systemtime* lpsystemtime) {
    if (!lpfiletime || !lpsystemtime) return false;
    const std::uint64_t v = to_u64(*lpfiletime);
    if (v >> 63) return false;
    const datetime dt{static_cast<std::int64_t>(v / k_ticks_per_ms)};
    const date_fields f = dt.fields();
    const std::int64_t days = dt.ms / 86400000;
    systemtime st;
    st.wyear = static_cast<std::uint16_t>(f.year);
    st.wmonth = static_cast<std::uint16_t>(f.month);
    st.wdayofweek = static_cast<std::uint16_t>((days + 1) % 7);  // 1601-01-01 was a Monday
    st.wday = static_cast<std::uint16_t>(f.day);
    st.whour = static_cast<std::uint16_t>(f.hour);
    st.wminute = static_cast<std::uint16_t>(f.minute);
    st.wsecond = static_cast<std::uint16_t>(f.second);
    st.wmilliseconds = static_cast<std::uint16_t>(f.millisecond);
    *lpsystemtime = st;
    return true;
}

bool SystemTimeToFileTime(const systemtime* lpsystemtime, filetime* lpfiletime) {
    if (!lpsystemtime || !lpfiletime) return false;
    const systemtime& s = *lpsystemtime;
    if (s.wyear < 1601 || s.wyear > 30827 || s.wmonth < 1 || s.wmonth > 12 || s.wday < 1 ||
        s.wday > days_in_month(s.wyear, s.wmonth) || s.whour > 23 || s.wminute > 59 ||
        s.wsecond > 59 || s.wmilliseconds > 999)
        return false;
    datetime dt;
    if (!datetime::from_fields(
            {s.wyear, s.wmonth, s.wday, s.whour, s.wminute, s.wsecond, s.wmilliseconds}, &dt))
        return false;
    *lpfiletime = to_filetime(static_cast<std::uint64_t>(dt.ms) * k_ticks_per_ms);
    return true;
}

}  // namespace ds::plat
