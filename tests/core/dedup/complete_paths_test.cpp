// The complete check against comparing every pair, and every fast path forced on
// and off (the hash split, both ends first, little memory, few open files, small
// blocks, teams of threads) against the plain check on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/tunable.h"
#include "dedup/complete.h"
#include "dedup/grouping.h"
#include "dedup/partition.h"
#include "dedup_fixture.h"
#include "delete/delete_all.h"
#include "fs/file_set.h"
#include "fs/platform.h"

namespace ds {
namespace {

using testing::at_minute;
using testing::dedup_fixture;
using testing::groups_text;
using testing::mark;
using testing::no_groups;
using testing::row_spec;
using testing::slurp;
using testing::stopped_groups_text;
using testing::stopped_no_groups;
namespace fs = std::filesystem;

// ---- Against a model that compares every pair ----

// The marks every pair comparison gives on the list as sorted: per run, the
// first row of each file that is in no group of an earlier run, grouped by bytes;
// groups numbered by first row.
void expect_model_marks(const dedup_fixture& f, bool size_only) {
    const grid& g = f.w.dw_2;
    const long n = g.rowcount();
    std::vector<std::int64_t> group(n + 1, 0), repeat(n + 1, 0);
    std::vector<std::vector<long>> groups;
    std::vector<plat::file_info> grouped;
    auto one_of = [](const std::vector<plat::file_info>& v, const plat::file_info& x) {
        return std::any_of(v.begin(), v.end(),
                           [&](const plat::file_info& s) { return plat::same_file(s, x); });
    };
    for (long i = 1; i <= n;) {
        const auto size = g.getitemint(i, icol_filesizebyte).value_or(0);
        const std::u16string ext(g.itemview(i, icol_fileext));
        long j = i;
        std::map<std::string, std::vector<long>> by_bytes;
        std::vector<plat::file_info> seen;
        for (; j <= n; ++j) {
            if (g.getitemint(j, icol_filesizebyte).value_or(0) != size ||
                (!size_only && g.itemview(j, icol_fileext) != ext))
                break;
            const std::u16string p(g.itemview(j, icol_filepath));
            const auto info = plat::stat_file(p.c_str());
            if (size == 0 || !info || info->size == 0) continue;
            if (one_of(seen, *info) || one_of(grouped, *info)) continue;
            seen.push_back(*info);
            by_bytes[slurp(p)].push_back(j);
        }
        for (auto& [bytes, rows] : by_bytes) {
            if (rows.size() < 2) continue;
            groups.push_back(rows);
            for (const long r : rows)
                grouped.push_back(
                    *plat::stat_file(std::u16string(g.itemview(r, icol_filepath)).c_str()));
        }
        i = j;
    }
    std::sort(groups.begin(), groups.end());
    for (std::size_t k = 0; k < groups.size(); ++k) {
        for (std::size_t m = 0; m < groups[k].size(); ++m) {
            group[groups[k][m]] = static_cast<std::int64_t>(k + 1);
            repeat[groups[k][m]] = m > 0 ? 1 : 0;
        }
    }
    for (long r = 1; r <= n; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(g.getitemint(r, icol_filegroup).value_or(-1), group[r]);
        EXPECT_EQ(g.getitemint(r, icol_dupsweeper).value_or(-1), repeat[r]);
        EXPECT_EQ(f.note(r), u"");
    }
}

// ---- The same marks within every limit and on every team ----

// Group, mark and note of every row, in the list's order.
using marks_t = std::vector<std::tuple<std::int64_t, std::int64_t, std::u16string>>;
marks_t marks_of(const dedup_fixture& f) {
    marks_t v;
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r)
        v.emplace_back(f.w.dw_2.getitemint(r, icol_filegroup).value_or(-1),
                       f.w.dw_2.getitemint(r, icol_dupsweeper).value_or(-1), f.note(r));
    return v;
}

partition_limits limits(std::size_t buffer, std::size_t open, std::size_t block, std::size_t head,
                        presplit split) {
    return {buffer, open, block, head, split};
}

partition_limits probe(partition_limits l, std::size_t from, std::size_t bytes) {
    l.probe_from = from;
    l.probe_bytes = bytes;
    return l;
}

partition_limits side(partition_limits l, std::size_t side_by_side, std::size_t step) {
    l.side_by_side_bytes = side_by_side;
    l.step_bytes = step;
    return l;
}

partition_limits small_files_on(partition_limits l, unsigned threads) {
    l.small_file_threads = threads;
    return l;
}

struct setting {
    const char* name;
    unsigned threads;
    partition_limits limits;
};

// Every fast path forced on and off, small memory, few open files, small blocks.
std::vector<setting> settings() {
    const partition_limits d;
    const auto split = [&](presplit s) {
        return limits(d.buffer_bytes, d.max_open, d.max_block, d.head_bytes, s);
    };
    return {
        {"a team of 2", 2, d},
        {"a team of 8", 8, d},
        {"hash split", 1, split(presplit::always)},
        {"hash split on a team of 4", 4, split(presplit::always)},
        {"hash split of 100 first bytes in little memory, team of 4", 4,
         limits(32 << 10, 2, 700, 100, presplit::always)},
        {"little memory", 1, limits(16 << 10, 3, 512, d.head_bytes, presplit::automatic)},
        {"little memory on a team of 3", 3,
         limits(16 << 10, 3, 512, d.head_bytes, presplit::automatic)},
        {"one open file on a team of 4", 4,
         limits(64 << 10, 1, 4096, d.head_bytes, presplit::automatic)},
        {"room for few first bytes, team of 2", 2,
         limits(64 << 10, 2, 1024, d.head_bytes, presplit::always)},
        {"a team of 3, every run read by all in steps of little memory", 3, side(d, 64, 64)},
        {"a team of 4, small files on one thread", 4, small_files_on(d, 1)},
        {"a team of 6, small files on every thread", 6, small_files_on(d, 0)},
        {"both ends first from 256 bytes", 1, probe(d, 256, 16)},
        {"both ends first from 256 bytes, hash split on a team of 4", 4,
         probe(split(presplit::always), 256, 8)},
        {"both ends first in little memory on a team of 3", 3,
         probe(limits(16 << 10, 3, 512, d.head_bytes, presplit::automatic), 64, 16)},
        {"a team of 4, every run side by side", 4, side(d, d.buffer_bytes, d.step_bytes)},
    };
}

marks_t check_with(dedup_fixture& f, unsigned threads, const partition_limits& l) {
    (void)of_reset_repeat(f.w);
    scripted_host h;
    h.progress_open();
    f.w.check_threads = threads;
    (void)complete_check(f.w, h, f.w.dw_2.rowcount(), l);
    h.progress_close();
    return marks_of(f);
}

// The check as the button runs it equals comparing every pair; then every setting
// gives the marks of the plain check (one thread, no hash split).
void expect_the_same_everywhere(dedup_fixture& f, bool size_only) {
    f.w.cbx_sizecheckonly = size_only;
    cb_preprogress_clicked(f.w, f.h);
    expect_model_marks(f, size_only);
    partition_limits plain;
    plain.split = presplit::never;
    plain.probe_from = 0;
    const marks_t twin = check_with(f, 1, plain);
    EXPECT_EQ(twin, marks_of(f));
    for (const auto& s : settings()) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(check_with(f, s.threads, s.limits), twin);
    }
}

// 70 files of five sizes in variants of one content per size, some empty, some
// listed twice, some with a hard link of another extension.
void random_tree(dedup_fixture& f, unsigned seed) {
    std::mt19937 rng(seed);
    const std::size_t sizes[] = {1, 7, 700, 3000, 9000};
    const char16_t* exts[] = {u".a", u".b", u".A"};
    int next = 0;
    for (int i = 0; i < 70; ++i) {
        const std::size_t size = sizes[rng() % 5];
        // Variants of one base content per size, differing in the last byte,
        // the first or the middle one.
        std::string bytes(size, static_cast<char>('a' + size % 7));
        const unsigned v = rng() % 5;
        if (v > 0) bytes[v == 1 ? size - 1 : v == 2 ? 0 : size / 2] ^= static_cast<char>(v);
        const std::u16string ext = exts[rng() % 3];
        const std::string rel =
            "d" + std::to_string(rng() % 4) + "/f" + std::to_string(next++) + to_utf8(ext);
        f.tree.file(rel, rng() % 20 == 0 ? std::string() : bytes);
        const auto listed = fs::file_size(f.tree.path(rel));
        f.add_row(f.tree.u16(rel), ext, listed, at_minute(static_cast<int>(rng() % 30)));
        if (rng() % 8 == 0) {  // listed twice
            f.add_row(f.tree.u16(rel), ext, listed, at_minute(static_cast<int>(rng() % 30)));
        } else if (rng() % 6 == 0) {  // and a hard link, of any extension
            const std::u16string link_ext = exts[rng() % 3];
            const std::string link = rel + ".l" + to_utf8(link_ext);
            fs::create_hard_link(f.tree.path(rel), f.tree.path(link));
            f.add_row(f.tree.u16(link), link_ext, listed, at_minute(static_cast<int>(rng() % 30)));
        }
    }
}

TEST(CompleteCheck, EqualsComparingEveryPairOnRandomTrees) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        for (const bool size_only : {false, true}) {
            SCOPED_TRACE(seed * 10 + size_only);
            dedup_fixture f;
            random_tree(f, seed);
            expect_the_same_everywhere(f, size_only);
        }
    }
}

// The button's check runs with the tunables: forced through the hash split in
// little memory on a team, it marks what the plain check marks.
TEST(CompleteCheck, TheButtonsCheckRunsWithTheTunables) {
    dedup_fixture f;
    random_tree(f, 7);
    cb_preprogress_clicked(f.w, f.h);
    const marks_t plain = marks_of(f);
    const scoped_tuning<std::size_t> memory(tuning::complete_buffer_bytes, 32 << 10);
    const scoped_tuning<std::size_t> open(tuning::complete_max_open, 2);
    const scoped_tuning<presplit> split(tuning::complete_split, presplit::always);
    const scoped_tuning<std::size_t> side(tuning::complete_side_by_side_bytes, 64);
    EXPECT_EQ(tuned_limits().buffer_bytes, 32u << 10);
    f.w.check_threads = 3;
    f.h = scripted_host{};
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(marks_of(f), plain);
}

// Classes larger than one step's memory: 300 files of 3,000 bytes in 8 contents
// that differ in their last, first or middle byte and 12 of their own, and 40 of
// 20,000 bytes in 4 contents that differ past the first 10,000; a file listed
// twice and hard links in each.
TEST(CompleteCheck, LargeClassesGiveTheSameMarksEverywhere) {
    for (const bool size_only : {false, true}) {
        SCOPED_TRACE(size_only);
        dedup_fixture f;
        std::mt19937 rng(11);
        std::string small(3000, 's'), large(20000, 'L');
        for (auto& c : small) c = static_cast<char>(rng());
        for (auto& c : large) c = static_cast<char>(rng());
        for (int i = 0; i < 312; ++i) {
            std::string bytes = small;
            const int v = i < 300 ? i % 8 : 8 + i;
            if (v > 0) bytes[v % 3 == 0 ? 2999 : v % 3 == 1 ? 0 : 1500] ^= static_cast<char>(v);
            const std::u16string ext = i % 5 == 0 ? u".y" : u".x";
            f.add_file("s/" + std::to_string(i) + to_utf8(ext), bytes, ext,
                       static_cast<int>(rng() % 50));
        }
        for (int i = 0; i < 40; ++i) {
            std::string bytes = large;
            bytes[10000 + i % 4 * 2000] ^= static_cast<char>(i % 4);
            f.add_file("l/" + std::to_string(i) + ".z", bytes, u".z", static_cast<int>(rng() % 50));
        }
        f.add_row(f.tree.u16("s/7.x"), u".x", 3000, at_minute(3));
        fs::create_hard_link(f.tree.path("s/8.x"), f.tree.path("s/8.link.y"));
        f.add_row(f.tree.u16("s/8.link.y"), u".y", 3000, at_minute(4));
        fs::create_hard_link(f.tree.path("l/5.z"), f.tree.path("l/5.link.z"));
        f.add_row(f.tree.u16("l/5.link.z"), u".z", 20000, at_minute(5));
        expect_the_same_everywhere(f, size_only);
    }
}

}  // namespace
}  // namespace ds
