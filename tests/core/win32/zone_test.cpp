// Time conversions in the system's own zone: kernel32 takes the zone from the
// system settings, not from TZ, so these cases look the zone up and check what
// that zone must give. Under Wine the zone follows TZ of the Wine process, and
// tools/wine-tests.sh runs them in zones east and west of UTC.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/datetime.h"
#include "fs/platform.h"
#include "scan/n_filetouch.h"
#include "support/temp_tree.h"
#include "win32_support.h"

namespace ds::testing {
namespace {

datetime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    datetime v;
    EXPECT_TRUE(datetime::from_fields({y, mo, d, h, mi, s, 0}, &v));
    return v;
}

std::uint64_t stamp(int y, int mo, int d, int h = 0, int mi = 0) {
    return static_cast<std::uint64_t>(dt(y, mo, d, h, mi).ms) * 10000;
}

struct zone_case {
    const char* name;
    long bias;               // minutes west of UTC, as Windows counts
    datetime local_2008;     // 2008-12-04 01:30 UTC on that clock
    bool stamp_zero_fails;   // 1601-01-01 00:00 UTC lies before 1601 there (west)
    bool early_local_fails;  // 1601-01-01 07:59:59 there lies before 1601 in UTC
};

const zone_case* system_zone() {
    static const zone_case cases[] = {
        {"UTC", 0, dt(2008, 12, 4, 1, 30), false, false},
        {"eight hours east", -480, dt(2008, 12, 4, 9, 30), false, true},
        {"five hours west", 300, dt(2008, 12, 3, 20, 30), true, false},
        {"five and a half hours east", -330, dt(2008, 12, 4, 7, 0), false, false},
        {"five hours 45 east", -345, dt(2008, 12, 4, 7, 15), false, false},
    };
    TIME_ZONE_INFORMATION tz;
    // A zone with daylight saving shifts by the offset of today, which none of
    // the cases fixes.
    if (::GetTimeZoneInformation(&tz) != TIME_ZONE_ID_UNKNOWN) return nullptr;
    for (const auto& c : cases)
        if (c.bias == tz.Bias) return &c;
    return nullptr;
}

#define NEED_SYSTEM_ZONE(z)                                                               \
    const zone_case* z = system_zone();                                                   \
    if (!z) GTEST_SKIP() << "no case for this system's zone (or it has daylight saving)"; \
    SCOPED_TRACE(z->name)

TEST(SystemZone, UtcStampToLocalDateTimeAndBack) {
    NEED_SYSTEM_ZONE(z);
    n_filetouch ft;
    const filetime utc = to_filetime(stamp(2008, 12, 4, 1, 30));
    std::optional<datetime> out;
    ASSERT_EQ(ft.of_filedatetimetopb(utc, out), 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, z->local_2008);
    filetime back;
    ASSERT_EQ(ft.of_pbdatetimetofile(z->local_2008, back), 1);
    EXPECT_EQ(to_u64(back), to_u64(utc));
}

TEST(SystemZone, LocalShiftIsTheZoneOffset) {
    NEED_SYSTEM_ZONE(z);
    const std::uint64_t base = stamp(2020, 6, 1, 12);
    const filetime utc = to_filetime(base);
    filetime local, back;
    ASSERT_TRUE(plat::FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(static_cast<std::int64_t>(to_u64(local) - base),
              -static_cast<std::int64_t>(z->bias) * 60 * 10000000);
    ASSERT_TRUE(plat::LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(to_u64(back), base);
}

TEST(SystemZone, ConversionsThatFailAtTheEdgesOfTime) {
    NEED_SYSTEM_ZONE(z);
    n_filetouch ft;
    const struct {
        std::uint64_t v;
        bool fails;
    } stamps[] = {
        {0x8000000000000000ULL, true},
        {0xFFFFFFFFFFFFFFFFULL, true},
        {0, z->stamp_zero_fails},
        {0x7FFFFFFFFFFFFFFFULL, true},  // the year 30828: beyond what a date-time holds
    };
    for (const auto& s : stamps) {
        SCOPED_TRACE(s.v);
        // East of UTC the shift carries these two across the sign of the 64-bit
        // count; nothing relies on what a system makes of that.
        if (z->bias < 0 && (s.v == 0xFFFFFFFFFFFFFFFFULL || s.v == 0x7FFFFFFFFFFFFFFFULL)) continue;
        std::optional<datetime> out = dt(2000, 1, 1);
        EXPECT_EQ(ft.of_filedatetimetopb(to_filetime(s.v), out), s.fails ? -1 : 1);
        EXPECT_EQ(out.has_value(), !s.fails);
    }
    const struct {
        datetime d;
        bool fails;
    } dates[] = {
        {datetime{-1}, true},  // 1600-12-31 23:59:59.999
        {dt(1601, 1, 1, 7, 59, 59), z->early_local_fails},
        {datetime{dt(30827, 12, 31).ms + 86400000LL * 400}, true},
    };
    for (const auto& d : dates) {
        SCOPED_TRACE(d.d.ms);
        // Wine takes years past 30827 (its stamp overflows) and hands back a local
        // time before 1601 in UTC as a count below zero.
        if (d.fails && d.d.ms > 0 && under_wine()) continue;
        filetime out = to_filetime(12345);
        EXPECT_EQ(ft.of_pbdatetimetofile(d.d, out), d.fails ? -1 : 1);
        if (d.fails) {
            EXPECT_EQ(to_u64(out), 12345u);
        }
    }
}

}  // namespace
}  // namespace ds::testing
