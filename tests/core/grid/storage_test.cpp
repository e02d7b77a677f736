// The grid's compact storage read back through its public operations: integers
// that outgrow their width, reals that stop being whole numbers of 2^-20,
// strings whose folder part is shared, against plain models of the same cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "grid/definitions.h"
#include "grid/grid.h"
#include "grid_paths.h"

namespace ds {
namespace {

// Tests of this suite run once on each path through the grid's fast paths.
class GridStoragePaths : public testing::grid_paths_test {};
INSTANTIATE_TEST_SUITE_P(paths, GridStoragePaths, ::testing::ValuesIn(testing::grid_paths),
                         testing::grid_path_name);

constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

std::vector<column_def> one_column(coltype t) { return {{"c", t, {}, u"c"}}; }

// Paths of many distinct values: enough for a string column to store folder
// parts once and the rest per row.
std::u16string filler_path(int i) {
    return u"/data/f" + to_u16(i % 17) + u"/file " + to_u16(i) + u".txt";
}
constexpr int fillers = 1000;

// Every value of a sequence written into a row of its own, then some rows
// rewritten: each step may push the column out of its width or range.
TEST(GridStorage, IntegersOutgrowingTheirWidthReadBack) {
    const std::vector<std::vector<std::int64_t>> sequences = {
        {0, 1, 255, 256, 65535, 65536, 1LL << 40, i64_max},   // ever larger
        {0, -1, -128, -129, -40000, -(1LL << 33), i64_min},   // ever smaller
        {i64_max, i64_min, 0, i64_max, -1, 1},                // the whole range at once
        {1000000, 999999, 1000001, 5, 1LL << 24, 1LL << 24},  // around a base far from 0
        {7, 7, 7, 7},                                         // all equal: no bytes
    };
    for (const auto& seq : sequences) {
        grid g(one_column(coltype::i64));
        std::vector<std::optional<std::int64_t>> model;
        for (std::int64_t v : seq) {
            const long r = g.insertrow(0);
            model.emplace_back(std::nullopt);
            ASSERT_TRUE(g.isnull(r, 1));
            ASSERT_EQ(g.setitem(r, 1, v), 1);
            model.back() = v;
            for (long k = 1; k <= r; ++k)
                ASSERT_EQ(g.getitemint(k, 1), model[static_cast<std::size_t>(k - 1)]) << k;
        }
        // Rewrites, a no value among them, going back over the first rows.
        for (std::size_t k = 0; k < seq.size(); ++k) {
            const std::int64_t v = seq[seq.size() - 1 - k];
            ASSERT_EQ(g.setitem(static_cast<long>(k + 1), 1, v), 1);
            model[k] = v;
        }
        ASSERT_EQ(g.setnull(1, 1), 1);
        model[0] = std::nullopt;
        for (long k = 1; k <= g.rowcount(); ++k)
            EXPECT_EQ(g.getitemint(k, 1), model[static_cast<std::size_t>(k - 1)]) << k;
        EXPECT_TRUE(g.is_consistent());
    }
}

TEST(GridStorage, ThirtyTwoBitColumnsKeepTheirLimits) {
    grid g(one_column(coltype::i32));
    const std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    const std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    for (std::int64_t v : {std::int64_t{0}, hi, lo, std::int64_t{-1}}) {
        const long r = g.insertrow(0);
        ASSERT_EQ(g.setitem(r, 1, v), 1);
    }
    EXPECT_EQ(g.setitem(1, 1, hi + 1), -1);
    EXPECT_EQ(g.setitem(1, 1, lo - 1), -1);
    const std::vector<std::int64_t> expect = {0, hi, lo, -1};
    for (long r = 1; r <= 4; ++r)
        EXPECT_EQ(g.getitemint(r, 1), expect[static_cast<std::size_t>(r - 1)]);
}

// Sizes in megabytes are whole numbers of 2^-20 and kept scaled; any other
// value turns the column to raw doubles, and every value must survive that
// bit for bit, -0 and NaN included.
TEST(GridStorage, RealsReadBackBitForBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> sequences = {
        {0.0, 1.0 / 1048576, 5120.0, 1.5, 4095.999999046325684},  // scaled all along
        {1.0, 0.1, 3.0},                                          // 0.1 is no multiple of 2^-20
        {2.0, -0.0, 0.0},                                         // -0 keeps its sign
        {1.0, nan, -inf, inf, 1e-300, 1e300, -2.5},
        {0x1p62, -0x1p62, 0x1p61},  // beyond what scaled whole numbers hold
    };
    for (const auto& seq : sequences) {
        grid g(one_column(coltype::real));
        for (double v : seq) {
            const long r = g.insertrow(0);
            ASSERT_EQ(g.setitem(r, 1, v), 1);
        }
        ASSERT_EQ(g.setitem(1, 1, std::int64_t{-7}), 1);  // an integer into a real column
        for (long r = 1; r <= g.rowcount(); ++r) {
            const double want = r == 1 ? -7.0 : seq[static_cast<std::size_t>(r - 1)];
            const auto got = g.getitemnumber(r, 1);
            ASSERT_TRUE(got.has_value()) << r;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(want))
                << "row " << r << ": " << *got << " for " << want;
        }
    }
}

// Paths, names and texts that split at a separator or share a start with the
// string stored before them, in every order the walker and the views write them.
std::vector<std::u16string> tricky_strings() {
    const std::u16string lone(1, char16_t(0xDC80));
    return {
        u"README",
        u"/home/user/README",
        u"/home/user/README.md",
        u"/home/user/READ",
        u"/home/user/",
        u"/",
        u"\\",
        u"C:\\盘不删除",
        u"D:\\照片\\2019年\\IMG_0001.jpg",
        u"D:\\照片\\2019年\\IMG_0001",
        u"a\\b/c\\d",
        u"",
        u"名前" + lone + u"/x" + lone,
        u"/home/user/README.md",
        u"README.md",
        u"README",
    };
}

TEST_P(GridStoragePaths, StringsRoundTripInBothModes) {
    // A few rows keep whole values; past some hundreds of distinct values a
    // column splits each into its folder part and the rest.
    for (int filler : {0, fillers}) {
        grid g(one_column(coltype::str));
        std::vector<std::u16string> model;
        auto add = [&](const std::u16string& s) {
            const long r = g.insertrow(0);
            ASSERT_EQ(g.setitem(r, 1, std::u16string_view(s)), 1);
            model.push_back(s);
        };
        for (const auto& s : tricky_strings()) add(s);
        for (int i = 0; i < filler; ++i) add(filler_path(i));
        for (const auto& s : tricky_strings()) add(s);
        // Rewrites after the column may have changed its form.
        ASSERT_EQ(g.setitem(1, 1, u"/rewritten/one"), 1);
        model[0] = u"/rewritten/one";
        ASSERT_EQ(g.setitem(2, 1, u""), 1);
        model[1] = u"";
        for (long r = 1; r <= g.rowcount(); ++r) {
            const std::u16string& want = model[static_cast<std::size_t>(r - 1)];
            ASSERT_EQ(g.getitemstring(r, 1), want) << r;
            ASSERT_EQ(g.itemview(r, 1), want) << r;
            ASSERT_FALSE(g.isnull(r, 1)) << r;
        }
        // Read in bulk, as the export does.
        grid::column_batch b;
        ASSERT_EQ(g.read_column(1, model.size(), 1, b), model.size());
        for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(b.strs[i], model[i]) << i;
        EXPECT_TRUE(g.is_consistent());
    }
}

// Views of different rows held at once stay apart, also when each is joined
// from a shared folder part and its own rest.
TEST(GridStorage, ViewsOfJoinedValuesStayApart) {
    grid g(one_column(coltype::str));
    for (int i = 0; i < fillers; ++i) {
        const long r = g.insertrow(0);
        g.setitem(r, 1, std::u16string_view(filler_path(i)));
    }
    const cell_text one = g.itemview(1, 1);
    const cell_text two = g.itemview(18, 1);  // the same folder as row 1
    EXPECT_EQ(one, filler_path(0));
    EXPECT_EQ(two, filler_path(17));
    EXPECT_NE(g.itemview(1, 1), g.itemview(18, 1));
}

// The file list as a scan and a check leave it, against a model of its rows,
// through sorts, filters, deletions and a reset: the shared folder parts and
// the names stored once for a row's name and path must follow every row.
TEST_P(GridStoragePaths, FileListFollowsItsRowsThroughSortFilterAndDelete) {
    struct row {
        std::int64_t id;
        std::u16string name, ext, path;
        std::int64_t bytes, group;
    };
    const std::u16string folders[] = {u"/music/华语/", u"/music/", u"D:\\照片\\2019年\\",
                                      u"/music/华语/x/"};
    const std::u16string exts[] = {u".mp3", u".jpg", u".无", u".txt"};
    grid g(d_rename_file());
    std::vector<row> model;
    unsigned x = 7;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        row m;
        m.id = i + 1;
        m.name = u"file" + to_u16((x >> 8) % 500);
        m.ext = exts[(x >> 4) % 4];
        m.path = folders[(x >> 12) % 4] + m.name + (m.ext == u".无" ? u"" : m.ext);
        m.bytes = (x >> 16) % 50;
        m.group = (x >> 20) % 3;
        // The walker's order: name, extension, sizes, then the path.
        const long r = g.insertrow(0);
        g.setitem(r, icol_machineid, m.id);
        g.setitem(r, icol_filename, std::u16string_view(m.name));
        g.setitem(r, icol_fileext, std::u16string_view(m.ext));
        g.setitem(r, icol_filesizebyte, m.bytes);
        g.setitem(r, icol_filesizedec, static_cast<double>(m.bytes) / 1048576);
        g.setitem(r, icol_filepath, std::u16string_view(m.path));
        g.setitem(r, icol_filegroup, m.group);
        model.push_back(m);
    }
    auto check = [&](const std::vector<row>& want, const char* step) {
        ASSERT_EQ(g.rowcount(), static_cast<long>(want.size())) << step;
        for (long r = 1; r <= g.rowcount(); ++r) {
            const row& m = want[static_cast<std::size_t>(r - 1)];
            ASSERT_EQ(g.getitemint(r, icol_machineid), m.id) << step << " row " << r;
            ASSERT_EQ(g.itemview(r, icol_filename), m.name) << step << " row " << r;
            ASSERT_EQ(g.itemview(r, icol_fileext), m.ext) << step << " row " << r;
            ASSERT_EQ(g.itemview(r, icol_filepath), m.path) << step << " row " << r;
            ASSERT_EQ(g.getitemint(r, icol_filesizebyte), m.bytes) << step << " row " << r;
            ASSERT_EQ(g.getitemint(r, icol_filegroup), m.group) << step << " row " << r;
        }
        ASSERT_TRUE(g.is_consistent()) << step;
    };
    check(model, "appended");

    ASSERT_EQ(g.setsort("#4 A"), 1);
    g.sort();
    std::vector<row> by_path = model;
    std::stable_sort(by_path.begin(), by_path.end(),
                     [](const row& a, const row& b) { return a.path < b.path; });
    check(by_path, "sorted by path");

    ASSERT_EQ(g.setsort("#6 A, #7 A, #9 A"), 1);
    g.sort();
    std::vector<row> by_key = model;
    std::stable_sort(by_key.begin(), by_key.end(), [](const row& a, const row& b) {
        return std::tie(a.ext, a.bytes, a.group) < std::tie(b.ext, b.bytes, b.group);
    });
    check(by_key, "sorted by extension, size and group");

    ASSERT_EQ(g.setfilter("filegroup > 0"), 1);
    g.filter();
    std::vector<row> shown;
    for (const row& m : by_key)
        if (m.group > 0) shown.push_back(m);
    check(shown, "filtered");

    // Every third row on show deleted, from the top.
    std::vector<row> kept;
    long r = 1;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i % 3 == 0) {
            ASSERT_EQ(g.deleterow(r), 1);
        } else {
            kept.push_back(shown[i]);
            ++r;
        }
    }
    check(kept, "deleted");

    ASSERT_EQ(g.setfilter(""), 1);
    g.filter();
    ASSERT_EQ(g.setsort("#4 D"), 1);
    g.sort();
    std::vector<row> rest;
    for (const row& m : model)  // ties keep the order of appending
        if (m.group == 0 || std::find_if(kept.begin(), kept.end(),
                                         [&](const row& k) { return k.id == m.id; }) != kept.end())
            rest.push_back(m);
    std::stable_sort(rest.begin(), rest.end(),
                     [](const row& a, const row& b) { return a.path > b.path; });
    check(rest, "shown again, sorted by path descending");

    // A reset leaves an empty list that fills again from nothing.
    ASSERT_EQ(g.reset(), 1);
    EXPECT_EQ(g.rowcount(), 0);
    const long again = g.insertrow(0);
    EXPECT_EQ(again, 1);
    EXPECT_TRUE(g.isnull(1, icol_filepath));
    EXPECT_EQ(g.getitemint(1, icol_filegroup), 0);
    g.setitem(1, icol_filepath, u"/after/reset");
    EXPECT_EQ(g.itemview(1, icol_filepath), u"/after/reset");
    EXPECT_TRUE(g.is_consistent());
}

// Long lists sort by radix over the packed keys; the order must be the one a
// stable sort of the same values gives, keys of every kind, no value first
// (descending keys too), ties in the order of appending.
TEST_P(GridStoragePaths, LongListsSortLikeAStableSort) {
    struct row {
        std::optional<std::int64_t> big;  // full 64-bit range
        double real;
        std::u16string ext;
        std::int64_t small;
    };
    const std::u16string exts[] = {u".mp3", u".jpg", u".无", u"", u".JPG"};
    std::vector<column_def> def = {
        {"id", coltype::i32, {}, u"id"},   {"big", coltype::i64, {}, u"big"},
        {"r", coltype::real, {}, u"r"},    {"e", coltype::str, {}, u"e"},
        {"small", coltype::i64, {}, u"s"},
    };
    std::vector<row> rows;
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 60000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        row m;
        if (x % 7 != 0) m.big = static_cast<std::int64_t>(x % 3 == 0 ? x : x % 1000);
        m.real = static_cast<double>(static_cast<std::int64_t>(x >> 40) % 2000 - 1000) / 8;
        m.ext = exts[(x >> 20) % 5];
        m.small = static_cast<std::int64_t>((x >> 30) % 4);
        rows.push_back(m);
    }
    struct tc {
        std::string keys;
        bool (*less)(const row&, const row&);
    } cases[] = {
        {"#5 A, #2 D",
         [](const row& a, const row& b) {
             if (a.small != b.small) return a.small < b.small;
             if (!a.big || !b.big) return !a.big && b.big;
             return *a.big > *b.big;
         }},
        {"e A, r D",
         [](const row& a, const row& b) {
             if (a.ext != b.ext) return a.ext < b.ext;
             return a.real > b.real;
         }},
        {"big A",
         [](const row& a, const row& b) {
             if (!a.big || !b.big) return !a.big && b.big;
             return *a.big < *b.big;
         }},
    };
    for (const auto& c : cases) {
        grid g(def);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const long r = g.insertrow(0);
            g.setitem(r, 1, static_cast<std::int64_t>(i));
            if (rows[i].big) g.setitem(r, 2, *rows[i].big);
            g.setitem(r, 3, rows[i].real);
            g.setitem(r, 4, std::u16string_view(rows[i].ext));
            g.setitem(r, 5, rows[i].small);
        }
        std::vector<std::size_t> want(rows.size());
        for (std::size_t i = 0; i < want.size(); ++i) want[i] = i;
        std::stable_sort(want.begin(), want.end(),
                         [&](std::size_t a, std::size_t b) { return c.less(rows[a], rows[b]); });
        ASSERT_EQ(g.setsort(c.keys), 1);
        g.sort();
        for (long r = 1; r <= g.rowcount(); ++r)
            ASSERT_EQ(g.getitemint(r, 1),
                      static_cast<std::int64_t>(want[static_cast<std::size_t>(r - 1)]))
                << c.keys << " row " << r;
        EXPECT_TRUE(g.is_consistent());
    }
}

// Keys whose records take more than eight words (nine full-range keys with no
// value among them) are sorted another way; the order must be the same.
TEST_P(GridStoragePaths, RecordsOfManyKeysSortLikeAStableSort) {
    constexpr int keys = 9;
    std::vector<column_def> def = {{"id", coltype::i32, {}, u"id"}};
    for (int k = 0; k < keys; ++k) def.push_back({"k" + std::to_string(k), coltype::i64, {}, u"k"});
    std::vector<std::vector<std::optional<std::int64_t>>> rows;
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 6000; ++i) {
        std::vector<std::optional<std::int64_t>> r;
        for (int k = 0; k < keys; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // Few values in the first keys, so that the later ones decide often;
            // each key spans the whole range and has rows without value.
            const std::uint64_t v = k < keys - 1 ? x % 3 : x;
            if (x % 11 == 0) {
                r.emplace_back(std::nullopt);
            } else {
                r.emplace_back(v == 0 ? i64_min : v == 1 ? i64_max : static_cast<std::int64_t>(v));
            }
        }
        rows.push_back(std::move(r));
    }
    grid g(def);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const long r = g.insertrow(0);
        g.setitem(r, 1, static_cast<std::int64_t>(i));
        for (int k = 0; k < keys; ++k)
            if (rows[i][static_cast<std::size_t>(k)])
                g.setitem(r, k + 2, *rows[i][static_cast<std::size_t>(k)]);
    }
    std::string text;
    for (int k = 0; k < keys; ++k)
        text += (k ? ", #" : "#") + std::to_string(k + 2) + (k % 2 ? " D" : " A");
    std::vector<std::size_t> want(rows.size());
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = i;
    std::stable_sort(want.begin(), want.end(), [&](std::size_t a, std::size_t b) {
        for (std::size_t k = 0; k < keys; ++k) {
            const auto& u = rows[a][k];
            const auto& v = rows[b][k];
            if (u == v) continue;
            if (!u || !v) return !u;  // no value first, descending keys too
            return k % 2 ? *u > *v : *u < *v;
        }
        return false;
    });
    ASSERT_EQ(g.setsort(text), 1);
    g.sort();
    for (long r = 1; r <= g.rowcount(); ++r)
        ASSERT_EQ(g.getitemint(r, 1),
                  static_cast<std::int64_t>(want[static_cast<std::size_t>(r - 1)]))
            << "row " << r;
    EXPECT_TRUE(g.is_consistent());
}

}  // namespace
}  // namespace ds
