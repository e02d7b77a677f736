// What check_files returns and the structured progress it gives, for both passes:
// groups found, nothing found, a read error, Stop, an empty list; and the bytes
// of a pair rising block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dedup/file_same.h"
#include "dedup/grouping.h"
#include "dedup_fixture.h"
#include "scan/scan_driver.h"

namespace ds {
namespace {

using testing::dedup_fixture;
using testing::row_spec;

struct expected {
    std::int32_t groups;
    long copies;
    std::uint64_t bytes_total;
};

struct check_case {
    const char* name;
    std::vector<row_spec> rows;
    long long stop_at;  // the yield that stops, 0 = never
    std::vector<const char*> unreadable;
    expected neighbours, complete;
};

std::vector<check_case> check_cases() {
    return {
        // Sorted: d.dat e.dat | a.txt b.txt c.txt (5 bytes) | u.txt (8 bytes).
        {"groups found",
         {{"a.txt", "aaaaa", u".txt", 1},
          {"b.txt", "bbbbb", u".txt", 2},
          {"c.txt", "aaaaa", u".txt", 3},
          {"d.dat", "pair22", u".dat", 1},
          {"e.dat", "pair22", u".dat", 2},
          {"u.txt", "unique!!", u".txt", 4}},
         0,
         {},
         {1, 1, 6 + 5 + 5},
         {2, 2, 2 * 6 + 3 * 5}},
        {"nothing found",
         {{"x.txt", "one1", u".txt", 1}, {"y.txt", "two2", u".txt", 2}},
         0,
         {},
         {0, 0, 4},
         {0, 0, 8}},
        // The neighbour pass fails on b.txt twice, as the later and the earlier file.
        {"a file that cannot be read",
         {{"a.txt", "same", u".txt", 1},
          {"b.txt", std::nullopt, u".txt", 2, 4},
          {"c.txt", "same", u".txt", 3}},
         0,
         {"b.txt"},
         {0, 0, 8},
         {1, 1, 12}},
        {"stopped at once",
         {{"a1.bin", "x", u".bin", 1}, {"a2.bin", "x", u".bin", 2}},
         1,
         {},
         {0, 0, 1},
         {0, 0, 2}},
        {"an empty list", {}, 0, {}, {0, 0, 0}, {0, 0, 0}},
    };
}

TEST(CheckFiles, ReturnsWhatItMarkedAndSettlesItsBytes) {
    // The neighbour pass, and the complete check here and on a team.
    for (const unsigned threads : {0u, 1u, 4u}) {
        const bool complete = threads > 0;
        for (const auto& c : check_cases()) {
            SCOPED_TRACE(std::string(c.name) + (complete ? " (complete)" : " (neighbours)") +
                         std::to_string(threads));
            const expected& want = complete ? c.complete : c.neighbours;
            dedup_fixture f;
            f.w.cbx_complete = complete;
            f.w.check_threads = threads;
            f.add_rows(c.rows);
            f.h.on_yield = [&c](long long n, scripted_host& h) {
                if (n == c.stop_at) h.stop = true;
            };
            const check_result r = check_files(f.w, f.h);

            const auto rows = static_cast<long>(c.rows.size());
            EXPECT_EQ(r.rows, rows);
            EXPECT_EQ(r.groups, want.groups);
            EXPECT_EQ(r.copies, want.copies);
            EXPECT_EQ(r.stopped, c.stop_at != 0);
            std::vector<std::u16string> unreadable;
            for (const char* rel : c.unreadable) unreadable.push_back(f.tree.u16(rel));
            EXPECT_EQ(r.unreadable, unreadable);
            // The marks say the same.
            const auto groups = f.column(icol_filegroup), marks = f.column(icol_dupsweeper);
            EXPECT_EQ(groups.empty() ? 0 : *std::max_element(groups.begin(), groups.end()),
                      r.groups);
            EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), r.copies);
            // No closing message and no locking: the caller's.
            EXPECT_TRUE(f.h.messages.empty());
            EXPECT_TRUE(f.h.lock_calls.empty());
            EXPECT_EQ(f.h.progress_opens, rows > 0 ? 1 : 0);
            EXPECT_EQ(f.w.ib_checked_repeat, rows > 0);

            if (rows == 0) {
                EXPECT_TRUE(f.h.progress_records.empty());
                continue;
            }
            ASSERT_FALSE(f.h.progress_records.empty());
            // The progress never goes back.
            std::uint64_t done = 0, item = 0;
            for (const work_progress& p : f.h.progress_records) {
                EXPECT_EQ(p.phase, work_phase::check);
                EXPECT_EQ(p.items, static_cast<std::uint64_t>(rows));
                EXPECT_LE(p.item, p.items);
                EXPECT_GE(p.item, item);
                item = p.item;
                EXPECT_EQ(p.bytes_total, want.bytes_total);
                EXPECT_GE(p.bytes_done, done);
                EXPECT_LE(p.bytes_done, p.bytes_total);
                done = p.bytes_done;
            }
            const work_progress& last = f.h.progress_records.back();
            EXPECT_EQ(last.found, static_cast<std::uint64_t>(r.groups));
            EXPECT_EQ(last.bytes_done, r.stopped ? 0u : last.bytes_total);
        }
    }
}

// A pair of three blocks and a bit: the bytes rise at every block read, and
// the pair counts whole once settled.
TEST(CheckFiles, TheBytesOfALargePairRiseBlockByBlock) {
    constexpr std::uint64_t size = 3 * compare_block_size + 1000;
    const std::string bytes(size, 'q');
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "neighbours");
        dedup_fixture f;
        f.w.cbx_complete = complete;
        f.w.check_threads = 1;  // on a team the window's thread sees the bytes now and then
        f.add_file("a.bin", bytes, u".bin", 1);
        f.add_file("b.bin", bytes, u".bin", 2);
        const check_result r = check_files(f.w, f.h);
        EXPECT_EQ(r.groups, 1);
        std::vector<std::uint64_t> seen;
        for (const work_progress& p : f.h.progress_records)
            if (seen.empty() || seen.back() != p.bytes_done) seen.push_back(p.bytes_done);
        if (!complete) {
            // The later file's bytes before each cycle, then the whole pair.
            EXPECT_EQ(seen,
                      (std::vector<std::uint64_t>{0, compare_block_size, 2 * compare_block_size,
                                                  3 * compare_block_size, size}));
            continue;
        }
        // Both files, block by block.
        ASSERT_GE(seen.size(), 6u);
        EXPECT_EQ(seen.front(), 0u);
        EXPECT_EQ(seen.back(), 2 * size);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    }
}

// The cycle shown is the comparison's whole count, also past 16 bits.
TEST(CheckFiles, TheCycleShownDoesNotWrap) {
    std::u16string text;
    for (const std::int64_t cycle :
         {std::int64_t{32767}, std::int64_t{32768}, std::int64_t{65537}, std::int64_t{1} << 40}) {
        compare_progress_text(text, u"1/2", cycle, u"/x/a.bin");
        EXPECT_EQ(text, u"进度:1/2 比较: " + to_u16(cycle) + u".../x/a.bin");
    }
}

// A scan that the depth cut short leaves a partial list: the check's summary says
// how many folders it did not enter, with groups or without.
TEST(Grouping, TheSummaryCountsTheFoldersTheDepthLeftOut) {
    dedup_fixture f;
    f.tree.file("deep/x.txt", "same");
    f.tree.file("deep/a/y.txt", "same");
    f.tree.file("deep/a/b/z.txt", "same");
    f.tree.file("deep/c/d/e.txt", "other");
    const long row = f.w.dw_1.insertrow(0);
    (void)f.w.dw_1.setitem(row, icol_diskarea, f.tree.u16("deep"));
    const std::u16string left_out = u"\n另有 2 个文件夹超出扫描深度, 未扫描";
    f.w.ddlb_2_text = ddlb_2_entries[0];  // the scan folder and its folders
    (void)scan_files(f.w, f.h);
    ASSERT_EQ(f.w.dw_2.rowcount(), 2);
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(f.h.messages.back().text,
              u"检查完毕!存在重复分组: 1组" + left_out + u"\n是否把重复的分组过滤出来?");
    f.tree.file("deep/a/y.txt", "changed");
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(f.h.messages.back().text, testing::no_groups + left_out);
    // A whole scan: nothing to add.
    f.w.ddlb_2_text = ddlb_2_entries[5];
    (void)scan_files(f.w, f.h);
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(f.h.messages.back().text, testing::groups_text(1));
}

}  // namespace
}  // namespace ds
