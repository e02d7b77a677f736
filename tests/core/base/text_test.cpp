/*
 * Holds the text conversions and the date arithmetic to tables of worked cases and to round trips.
 * The text tests share one mapping: a byte that is not part of valid UTF-8 becomes a lone low
 * surrogate, which is why such units are ordinary input here. The date tests use two counts,
 * datetime in milliseconds from 1601 and days_from_civil in days from 1970.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include "base/datetime.h"

namespace ds {
namespace {

TEST(Text, Utf8RoundTripKeepsEveryByte) {
    const std::string cases[] = {
        "plain",        "中文 路径",         "emoji \xF0\x9F\x98\x80", "bad \xFF\xFE byte",
        "cut \xE4\xB8", "overlong \xC0\xAF", "surrogate \xED\xA0\x80",
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_utf8(from_utf8(c)), c) << c;
    }
    // The byte is added to 0xDC00: 0xFF gives 0xDCFF, which to_utf8 can turn back into the same
    // byte.
    EXPECT_EQ(from_utf8("a\xFF"), (std::u16string{u'a', char16_t(0xDCFF)}));
    EXPECT_EQ(from_utf8("中"), u"中");
}

// The count is in characters, not code units: the last 3 of "ab", a pair and "cd" are four units.
// A text shorter than the count comes back whole.
TEST(Text, LastCharactersNeverSplitAPair) {
    const std::u16string pair = u"\U0001F600";  // two code units, one character
    const struct {
        std::u16string text;
        std::size_t n;
        std::u16string last;
    } cases[] = {
        {u"abcdef", 3, u"def"},
        {u"ab", 3, u"ab"},
        {u"", 3, u""},
        {u"ab" + pair + u"cd", 3, pair + u"cd"},
        {u"ab" + pair + u"cd", 2, u"cd"},
        {pair + pair, 1, pair},
        {pair + pair, 2, pair + pair},
        {u"x" + pair, 1, pair},
        {u"x\xDC80y", 2, u"\xDC80y"},  // a lone surrogate is a character of its own
        {u"x\xD800\xD800y", 2, u"\xD800y"},
    };
    for (const auto& c : cases) EXPECT_EQ(last_characters(c.text, c.n), c.last) << to_utf8(c.text);
}

// Unlike to_utf8, this also replaces the surrogates that stand for raw bytes, so the result no
// longer leads back to the original name. In D83D D83D DE00 the first unit is followed by another
// high surrogate and is replaced, while the second still pairs.
TEST(Text, WellFormedReplacesOnlyLoneSurrogates) {
    const std::u16string pair = u"\U0001F600";
    const struct {
        std::u16string text, clean;
    } cases[] = {
        {u"plain 中文", u"plain 中文"},
        {u"a" + pair + u"b", u"a" + pair + u"b"},
        {u"bad\xDCFF.txt", u"bad\uFFFD.txt"},
        {u"\xD800", u"\uFFFD"},
        {u"\xDC00\xD800", u"\uFFFD\uFFFD"},  // the wrong order is no pair
        {u"\xD83D\xD83D\xDE00", u"\uFFFD" + pair},
    };
    for (const auto& c : cases) EXPECT_EQ(well_formed(c.text), c.clean) << to_utf8(c.text);
}

// The leap years cover both century rules: 2000 divides by 400 and has a 29 February, 1900 does
// not. Hour 24 is refused rather than carried into the next day.
TEST(DateTime, FieldsRoundTripAndRangeChecks) {
    struct c {
        date_fields f;
        bool ok;
    } cases[] = {
        {{1601, 1, 1, 0, 0, 0, 0}, true},       {{2008, 12, 4, 9, 30, 0, 0}, true},
        {{2000, 2, 29, 23, 59, 59, 999}, true}, {{1900, 2, 29, 0, 0, 0, 0}, false},
        {{2023, 13, 1, 0, 0, 0, 0}, false},     {{2023, 4, 31, 0, 0, 0, 0}, false},
        {{2023, 4, 30, 24, 0, 0, 0}, false},    {{30827, 12, 31, 23, 59, 59, 999}, true},
    };
    for (const auto& tc : cases) {
        datetime t;
        ASSERT_EQ(datetime::from_fields(tc.f, &t), tc.ok) << tc.f.year << "-" << tc.f.month;
        if (!tc.ok) continue;
        auto back = t.fields();
        EXPECT_EQ(back.year, tc.f.year);
        EXPECT_EQ(back.month, tc.f.month);
        EXPECT_EQ(back.day, tc.f.day);
        EXPECT_EQ(back.hour, tc.f.hour);
        EXPECT_EQ(back.minute, tc.f.minute);
        EXPECT_EQ(back.second, tc.f.second);
        EXPECT_EQ(back.millisecond, tc.f.millisecond);
    }
    datetime epoch;
    ASSERT_TRUE(datetime::from_fields({1601, 1, 1}, &epoch));
    EXPECT_EQ(epoch.ms, 0);
    datetime unix0;
    ASSERT_TRUE(datetime::from_fields({1970, 1, 1}, &unix0));
    // The 134774 days from 1601 to 1970, times 86400000 milliseconds a day.
    EXPECT_EQ(unix0.ms, 11644473600000LL);
}

// Every day from before year 1 to past 30827 goes to its date and back, each
// date the day after the one before.
TEST(DateTime, CivilDaysRoundTripDayByDay) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // Thirty years of 365 days make 10950, the leap days from 1972 to 1996 add 7, and January and
    // February 2000 add 60.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11017);
    EXPECT_EQ(days_from_civil(1601, 1, 1), -134774);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    // The day before the loop's first, so that the first step has a predecessor to compare with.
    // Year 0 exists in this count and follows year -1.
    civil_date before = civil_from_days(days_from_civil(-1, 12, 31));
    for (std::int64_t z = days_from_civil(0, 1, 1); z <= days_from_civil(30900, 1, 1); ++z) {
        const civil_date c = civil_from_days(z);
        ASSERT_EQ(days_from_civil(c.year, c.month, c.day), z);
        const bool next_day =
            c.year == before.year && c.month == before.month && c.day == before.day + 1;
        const bool next_month = c.year == before.year && c.month == before.month + 1 && c.day == 1;
        const bool next_year = c.year == before.year + 1 && c.month == 1 && c.day == 1 &&
                               before.month == 12 && before.day == 31;
        ASSERT_TRUE(next_day || next_month || next_year)
            << c.year << "-" << c.month << "-" << c.day;
        if (next_month) {
            // The next_month test accepts a month that ended early or late, so its last day is
            // checked here. December needs no such check, as next_year asks for the 31st.
            ASSERT_EQ(before.day, days_in_month(static_cast<int>(before.year), before.month));
        }
        before = c;
    }
}

// The one lower case: the letters of the scripts extensions use, nothing else.
TEST(Text, LowerCaseOfTheLettersExtensionsUse) {
    // Simple offsets break in places: U+00D7 is the multiplication sign amid the letters, U+03A2
    // is unassigned, and U+0178 goes down to U+00FF. Capitals are even at U+0100 but odd at
    // U+0139, so parity alone does not tell the case.
    const struct {
        char16_t upper, lower;
    } cases[] = {
        {u'A', u'a'},           {u'Z', u'z'},           {u'a', u'a'},
        {u'[', u'['},           {u'\u00C0', u'\u00E0'}, {u'\u00DE', u'\u00FE'},
        {u'\u00D7', u'\u00D7'}, {u'\u0100', u'\u0101'}, {u'\u0130', u'\u0130'},
        {u'\u0139', u'\u013A'}, {u'\u0178', u'\u00FF'}, {u'\u017D', u'\u017E'},
        {u'\u0386', u'\u03AC'}, {u'\u0391', u'\u03B1'}, {u'\u03A2', u'\u03A2'},
        {u'\u038F', u'\u03CE'}, {u'\u0400', u'\u0450'}, {u'\u042F', u'\u044F'},
        {u'\uFF21', u'\uFF41'}, {u'\u6587', u'\u6587'},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_unit(c.upper), c.lower) << int(c.upper);
    std::u16string ext = u".PDF\u00C9\u0416";
    lower_in_place(ext);
    EXPECT_EQ(ext, u".pdf\u00E9\u0436");
}

}  // namespace
}  // namespace ds
