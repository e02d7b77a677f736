// The complete check: every set of equal files in a run of equal size (and
// extension) is a group, whatever sorts between them; rows of one file, read
// errors, Stop, the limits of memory and open files, the hash split and the team
// of threads, each against the plain check on one thread and against comparing
// every pair.
#include "dedup/complete.h"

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

struct pass_case {
    const char* name;
    bool size_only;
    std::vector<row_spec> rows;
    std::vector<mark> marks;
    int groups;
};

std::vector<pass_case> pass_cases() {
    return {
        {"A, B, C with A and C equal: one group",
         false,
         {{"a.txt", "aaaa", u".txt", 1},
          {"b.txt", "bbbb", u".txt", 2},
          {"c.txt", "aaaa", u".txt", 3}},
         {{"a.txt", 1, 0}, {"b.txt", 0, 0}, {"c.txt", 1, 1}},
         1},
        {"three equal files with two other contents between them",
         false,
         {{"a.bin", "xxxx", u".bin", 1},
          {"b.bin", "yyyy", u".bin", 2},
          {"c.bin", "xxxx", u".bin", 3},
          {"d.bin", "zzzz", u".bin", 4},
          {"e.bin", "xxxx", u".bin", 5}},
         {{"a.bin", 1, 0}, {"b.bin", 0, 0}, {"c.bin", 1, 1}, {"d.bin", 0, 0}, {"e.bin", 1, 1}},
         1},
        {"interleaved groups are numbered by their first rows",
         false,
         {{"a.bin", "xxxx", u".bin", 1},
          {"b.bin", "yyyy", u".bin", 2},
          {"c.bin", "yyyy", u".bin", 3},
          {"d.bin", "xxxx", u".bin", 4}},
         {{"a.bin", 1, 0}, {"b.bin", 2, 0}, {"c.bin", 2, 1}, {"d.bin", 1, 1}},
         2},
        {"extensions count, letter case included",
         false,
         {{"x.txt", "same", u".txt", 1},
          {"y.TXT", "same", u".TXT", 2},
          {"z.txt", "same", u".txt", 3}},
         {{"x.txt", 1, 0}, {"y.TXT", 0, 0}, {"z.txt", 1, 1}},
         1},
        {"sizes only: other extensions with another content between",
         true,
         {{"a.jpg", "same", u".jpg", 1},
          {"b.png", "diff", u".png", 2},
          {"c.gif", "same", u".gif", 3}},
         {{"a.jpg", 1, 0}, {"b.png", 0, 0}, {"c.gif", 1, 1}},
         1},
        {"empty files are never grouped, listed or now",
         false,
         {{"e1.txt", "", u".txt", 1},
          {"e2.txt", "", u".txt", 2},
          {"t1.txt", "", u".txt", 3, 4},  // emptied since the scan
          {"t2.txt", "", u".txt", 4, 4}},
         {{"e1.txt", 0, 0}, {"e2.txt", 0, 0}, {"t1.txt", 0, 0}, {"t2.txt", 0, 0}},
         0},
        {"a missing file in a run gets the note and joins no group",
         false,
         {{"a.txt", "same", u".txt", 1},
          {"b.txt", std::nullopt, u".txt", 2, 4},
          {"c.txt", "same", u".txt", 3}},
         // The note names the system's cause after its own text.
         {{"a.txt", 1, 0}, {"b.txt", 0, 0, u"读取错误! (文件不存在)"}, {"c.txt", 1, 1}},
         1},
        {"a run of one row is not opened",
         false,
         {{"a.txt", std::nullopt, u".txt", 1, 4}, {"b.dat", "same", u".dat", 2}},
         {{"a.txt", 0, 0}, {"b.dat", 0, 0}},
         0},
    };
}

TEST(CompleteCheck, PassCases) {
    for (const unsigned threads : {1u, 3u}) {
        for (const auto& c : pass_cases()) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            dedup_fixture f;
            f.w.check_threads = threads;
            f.w.cbx_sizecheckonly = c.size_only;
            f.add_rows(c.rows);
            cb_preprogress_clicked(f.w, f.h);
            f.expect_marks(c.marks);
            f.expect_closed_check(c.groups);
        }
    }
}

// What a new user finds with the window's defaults: 8 pairs of 16-byte files,
// made a1 ... h1 and then a2 ... h2, so the sorted list never has two equal
// files side by side.
TEST(CompleteCheck, ANewUsersFirstCheckFindsEveryPair) {
    dedup_fixture f;
    ASSERT_TRUE(f.w.cbx_complete);
    ASSERT_EQ(f.w.check_threads, 0u);
    for (int copy = 1; copy <= 2; ++copy) {
        for (char c = 'a'; c <= 'h'; ++c) {
            const std::string name = std::string(1, c) + std::to_string(copy) + ".txt";
            f.add_file(name, std::string(15, c) + "\n", u".txt", (copy - 1) * 8 + (c - 'a'));
        }
    }
    cb_preprogress_clicked(f.w, f.h);
    f.expect_closed_check(8);
    for (char c = 'a'; c <= 'h'; ++c) {
        for (int copy = 1; copy <= 2; ++copy) {
            const std::string name = std::string(1, c) + std::to_string(copy) + ".txt";
            f.expect_marks({{name.c_str(), c - 'a' + 1, copy - 1}});
        }
    }
}

// a.dat and its hard link link.txt are one file: grouped with b.dat in the .dat
// run, it is passed over in the .txt run, so c.txt, its copy too, stays unmarked
// there; with sizes only all four rows are one run and link.txt its other row.
TEST(CompleteCheck, AFileInAGroupIsPassedOverInALaterRun) {
    for (const auto& [size_only, threads] :
         {std::pair{false, 1u}, std::pair{true, 1u}, std::pair{false, 4u}, std::pair{true, 4u}}) {
        SCOPED_TRACE(std::to_string(size_only) + ", threads " + std::to_string(threads));
        dedup_fixture f;
        f.w.check_threads = threads;
        f.w.cbx_sizecheckonly = size_only;
        f.add_file("a.dat", "xxxx", u".dat", 1);
        fs::create_hard_link(f.tree.path("a.dat"), f.tree.path("link.txt"));
        f.add_row(f.tree.u16("link.txt"), u".txt", 4, at_minute(1));
        f.add_file("b.dat", "xxxx", u".dat", 2);
        f.add_file("c.txt", "xxxx", u".txt", 3);
        cb_preprogress_clicked(f.w, f.h);
        if (size_only) {
            f.expect_marks({{"a.dat", 1, 0}, {"link.txt", 0, 0}, {"b.dat", 1, 1}, {"c.txt", 1, 1}});
        } else {
            f.expect_marks({{"a.dat", 1, 0}, {"b.dat", 1, 1}, {"link.txt", 0, 0}, {"c.txt", 0, 0}});
        }
        f.expect_closed_check(1);
    }
}

TEST(CompleteCheck, ProgressTextsAreThePasses) {
    dedup_fixture f;
    f.w.check_threads = 1;
    f.add_file("a.txt", "same", u".txt", 1);
    f.add_file("b.txt", "same", u".txt", 2);
    cb_preprogress_clicked(f.w, f.h);
    const std::u16string a = f.tree.u16("a.txt"), b = f.tree.u16("b.txt");
    EXPECT_EQ(f.h.progress_texts,
              (std::vector<std::u16string>{u"文件排重...开始",
                                           u"进度:1/2 比较: 1..." + a.substr(a.size() - 20),
                                           u"进度:2/2 比较: 1..." + b.substr(b.size() - 20)}));
    EXPECT_EQ(f.h.yields, 4);  // one per row, one per block read
}

// Marks as the neighbour pass writes them: the duplicate view and the deletion
// act on them unchanged.
TEST(CompleteCheck, TheDeletionRemovesOnlyTheCopies) {
    dedup_fixture f;
    f.add_file("a.txt", "aaaa", u".txt", 1);
    f.add_file("b.txt", "bbbb", u".txt", 2);
    f.add_file("c.txt", "aaaa", u".txt", 3);
    cb_preprogress_clicked(f.w, f.h);
    f.h = scripted_host{};
    f.h.answers = {1, 1};
    cb_delall_clicked(f.w, f.h);
    EXPECT_TRUE(fs::exists(f.tree.path("a.txt")));
    EXPECT_TRUE(fs::exists(f.tree.path("b.txt")));
    EXPECT_FALSE(fs::exists(f.tree.path("c.txt")));
}

// 1,000 files of one size in 10 contents that differ only in their last byte.
TEST(CompleteCheck, AThousandFilesOfOneSizeInTenContents) {
    dedup_fixture f;
    const std::string base(3000, 'q');
    for (int i = 0; i < 1000; ++i) {
        std::string bytes = base;
        bytes.back() = static_cast<char>('0' + i % 10);
        f.add_file("f" + std::to_string(1000 + i) + ".bin", bytes, u".bin", 0);
    }
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(f.h.messages.at(0).text, groups_text(10));
    // Rows keep the scan order (equal keys): row r holds file r - 1, content (r - 1) % 10.
    for (long r = 1; r <= 1000; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(f.w.dw_2.getitemint(r, icol_filegroup), (r - 1) % 10 + 1);
        EXPECT_EQ(f.w.dw_2.getitemint(r, icol_dupsweeper), r > 10 ? 1 : 0);
    }
}

// Stop in the pass: yields are one per row and one per block read.
TEST(CompleteCheck, StopKeepsWhatWasFoundAndTheNextCheckStartsClean) {
    struct c {
        long stop_at;
        std::vector<std::int64_t> groups;
    } table[] = {
        {4, {0, 0, 0, 0, 0, 0}},  // while the first pair is read
        {5, {1, 1, 0, 0, 0, 0}},  // at the row after it
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.stop_at);
        dedup_fixture f;
        f.w.check_threads = 1;
        const char* names[] = {"a1", "a2", "b1", "b2", "c1", "c2"};
        const char* contents[] = {"x", "x", "yy", "yy", "zzz", "zzz"};
        for (int i = 0; i < 6; ++i)
            f.add_file(std::string(names[i]) + ".bin", contents[i], u".bin", i);
        f.h.on_yield = [&](long long n, scripted_host& h) {
            if (n == tc.stop_at) h.stop = true;
        };
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_EQ(f.column(icol_filegroup), tc.groups);
        ASSERT_EQ(f.h.messages.size(), 1u);
        EXPECT_EQ(f.h.messages[0].text,
                  tc.groups[0] ? stopped_groups_text(1, 1) : stopped_no_groups);
        EXPECT_TRUE(f.w.ib_checked_repeat);
        EXPECT_EQ(f.h.progress_closes, 1);

        f.h = scripted_host{};
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_EQ(f.column(icol_filegroup), (std::vector<std::int64_t>{1, 1, 2, 2, 3, 3}));
        EXPECT_EQ(f.column(icol_dupsweeper), (std::vector<std::int64_t>{0, 1, 0, 1, 0, 1}));
    }
}

// On a team this thread yields while the others read, shows the text of a recent
// read in the pass's form and passes Stop on; what was found stays marked and is
// true, and the next check finds everything.
TEST(CompleteCheck, OnATeamTheWindowIsYieldedToAndStopIsPassedOn) {
    // Yields 1 to 240 are the rows' (the first run handed out at row 121), then
    // this thread's while it waits.
    for (const long stop_at : {0L, 150L, 241L}) {
        SCOPED_TRACE(stop_at);
        dedup_fixture f;
        f.w.check_threads = 4;
        // 30 pairs of one size and 30 of another each, with others between them.
        for (int i = 0; i < 240; ++i) {
            const int content = i % 120;
            const std::string bytes =
                std::string(content < 60 ? 5000 : 100000, 'a') + std::to_string(1000 + content);
            f.add_file("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin", bytes,
                       u".bin", i % 50);
        }
        bool stopped_here = false;
        f.h.on_yield = [&](long long n, scripted_host& h) {
            if (stop_at > 0 && n == stop_at) {
                h.stop = true;
                stopped_here = true;
            }
        };
        cb_preprogress_clicked(f.w, f.h);
        ASSERT_EQ(f.h.messages.size(), 1u);
        EXPECT_EQ(f.h.progress_closes, 1);
        EXPECT_TRUE(f.w.ib_checked_repeat);
        EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
        EXPECT_EQ(f.h.progress_texts.front(), u"文件排重...开始");
        // The row counter of the texts never goes back.
        long shown = 0;
        for (std::size_t k = 1; k < f.h.progress_texts.size(); ++k) {
            const std::u16string& t = f.h.progress_texts[k];
            EXPECT_TRUE(t.starts_with(u"进度:") && t.find(u"/240 比较: ") != std::u16string::npos)
                << to_utf8(t);
            const long row = std::stol(to_utf8(t.substr(3, t.find(u'/') - 3)));
            EXPECT_GE(row, shown) << to_utf8(t);
            shown = row;
        }
        // Every group found is a pair of equal files.
        std::map<std::int64_t, std::vector<std::string>> groups;
        for (long r = 1; r <= 240; ++r)
            if (const auto g = f.w.dw_2.getitemint(r, icol_filegroup).value_or(0); g > 0)
                groups[g].push_back(slurp(f.path(r)));
        for (const auto& [g, members] : groups) {
            ASSERT_EQ(members.size(), 2u) << g;
            EXPECT_EQ(members[0], members[1]);
        }
        if (stop_at == 0) {
            EXPECT_EQ(groups.size(), 120u);
            EXPECT_EQ(f.h.messages[0].text, groups_text(120));
        } else {
            EXPECT_TRUE(stopped_here);
            if (stop_at < 240) {
                EXPECT_LE(groups.size(), 60u);
            }
            f.h = scripted_host{};
            cb_preprogress_clicked(f.w, f.h);
            EXPECT_EQ(f.h.messages.at(0).text, groups_text(120));
        }
    }
}

}  // namespace
}  // namespace ds
