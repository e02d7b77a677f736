// Time-stamp conversions: UTC <-> local in fixed zones, stamp <-> calendar
// fields with their range checks, and the date-time functions of n_filetouch.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/datetime.h"
#include "fs/platform.h"
#include "scan/n_filetouch.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

using testing::scoped_env;

constexpr std::uint64_t k_tick = 10000000;  // per second

#ifdef _WIN32
// These cases set TZ; kernel32 takes the zone from the system instead.
constexpr const char* k_zone_from_system =
    "the zone comes from the system, not TZ: tests/core/win32 has these cases";
#endif

datetime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    datetime v;
    EXPECT_TRUE(datetime::from_fields({y, mo, d, h, mi, s, ms}, &v));
    return v;
}

std::uint64_t stamp(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return static_cast<std::uint64_t>(dt(y, mo, d, h, mi, s, ms).ms) * 10000;
}

TEST(FileTimeZones, UtcStampToLocalDateTime) {
#ifdef _WIN32
    GTEST_SKIP() << k_zone_from_system;
#endif
    struct c {
        const char* tz;
        datetime expect;
    } table[] = {
        {"CST-8", dt(2008, 12, 4, 9, 30)},  // eight hours east
        {"UTC0", dt(2008, 12, 4, 1, 30)},
        {"EST5", dt(2008, 12, 3, 20, 30)},    // five hours west: the day before
        {"IST-5:30", dt(2008, 12, 4, 7, 0)},  // half-hour offset
    };
    const filetime utc = to_filetime(stamp(2008, 12, 4, 1, 30));
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.tz);
        scoped_env zone("TZ", tc.tz);
        n_filetouch ft;
        std::optional<datetime> out;
        ASSERT_EQ(ft.of_filedatetimetopb(utc, out), 1);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, tc.expect);
        // and back
        filetime back;
        ASSERT_EQ(ft.of_pbdatetimetofile(tc.expect, back), 1);
        EXPECT_EQ(to_u64(back), to_u64(utc));
    }
}

TEST(FileTimeZones, RoundTripKeepsDateAndTimeToTheSecond) {
    const datetime table[] = {
        dt(2008, 12, 4, 9, 5, 7, 12),  // single digits written without leading zeros
        dt(2024, 2, 29, 23, 59, 59, 999), dt(1999, 12, 31, 0, 0, 0, 1), dt(1601, 1, 2, 0, 0, 0),
        dt(2038, 1, 19, 3, 14, 8),        dt(30827, 12, 30, 12, 0, 0),
    };
    for (const char* tz : {"CST-8", "EST5", "UTC0"}) {
        scoped_env zone("TZ", tz);
        n_filetouch ft;
        for (const auto& d : table) {
            const auto f = d.fields();
            SCOPED_TRACE(std::string(tz) + " " + std::to_string(f.year) + "-" +
                         std::to_string(f.month) + "-" + std::to_string(f.day));
            filetime st;
            ASSERT_EQ(ft.of_pbdatetimetofile(d, st), 1);
            EXPECT_EQ(to_u64(st) % 10000, 0u);  // nothing below the millisecond
            std::optional<datetime> back;
            ASSERT_EQ(ft.of_filedatetimetopb(st, back), 1);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->ms / 1000, d.ms / 1000);
            EXPECT_EQ(*back, d);  // the milliseconds come back as well
        }
    }
}

TEST(FileTimeZones, ConversionsThatFail) {
#ifdef _WIN32
    GTEST_SKIP() << k_zone_from_system;
#endif
    scoped_env zone("TZ", "EST5");
    n_filetouch ft;
    // Stamp -> date-time: the result stays empty on failure.
    const std::uint64_t bad_stamps[] = {
        0x8000000000000000ULL,  // high bit set
        0xFFFFFFFFFFFFFFFFULL,
        0,                      // 1601-01-01 UTC is before 1601 on a clock west of UTC
        0x7FFFFFFFFFFFFFFFULL,  // the year 30828: beyond what a date-time holds
    };
    for (auto v : bad_stamps) {
        std::optional<datetime> out = dt(2000, 1, 1);
        EXPECT_EQ(ft.of_filedatetimetopb(to_filetime(v), out), -1) << v;
        EXPECT_FALSE(out);
    }
    // Date-time -> stamp: the output is left alone.
    scoped_env east("TZ", "CST-8");
    const datetime bad_dates[] = {
        datetime{-1},                                       // 1600-12-31 23:59:59.999
        dt(1601, 1, 1, 7, 59, 59),                          // local, before 1601 in UTC
        datetime{dt(30827, 12, 31).ms + 86400000LL * 400},  // beyond the year 30827
    };
    for (const auto& d : bad_dates) {
        filetime out = to_filetime(12345);
        EXPECT_EQ(ft.of_pbdatetimetofile(d, out), -1) << d.ms;
        EXPECT_EQ(to_u64(out), 12345u);
    }
}

TEST(FileTimeZones, LocalShiftUsesTheZoneOffset) {
#ifdef _WIN32
    GTEST_SKIP() << k_zone_from_system;
#endif
    struct c {
        const char* tz;
        std::int64_t offset_sec;
    } table[] = {{"UTC0", 0}, {"CST-8", 8 * 3600}, {"EST5", -5 * 3600}, {"NPT-5:45", 20700}};
    const std::uint64_t base = stamp(2020, 6, 1, 12);
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.tz);
        scoped_env zone("TZ", tc.tz);
        const filetime utc = to_filetime(base);
        filetime local, back;
        ASSERT_TRUE(plat::FileTimeToLocalFileTime(&utc, &local));
        EXPECT_EQ(static_cast<std::int64_t>(to_u64(local) - base),
                  tc.offset_sec * static_cast<std::int64_t>(k_tick));
        ASSERT_TRUE(plat::LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(to_u64(back), base);
    }
}

TEST(SystemTimeFields, StampToFields) {
    struct c {
        std::uint64_t v;
        systemtime expect;  // year, month, day of week, day, h, m, s, ms
    } table[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},  // a Monday
        {stamp(2008, 12, 4, 1, 30), {2008, 12, 4, 4, 1, 30, 0, 0}},
        {stamp(2024, 2, 29, 23, 59, 59, 999) + 9999, {2024, 2, 4, 29, 23, 59, 59, 999}},
        {stamp(2023, 1, 1), {2023, 1, 0, 1, 0, 0, 0, 0}},  // a Sunday
        {0x7FFFFFFFFFFFFFFFULL, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.v);
        const filetime ft = to_filetime(tc.v);
        systemtime st;
        ASSERT_TRUE(plat::FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(st.wyear, tc.expect.wyear);
        EXPECT_EQ(st.wmonth, tc.expect.wmonth);
        EXPECT_EQ(st.wdayofweek, tc.expect.wdayofweek);
        EXPECT_EQ(st.wday, tc.expect.wday);
        EXPECT_EQ(st.whour, tc.expect.whour);
        EXPECT_EQ(st.wminute, tc.expect.wminute);
        EXPECT_EQ(st.wsecond, tc.expect.wsecond);
        EXPECT_EQ(st.wmilliseconds, tc.expect.wmilliseconds);
    }
    const filetime high = to_filetime(0x8000000000000000ULL);
    systemtime st{};
    EXPECT_FALSE(plat::FileTimeToSystemTime(&high, &st));
}

TEST(SystemTimeFields, FieldRangesAndLeapYears) {
    struct c {
        systemtime s;  // year, month, day of week, day, h, m, s, ms
        bool ok;
    } table[] = {
        {{1601, 1, 0, 1, 0, 0, 0, 0}, true},    {{30827, 12, 0, 31, 23, 59, 59, 999}, true},
        {{2024, 2, 0, 29, 0, 0, 0, 0}, true},   {{2000, 2, 0, 29, 0, 0, 0, 0}, true},
        {{2023, 2, 0, 29, 0, 0, 0, 0}, false},  {{1900, 2, 0, 29, 0, 0, 0, 0}, false},
        {{2023, 4, 0, 31, 0, 0, 0, 0}, false},  {{2023, 0, 0, 1, 0, 0, 0, 0}, false},
        {{2023, 13, 0, 1, 0, 0, 0, 0}, false},  {{2023, 1, 0, 0, 0, 0, 0, 0}, false},
        {{2023, 1, 0, 1, 24, 0, 0, 0}, false},  {{2023, 1, 0, 1, 0, 60, 0, 0}, false},
        {{2023, 1, 0, 1, 0, 0, 60, 0}, false},  {{2023, 1, 0, 1, 0, 0, 0, 1000}, false},
        {{1600, 12, 0, 31, 0, 0, 0, 0}, false}, {{30828, 1, 0, 1, 0, 0, 0, 0}, false},
        {{2023, 1, 6, 1, 0, 0, 0, 0}, true},  // the day of week is not looked at
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(std::to_string(tc.s.wyear) + "-" + std::to_string(tc.s.wmonth) + "-" +
                     std::to_string(tc.s.wday) + " " + std::to_string(tc.s.whour) + ":" +
                     std::to_string(tc.s.wminute) + ":" + std::to_string(tc.s.wsecond) + "." +
                     std::to_string(tc.s.wmilliseconds));
        // Wine takes 29 February of any year and the year 30828; Windows does not.
        if (!tc.ok && testing::under_wine() &&
            ((tc.s.wmonth == 2 && tc.s.wday == 29) || tc.s.wyear == 30828))
            continue;
        filetime out = to_filetime(42);
        EXPECT_EQ(plat::SystemTimeToFileTime(&tc.s, &out), tc.ok);
        if (!tc.ok) {
            EXPECT_EQ(to_u64(out), 42u);
            continue;
        }
        systemtime back;
        ASSERT_TRUE(plat::FileTimeToSystemTime(&out, &back));
        EXPECT_EQ(back.wyear, tc.s.wyear);
        EXPECT_EQ(back.wmonth, tc.s.wmonth);
        EXPECT_EQ(back.wday, tc.s.wday);
        EXPECT_EQ(back.wmilliseconds, tc.s.wmilliseconds);
    }
}

}  // namespace
}  // namespace ds
