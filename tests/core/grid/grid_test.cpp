#include "grid/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "grid/definitions.h"
#include "grid_paths.h"

namespace ds {
namespace {

// Tests of this suite run once on each path through the grid's fast paths.
class GridPaths : public testing::grid_paths_test {};
// GoogleTest adds the name from grid_path_name to each test's own name, so a failure tells which
// tuning broke. Those names may hold only letters, digits and underscores, and must differ from
// each other.
INSTANTIATE_TEST_SUITE_P(paths, GridPaths, ::testing::ValuesIn(testing::grid_paths),
                         testing::grid_path_name);

// A small grid of one i32 key, one string and one nullable i64.
std::vector<column_def> small_def() {
    // Columns are numbered from 1 in this order, so the tests address k as 1 or #1, s as 2 and n
    // as 3. A new row starts with k at 0, while the empty initial value leaves s and n without
    // value.
    return {
        {"k", coltype::i32, std::int64_t{0}, u"k"},
        {"s", coltype::str, {}, u"s"},
        {"n", coltype::i64, {}, u"n"},
    };
}

// Appends rows with k and s given; n stays without value.
void fill(grid& g, const std::vector<std::pair<int, std::u16string>>& rows) {
    // insertrow(0) appends and returns the number of the new row. A failed ASSERT here leaves only
    // this helper: the calling test goes on with fewer rows.
    for (const auto& [k, s] : rows) {
        const long r = g.insertrow(0);
        ASSERT_EQ(g.setitem(r, 1, k), 1);
        ASSERT_EQ(g.setitem(r, 2, std::u16string_view(s)), 1);
    }
}

// Joins the column over the rows on show, hidden ones left out. An empty cell still gets its
// comma, so a, an empty text and b give "a,,b"; a grid with no row on show gives an empty text.
std::u16string column_text(const grid& g, int col) {
    std::u16string out;
    for (long r = 1; r <= g.rowcount(); ++r) {
        if (r > 1) out += u',';
        out += g.itemview(r, col).str();
    }
    return out;
}

// The integers of column 1 on show, in order.
std::vector<int> first_column(const grid& g) {
    // Each row on show must hold a value in column 1, since the optional is read without a check.
    std::vector<int> out;
    for (long r = 1; r <= g.rowcount(); ++r) out.push_back(static_cast<int>(*g.getitemint(r, 1)));
    return out;
}

// Tells a cell without value from one that starts at zero: three number columns of the file list
// begin at 0, and the rest, the byte size among them, begin with nothing. The second grid shows a
// text column with an initial value.
TEST(Grid, NewRowsCarryTheInitialValues) {
    grid f(d_rename_file());
    EXPECT_EQ(f.insertrow(0), 1);
    EXPECT_TRUE(f.isnull(1, icol_machineid));
    EXPECT_TRUE(f.isnull(1, icol_filename));
    EXPECT_EQ(f.getitemnumber(1, icol_filesizedec), 0.0);
    EXPECT_TRUE(f.isnull(1, icol_filepath));
    EXPECT_TRUE(f.isnull(1, icol_createdate));
    EXPECT_TRUE(f.isnull(1, icol_fileext));
    EXPECT_TRUE(f.isnull(1, icol_filesizebyte));
    EXPECT_EQ(f.getitemint(1, icol_dupsweeper), 0);
    EXPECT_EQ(f.getitemint(1, icol_filegroup), 0);
    EXPECT_TRUE(f.isnull(1, icol_note));

    grid a(d_disk_area());
    EXPECT_EQ(a.insertrow(0), 1);
    EXPECT_TRUE(a.isnull(1, icol_diskarea));
    EXPECT_EQ(a.getitemstring(1, icol_2fileext), u".*");
    EXPECT_TRUE(f.is_consistent());
    EXPECT_TRUE(a.is_consistent());
}

TEST(Grid, BadAddressesFailWithoutChange) {
    grid g(small_def());
    fill(g, {{1, u"a"}, {2, u"b"}});
    // The grid has two rows, so 0 and 3 are the nearest numbers outside it on either side.
    for (long row : {-1L, 0L, 3L, 1000000L}) {
        EXPECT_EQ(g.setitem(row, 1, 5), -1) << row;
        EXPECT_EQ(g.getitemint(row, 1), std::nullopt) << row;
        EXPECT_EQ(g.getitemstring(row, 2), std::nullopt) << row;
        // The view of a bad address is just empty, which an empty cell gives as well;
        // getitemstring tells the two apart by returning no value.
        EXPECT_TRUE(g.itemview(row, 2).empty()) << row;
        EXPECT_EQ(g.deleterow(row), -1) << row;
        EXPECT_EQ(g.physical(row), -1) << row;
        EXPECT_EQ(g.scrolltorow(row), -1) << row;
        EXPECT_TRUE(std::holds_alternative<std::monostate>(g.getitem(row, 1))) << row;
    }
    // Three columns make 0 and 4 the nearest bad numbers.
    for (int col : {-1, 0, 4, 99}) {
        EXPECT_EQ(g.setitem(1, col, 5), -1) << col;
        EXPECT_EQ(g.getitemnumber(1, col), std::nullopt) << col;
        EXPECT_EQ(g.setnull(1, col), -1) << col;
    }
    // Wrong types.
    EXPECT_EQ(g.setitem(1, 1, 2.5), -1);
    EXPECT_EQ(g.setitem(1, 2, 7), -1);
    // 2^40 does not fit a 32-bit column, and the call refuses it instead of storing a cut value.
    EXPECT_EQ(g.setitem(1, 1, std::int64_t{1} << 40), -1);
    EXPECT_EQ(g.setitem(1, 1, datetime{5}), -1);
    EXPECT_EQ(g.getitemstring(1, 1), std::nullopt);
    // Row 1 exists, yet inserting at it is refused; the tests add rows with 0, which appends.
    EXPECT_EQ(g.insertrow(1), -1);
    EXPECT_EQ(g.rowcount(), 2);
    EXPECT_EQ(g.getitemint(1, 1), 1);
    EXPECT_EQ(g.itemview(1, 2), u"a");
    EXPECT_TRUE(g.is_consistent());
}

// The keys 2, 3, 1, 2, 3 give two ties, a with d and b with e. A descending key turns round the
// groups but not the rows inside them: "#1 D" gives b,e,a,d,c, not e,b,d,a,c.
TEST_P(GridPaths, SortIsStableAndPutsNoValueFirst) {
    struct tc {
        std::string keys;
        std::u16string expect;  // column s after the sort
    } cases[] = {
        {"#1 A", u"c,a,d,b,e"},       {"#1 D", u"b,e,a,d,c"},
        {"k A, s D", u"c,d,a,e,b"},   {"#3 A, #1 A", u"c,a,d,b,e"},  // c alone has no value in n
        {"#3 D, #1 D", u"c,b,e,a,d"},  // no value first in a descending key too
        {"", u"a,b,c,d,e"},           {"#2 A", u"a,b,c,d,e"},
        {"#1", u"c,a,d,b,e"},  // no direction: ascending
        {"K a, S d", u"c,d,a,e,b"},
    };
    // Each case starts from a new grid, because ties fall back on the order of appending and
    // nothing of an earlier case may show through.
    for (const auto& t : cases) {
        grid g(small_def());
        fill(g, {{2, u"a"}, {3, u"b"}, {1, u"c"}, {2, u"d"}, {3, u"e"}});
        // n: c has no value, the others hold 5.
        for (long r : {1L, 2L, 4L, 5L}) ASSERT_EQ(g.setitem(r, 3, std::int64_t{5}), 1);
        // An empty cell_value is accepted as no value, whatever the column's type.
        g.setitem(3, 3, cell_value{});
        // An empty key text is valid too: it returns 1 and the rows stay as appended.
        ASSERT_EQ(g.setsort(t.keys), 1) << t.keys;
        ASSERT_EQ(g.sort(), 1);
        EXPECT_TRUE(g.is_consistent());
        EXPECT_EQ(column_text(g, 2), t.expect) << t.keys;
    }
}

TEST_P(GridPaths, SortKeysOfEveryTypeAndRange) {
    // Full 64-bit ranges with no value, signed reals and dates: each key must
    // keep its order however wide its values spread.
    std::vector<column_def> def = {
        {"id", coltype::i32, {}, u"id"},
        {"big", coltype::i64, {}, u"big"},
        {"r", coltype::real, {}, u"r"},
        {"t", coltype::datetime, {}, u"t"},
    };
    // The distance from lo to hi does not fit a signed 64-bit integer, and no value is one state
    // more than the 2^64 values a 64-bit key can tell apart.
    constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    const double inf = std::numeric_limits<double>::infinity();
    struct row {
        std::optional<std::int64_t> big;
        std::optional<double> r;
        std::optional<std::int64_t> t;
    } rows[] = {
        {hi, -1.5, 5},             // id 1
        {std::nullopt, 2.0, -5},   // id 2
        {lo, -inf, std::nullopt},  // id 3
        {0, 0.0, 0},               // id 4
        {-1, inf, 1},              // id 5
        {hi, -0.0, 5},             // id 6
    };
    // Traced for "t A, big D": id 3 has no t and leads, then come t = -5, 0 and 1 (ids 2, 4, 5).
    // Ids 1 and 6 share t = 5 and the same big, so they stay in the order of appending.
    struct tc {
        std::string keys;
        std::vector<int> ids;
    } cases[] = {
        {"big A", {2, 3, 5, 4, 1, 6}},      {"big D", {2, 1, 6, 4, 5, 3}},
        {"r A", {3, 1, 4, 6, 2, 5}},  // -0 and 0 are equal: append order
        {"r D", {5, 2, 4, 6, 1, 3}},        {"t A, big D", {3, 2, 4, 5, 1, 6}},
        {"#4 D, #3 A", {3, 1, 6, 5, 4, 2}},
    };
    for (const auto& c : cases) {
        grid g(def);
        for (int i = 0; i < 6; ++i) {
            const long r = g.insertrow(0);
            g.setitem(r, 1, i + 1);
            // A missing member is not written at all: the columns have no initial value, so the
            // cell stays without one.
            if (rows[i].big) g.setitem(r, 2, *rows[i].big);
            if (rows[i].r) g.setitem(r, 3, *rows[i].r);
            if (rows[i].t) g.setitem(r, 4, datetime{*rows[i].t});
        }
        ASSERT_EQ(g.setsort(c.keys), 1) << c.keys;
        g.sort();
        const std::vector<int> got = first_column(g);
        EXPECT_EQ(got, c.ids) << c.keys;
        EXPECT_TRUE(g.is_consistent());
    }
}

// A key by group: each group (k above 0) sorts as one by its least value
// (ascending) or its greatest (descending) and stays together; k 0 or no value
// is no group. Rows without a value take their group's.
TEST_P(GridPaths, AKeyByGroupKeepsEachGroupTogether) {
    struct tc {
        std::string keys;
        std::u16string expect;  // column s after the sort
    } cases[] = {
        {"#3 A @#1, #1 A, #3 A", u"x,c2,c1,b2,b1,a2,a1,y"},
        // No value first, in a descending key too.
        {"#3 D @#1, #1 A, #3 D", u"y,a1,a2,b1,b2,c2,c1,x"},
        {"s A @k, k A, s A", u"a1,a2,b1,b2,c1,c2,x,y"},
        {"s D @k, k A, s D", u"y,x,c2,c1,b2,b1,a2,a1"},
    };
    for (const auto& t : cases) {
        grid g(small_def());
        // k: the group (0 none); n: the value sorted by group.
        const struct {
            int k;
            const char16_t* s;
            std::optional<std::int64_t> n;
        } rows[] = {{2, u"b1", 40},           {1, u"a1", 90}, {0, u"y", 95},
                    {3, u"c1", 20},           {2, u"b2", 30}, {1, u"a2", 60},
                    {3, u"c2", std::nullopt}, {0, u"x", 10}};
        for (const auto& r : rows) {
            const long row = g.insertrow(0);
            ASSERT_EQ(g.setitem(row, 1, r.k), 1);
            ASSERT_EQ(g.setitem(row, 2, std::u16string_view(r.s)), 1);
            if (r.n) {
                ASSERT_EQ(g.setitem(row, 3, *r.n), 1);
            }
        }
        ASSERT_EQ(g.setsort(t.keys), 1) << t.keys;
        ASSERT_EQ(g.sort(), 1);
        EXPECT_TRUE(g.is_consistent());
        EXPECT_EQ(column_text(g, 2), t.expect) << t.keys;
    }
    grid g(small_def());
    for (const char* bad : {"#3 A @", "#3 A @#2", "#3 A @#9", "#3 @ #1 A"})
        EXPECT_EQ(g.setsort(bad), -1) << bad;
}

// The search narrows what the filter shows to the texts that hold the needle,
// letters in either case, a match across the folder part and the rest too, and
// brings the whole group of a match with it; setfilter keeps it.
TEST_P(GridPaths, ASearchShowsTheMatchesWithTheirWholeGroups) {
    grid g(small_def());
    const struct {
        int k;
        const char16_t* s;
    } rows[] = {{1, u"/photos/Beach.jpg"}, {1, u"/backup/beach.jpg"}, {0, u"/photos/sun.jpg"},
                {2, u"/docs/a.txt"},       {2, u"/old/docs-a.txt"},   {0, u"/music/x.mp3"},
                {3, u"/Photos/c.txt"},     {3, u"/tmp/c.txt"}};
    for (const auto& r : rows) {
        const long row = g.insertrow(0);
        ASSERT_EQ(g.setitem(row, 1, r.k), 1);
        ASSERT_EQ(g.setitem(row, 2, std::u16string_view(r.s)), 1);
    }
    const auto shown = [&](const char* filter, std::u16string_view needle, int group) {
        EXPECT_EQ(g.setfilter(filter), 1);
        EXPECT_EQ(g.setsearch(2, needle, group), 1);
        EXPECT_EQ(g.filter(), 1);
        EXPECT_TRUE(g.is_consistent());
        return column_text(g, 2);
    };
    EXPECT_EQ(shown("", u"BEACH", 0), u"/photos/Beach.jpg,/backup/beach.jpg");
    EXPECT_EQ(shown("", u"photos/", 0), u"/photos/Beach.jpg,/photos/sun.jpg,/Photos/c.txt");
    EXPECT_EQ(shown("", u"photos/", 1),
              u"/photos/Beach.jpg,/backup/beach.jpg,/photos/sun.jpg,/Photos/c.txt,/tmp/c.txt");
    EXPECT_EQ(shown("", u"s/s", 0), u"/photos/sun.jpg");  // across the folder part
    EXPECT_EQ(shown("k > 0", u"docs-", 1), u"/docs/a.txt,/old/docs-a.txt");
    EXPECT_EQ(shown("k > 0", u"sun", 1), u"");  // the match is not on show
    EXPECT_EQ(shown("k = 0", u"u", 1), u"/photos/sun.jpg,/music/x.mp3");
    (void)shown("", u"", 1);  // no search: every row
    EXPECT_EQ(g.rowcount(), 8);
    // A new filter keeps the search.
    EXPECT_EQ(shown("", u"x.mp3", 1), u"/music/x.mp3");
    EXPECT_EQ(g.setfilter("k = 0"), 1);
    EXPECT_EQ(g.filter(), 1);
    EXPECT_EQ(column_text(g, 2), u"/music/x.mp3");
    EXPECT_EQ(g.searchtext(), u"x.mp3");
    // Greek, Cyrillic and full-width letters in either case too.
    grid other(small_def());
    for (const char16_t* p : {u"/Ωδή/α.txt", u"/музыка/Б.mp3", u"/ＡＢＣ/x"}) {
        const long row = other.insertrow(0);
        ASSERT_EQ(other.setitem(row, 2, std::u16string_view(p)), 1);
    }
    for (const auto& [needle, found] :
         {std::pair{u"ΩΔΉ", u"/Ωδή/α.txt"}, std::pair{u"МУЗЫКА/б", u"/музыка/Б.mp3"},
          std::pair{u"ａｂｃ", u"/ＡＢＣ/x"}}) {
        ASSERT_EQ(other.setsearch(2, needle), 1);
        ASSERT_EQ(other.filter(), 1);
        EXPECT_EQ(column_text(other, 2), found);
    }
    // Only a string column is searched, only an integer one groups.
    EXPECT_EQ(g.setsearch(1, u"x", 0), -1);
    EXPECT_EQ(g.setsearch(2, u"x", 2), -1);
    EXPECT_EQ(g.setsearch(9, u"x", 0), -1);
    EXPECT_EQ(g.searchtext(), u"x.mp3");
}

TEST(Grid, MalformedSortAndFilterKeepTheOldOnes) {
    grid g(small_def());
    fill(g, {{2, u"b"}, {1, u"a"}, {3, u"c"}});
    ASSERT_EQ(g.setsort("#1 D"), 1);
    ASSERT_EQ(g.setfilter("k > 1"), 1);
    // Columns run from 1 to 3, so #0 and #4 are as wrong as an unknown name. A bad tail, such as a
    // comma with no key after it, fails the whole text, not just its last key.
    for (const char* bad :
         {"#", "#0 A", "#4 A", "#1 X", "#1 A,", "#1 A #2 A", "nosuch A", "#1 A, ,#2 A", "#1 AA"}) {
        EXPECT_EQ(g.setsort(bad), -1) << bad;
    }
    // One comparison only: "and", "or" and parentheses are not part of it.
    for (const char* bad : {"k >", "k > x", "> 1", "nosuch > 0", "k > 1 and", "k >> 1", "(k > 1",
                            "s > 0", "k > 1 k", "k > 99999999999999999999", "#9 > 1", "k > 1abc",
                            "k > 1 and k < 3", "k = 1 or k = 3", "(k > 1)", "k > 1.5", "k => 1"}) {
        // The long number has 20 digits, while the largest 64-bit integer has 19. A text column is
        // refused even though the condition itself is well formed.
        EXPECT_EQ(g.setfilter(bad), -1) << bad;
    }
    EXPECT_EQ(g.sortkeys(), "#1 D");
    EXPECT_EQ(g.filtertext(), "k > 1");
    // The keys and condition that were kept must also still work: k descending gives c,b,a, and k
    // > 1 then hides a, the one row counted as filtered.
    g.sort();
    g.filter();
    EXPECT_EQ(column_text(g, 2), u"c,b");
    EXPECT_EQ(g.filteredcount(), 1);
    EXPECT_TRUE(g.is_consistent());
}

TEST(Grid, FilterConditions) {
    struct tc {
        std::string cond;
        std::u16string expect;
    } cases[] = {
        {"", u"a,b,c,d,e"},    {"k > 1", u"a,b,d,e"}, {"k >= 3", u"b,e"},
        {"k < 2", u"c"},       {"k <= 2", u"a,c,d"},  {"k = 2", u"a,d"},
        {"#1 <> 2", u"b,c,e"}, {"k != 2", u"b,c,e"},  {"n > -10", u"b"},  // no value compares false
        {"N <> 5", u""},       {"K=+3", u"b,e"},      {" k>1 ", u"a,b,d,e"},
    };
    for (const auto& t : cases) {
        grid g(small_def());
        fill(g, {{2, u"a"}, {3, u"b"}, {1, u"c"}, {2, u"d"}, {3, u"e"}});
        // Only b gets a value in n. That is why "N <> 5" shows nothing: b holds 5, and a row
        // without value fails even the unequal test.
        g.setitem(2, 3, std::int64_t{5});
        ASSERT_EQ(g.setfilter(t.cond), 1) << t.cond;
        ASSERT_EQ(g.filter(), 1);
        EXPECT_EQ(column_text(g, 2), t.expect) << t.cond;
        // Hidden rows are counted apart and not lost, so both counts add up to the five rows
        // appended.
        EXPECT_EQ(g.rowcount() + g.filteredcount(), 5);
        EXPECT_TRUE(g.is_consistent());
    }
}

// A real column is compared as a real number with the integer.
TEST(Grid, FilterConditionsOnARealColumn) {
    // The cell must not be cut to an integer before comparing: 0.5 would become 0, and id 1 would
    // drop out of "r > 0" and turn up in "r <= 0". Id 4 has no value and is in none of the lists.
    struct tc {
        std::string cond;
        std::vector<int> ids;
    } cases[] = {
        {"r > 0", {1, 2, 3}}, {"r >= 1", {2, 3}}, {"r < 1", {1}},     {"r <= 0", {}},
        {"r = 1", {2}},       {"r <> 1", {1, 3}}, {"r != 2", {1, 2}},
    };
    const std::vector<column_def> def = {{"id", coltype::i32, {}, u"id"},
                                         {"r", coltype::real, {}, u"r"}};
    for (const auto& t : cases) {
        grid g(def);
        const std::optional<double> values[] = {0.5, 1.0, 2.0, std::nullopt};
        for (int i = 0; i < 4; ++i) {
            const long r = g.insertrow(0);
            g.setitem(r, 1, i + 1);
            if (values[i]) g.setitem(r, 2, *values[i]);
        }
        ASSERT_EQ(g.setfilter(t.cond), 1) << t.cond;
        g.filter();
        const std::vector<int> got = first_column(g);
        EXPECT_EQ(got, t.ids) << t.cond;
    }
}

TEST_P(GridPaths, FilterThenSortAndBack) {
    grid g(small_def());
    fill(g, {{2, u"a"}, {3, u"b"}, {1, u"c"}, {2, u"d"}, {0, u"e"}});
    // The current row belongs to a record, not to a position. d starts at 4 and is at 3 after the
    // descending sort b,a,d,c,e.
    ASSERT_EQ(g.setrow(4), 1);  // d
    ASSERT_EQ(g.setsort("#1 D"), 1);
    g.sort();
    EXPECT_EQ(column_text(g, 2), u"b,a,d,c,e");
    EXPECT_EQ(g.getrow(), 3);  // still d
    ASSERT_EQ(g.setfilter("k > 1"), 1);
    g.filter();
    EXPECT_EQ(column_text(g, 2), u"b,a,d");
    EXPECT_EQ(g.getrow(), 3);
    ASSERT_EQ(g.setsort("#1 A"), 1);
    g.sort();  // sorts hidden rows too, keeps them hidden
    EXPECT_EQ(column_text(g, 2), u"a,d,b");
    ASSERT_EQ(g.setfilter(""), 1);
    g.filter();
    // c and e were hidden during the last sort and still come back in their sorted places, with no
    // further sort() call.
    EXPECT_EQ(column_text(g, 2), u"e,c,a,d,b");
    EXPECT_TRUE(g.is_consistent());
}

TEST_P(GridPaths, InsertAndDeleteWhileFiltered) {
    grid g(small_def());
    fill(g, {{1, u"a"}, {0, u"b"}, {1, u"c"}, {0, u"d"}, {1, u"e"}});
    ASSERT_EQ(g.setfilter("k > 0"), 1);
    g.filter();
    ASSERT_EQ(column_text(g, 2), u"a,c,e");
    ASSERT_EQ(g.setrow(3), 1);
    // Row numbers count the rows on show: row 2 is c here, although the hidden b was appended
    // second.
    EXPECT_EQ(g.deleterow(2), 1);  // c
    EXPECT_EQ(g.getrow(), 2);      // e moved up
    EXPECT_EQ(column_text(g, 2), u"a,e");
    EXPECT_TRUE(g.is_consistent());
    // A new row is on show although the filter would hide it.
    const long r = g.insertrow(0);
    EXPECT_EQ(r, 3);
    g.setitem(r, 2, u"f");
    EXPECT_EQ(column_text(g, 2), u"a,e,f");
    EXPECT_TRUE(g.is_consistent());
    g.deleterow(2);  // the current row itself: the next row takes its place
    EXPECT_EQ(g.getrow(), 2);
    // f is now the last row on show, so no next row can take its place and the current row steps
    // back to 1. Once no row is on show it is 0.
    g.deleterow(2);
    EXPECT_EQ(g.getrow(), 1);
    g.deleterow(1);
    EXPECT_EQ(g.getrow(), 0);
    EXPECT_EQ(g.rowcount(), 0);
    EXPECT_TRUE(g.is_consistent());
    ASSERT_EQ(g.setfilter(""), 1);
    g.filter();
    // b and d were hidden all along, so deleting every row on show did not touch them.
    EXPECT_EQ(column_text(g, 2), u"b,d");
    EXPECT_EQ(g.reset(), 1);
    EXPECT_EQ(g.rowcount(), 0);
    EXPECT_EQ(g.filteredcount(), 0);
    EXPECT_TRUE(g.is_consistent());
}

TEST_P(GridPaths, DeletingManyRowsOfALongList) {
    // Crosses the internal block boundaries of the row index.
    grid g(small_def());
    const int n = 10000;
    for (int i = 0; i < n; ++i) {
        const long r = g.insertrow(0);
        g.setitem(r, 1, i);
    }
    // Delete every third row from the top, the way the delete-all pass walks.
    long row = 1;
    int kept = 0;
    // i is the value first appended and row its present position. After a deletion the next row
    // slides into the same position, so row moves on only past a kept one: 0 goes from row 1, 1
    // and 2 stay as rows 1 and 2, and 3 is deleted at row 3.
    for (int i = 0; i < n; ++i) {
        if (i % 3 == 0) {
            ASSERT_EQ(g.deleterow(row), 1);
        } else {
            ASSERT_EQ(g.getitemint(row, 1), i);
            ++row;
            ++kept;
        }
    }
    EXPECT_EQ(g.rowcount(), kept);
    EXPECT_TRUE(g.is_consistent());
    // Multiples of 3 are the values deleted, so none may turn up in this sample of every 97th row.
    for (long r = 1; r <= g.rowcount(); r += 97) {
        const std::int64_t v = *g.getitemint(r, 1);
        EXPECT_NE(v % 3, 0);
    }
}

TEST_P(GridPaths, ManyDistinctStringsSortLikeFewOnes) {
    // Past some tens of thousands of distinct values the ranks come from sorting
    // the rows instead of a table of values; both must give the same order.
    for (int distinct : {50, 90000}) {
        grid g(small_def());
        std::vector<std::pair<std::u16string, int>> expect;
        unsigned x = 12345;
        for (int i = 0; i < 120000; ++i) {
            // Unsigned arithmetic wraps by definition, so the fixed seed gives the same list on
            // each run. One of 26 letters goes before the number, so 50 numbers make at most 1300
            // distinct texts.
            x = x * 1103515245u + 12345u;
            const std::string num = std::to_string((x >> 12) % static_cast<unsigned>(distinct));
            std::u16string v = u"路径/" +
                               std::u16string(1, static_cast<char16_t>(u'a' + (x >> 8) % 26)) +
                               std::u16string(num.begin(), num.end());
            const long r = g.insertrow(0);
            g.setitem(r, 1, i);
            g.setitem(r, 2, std::u16string_view(v));
            expect.emplace_back(v, i);
        }
        // Compares the texts alone, by UTF-16 code unit, so equal texts stay in the order of i.
        // That makes the check cover stability as well as order.
        std::stable_sort(expect.begin(), expect.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ASSERT_EQ(g.setsort("s A"), 1);
        g.sort();
        for (long r = 1; r <= g.rowcount(); ++r) {
            ASSERT_EQ(g.getitemint(r, 1), expect[static_cast<std::size_t>(r - 1)].second)
                << distinct << " row " << r;
        }
    }
}

// Writes each notification as one line into a single log, so that the order between different
// kinds of calls can be compared, not only their number.
class recorder : public grid_listener {
  public:
    std::vector<std::string> log;
    void about_to_change(change c, long row) override {
        log.push_back("about " + name(c) + " " + std::to_string(row));
    }
    void changed(change c, long row, int col) override {
        log.push_back("changed " + name(c) + " " + std::to_string(row) + " " + std::to_string(col));
    }
    void setredraw(bool on) override { log.push_back(on ? "redraw on" : "redraw off"); }
    void scrolltorow(long row) override { log.push_back("scroll " + std::to_string(row)); }
    static std::string name(change c) {
        switch (c) {
            case change::insert_row:
                return "insert";
            case change::delete_row:
                return "delete";
            case change::cells:
                return "cells";
            case change::reset_all:
                return "reset";
        }
        return "?";
    }
};

TEST(Grid, ListenerSeesEveryChangeInPairs) {
    grid g(small_def());
    recorder rec;
    EXPECT_EQ(g.setredraw(false), 1);  // no listener: nothing to notify
    g.set_listener(&rec);
    g.insertrow(0);
    g.setitem(1, 2, u"x");
    g.setitem(5, 2, u"x");  // bad row: no notification
    g.setredraw(false);
    g.scrolltorow(1);
    // sort() and filter() each report a reset of the whole list with row 0, as reset() does, so a
    // listener can't tell them apart. That makes two reset pairs before the deletion and one after
    // it.
    g.sort();
    g.filter();
    g.deleterow(1);
    g.reset();
    // A cell change names its column (1 2), while changes to whole rows or to the list carry
    // column 0.
    const std::vector<std::string> expect = {
        "about insert 1", "changed insert 1 0", "about cells 1",  "changed cells 1 2",
        "redraw off",     "scroll 1",           "about reset 0",  "changed reset 0 0",
        "about reset 0",  "changed reset 0 0",  "about delete 1", "changed delete 1 0",
        "about reset 0",  "changed reset 0 0"};
    EXPECT_EQ(rec.log, expect);
    EXPECT_FALSE(g.redraw());
}

TEST_P(GridPaths, StringsSurviveRewritesAndSortByCodeUnits) {
    grid g(small_def());
    const std::u16string lone(1, char16_t(0xDC80));
    fill(g, {{0, u"中文"}, {0, u"b"}, {0, u"B"}, {0, lone}, {0, u""}, {0, u"\U0001F600"}});
    g.setitem(2, 2, u"bb");  // a rewritten cell
    // Code units and code points differ here: by code point the emoji, 1F600, would come after the
    // lone DC80, but its first unit D83D puts it before.
    ASSERT_EQ(g.setsort("s A"), 1);
    g.sort();
    // U+1F600 is D83D DE00 in UTF-16, below U+DC80; the empty string is a value.
    std::vector<std::u16string> expect = {u"", u"B", u"bb", u"中文", u"\U0001F600", lone};
    ASSERT_EQ(g.rowcount(), 6);
    for (long r = 1; r <= 6; ++r)
        EXPECT_EQ(g.getitemstring(r, 2), expect[static_cast<std::size_t>(r - 1)]) << r;
    EXPECT_FALSE(g.isnull(1, 2));
    // A long string beyond one storage chunk.
    std::u16string big(3'000'000, u'x');
    // Row 1 held the empty string, so a cell grows from nothing to 3,000,000 units; its neighbour
    // in row 2 must still read B.
    ASSERT_EQ(g.setitem(1, 2, std::u16string_view(big)), 1);
    EXPECT_EQ(g.itemview(1, 2), big);
    EXPECT_EQ(g.itemview(2, 2), u"B");
    EXPECT_TRUE(g.is_consistent());
}

// A cell's text holds while the grid is unchanged: reads and the settings that
// change no row keep it; after any change a build with assertions on (the
// sanitizer build) stops at its first use.
TEST(GridDeathTest, ACellTextUsedAfterAChangeStopsTheProgram) {
    grid g(small_def());
    fill(g, {{1, u"/home/a"}, {2, u"b"}});
    const cell_text t = g.itemview(1, 2);
    (void)g.getitemstring(2, 2);
    (void)g.itemview(2, 2);
    // setsort and setfilter only store their texts. The rows would move at sort() or filter(),
    // which are among the changes tried below.
    ASSERT_EQ(g.setsort("#1 D"), 1);
    ASSERT_EQ(g.setfilter("k > 1"), 1);
    ASSERT_EQ(g.setrow(2), 1);
    g.setredraw(false);
    EXPECT_EQ(t, u"/home/a");
    EXPECT_EQ(t.str(), u"/home/a");
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    // In this style the child process starts the test program anew and runs this test from its
    // beginning, so the grid and the text are built again there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        // The lambdas capture nothing, which lets them convert to plain function pointers. Several
        // touch only row 2 while the text is from row 1: a change anywhere in the grid ends the
        // text's life, not just one to its own cell.
        void (*change)(grid&);
    } changes[] = {
        {"setitem", [](grid& x) { x.setitem(2, 1, 7); }},
        {"setnull", [](grid& x) { x.setnull(2, 3); }},
        {"insertrow", [](grid& x) { x.insertrow(0); }},
        {"deleterow", [](grid& x) { x.deleterow(2); }},
        {"sort", [](grid& x) { x.sort(); }},
        {"filter", [](grid& x) { x.filter(); }},
        {"reset", [](grid& x) { x.reset(); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // The change happens in the child process only. Here the grid stays as it was and t stays
        // valid, so the next entry starts from the same state. The text given last must be found
        // in what the child writes to stderr.
        EXPECT_DEATH(
            {
                c.change(g);
                (void)t.size();
            },
            "used after its grid changed");
    }
#endif
}

}  // namespace
}  // namespace ds
