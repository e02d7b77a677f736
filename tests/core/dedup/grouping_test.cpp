// The neighbour pass on fixture files: sort keys, runs, groups, notes, Stop, the
// closing message, repaints, and rows that name the same file.
#include "dedup/grouping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/tunable.h"
#include "dedup/file_same.h"
#include "dedup_fixture.h"
#include "fs/platform.h"
#include "scan/scan_driver.h"
#include "support/scoped_mount.h"
#include "view/views.h"

namespace ds {
namespace {

using testing::at_minute;
using testing::dedup_fixture;
using testing::marked_paths;
using testing::neighbour_fixture;
using testing::scan_folders;
using testing::scan_globals_guard;
namespace fs = std::filesystem;

using testing::groups_text;
using testing::mark;
using testing::no_groups;
using testing::no_size;
using testing::row_spec;
using testing::stopped_groups_text;
using testing::stopped_no_groups;

struct pass_case {
    const char* name;
    bool size_only;
    std::vector<row_spec> rows;
    std::vector<mark> marks;
    int groups;
    std::size_t comparisons;
};

std::vector<pass_case> pass_cases() {
    const std::string same = "same";
    const std::int64_t four_gib = std::int64_t{1} << 32;
    return {
        {"one row", false, {{"a.txt", same, u".txt", 1}}, {{"a.txt", 0, 0}}, 0, 0},
        {"three equal files: the earliest is the reference",
         false,
         {{"a.txt", same, u".txt", 3}, {"b.txt", same, u".txt", 1}, {"c.txt", same, u".txt", 2}},
         {{"b.txt", 1, 0}, {"c.txt", 1, 1}, {"a.txt", 1, 1}},
         1,
         2},
        {"A, B, C with A and C equal: only neighbours are compared",
         false,
         {{"a.txt", "aaaa", u".txt", 1},
          {"b.txt", "bbbb", u".txt", 2},
          {"c.txt", "aaaa", u".txt", 3}},
         {{"a.txt", 0, 0}, {"b.txt", 0, 0}, {"c.txt", 0, 0}},
         0,
         2},
        {".txt and .TXT while extensions count",
         false,
         {{"x.txt", same, u".txt", 1}, {"y.TXT", same, u".TXT", 2}},
         {{"x.txt", 0, 0}, {"y.TXT", 0, 0}},
         0,
         0},
        {".txt and .TXT with sizes only",
         true,
         {{"x.txt", same, u".txt", 1}, {"y.TXT", same, u".TXT", 2}},
         {{"x.txt", 1, 0}, {"y.TXT", 1, 1}},
         1,
         1},
        {"other extensions with sizes only, another content between",
         true,
         {{"a.jpg", same, u".jpg", 1}, {"b.png", "diff", u".png", 2}, {"c.gif", same, u".gif", 3}},
         {{"a.jpg", 0, 0}, {"b.png", 0, 0}, {"c.gif", 0, 0}},
         0,
         2},
        {"empty files are never opened nor grouped",
         false,
         {{"e1.txt", std::nullopt, u".txt", 1, 0},
          {"e2.txt", std::nullopt, u".txt", 2, 0},
          {"e3.txt", "", u".txt", 3},
          {"e4.txt", "", u".txt", 4}},
         {{"e1.txt", 0, 0}, {"e2.txt", 0, 0}, {"e3.txt", 0, 0}, {"e4.txt", 0, 0}},
         0,
         0},
        {"an empty extension starts a new run",
         false,
         {{"x", same, u"", 1},
          {"y", same, u"", 2},
          {"p.a", same, u".a", 3},
          {"z.a", same, u".a", 4}},
         {{"x", 0, 0}, {"y", 0, 0}, {"p.a", 1, 0}, {"z.a", 1, 1}},
         1,
         1},
        {"an empty extension still joins the row before with sizes only",
         true,
         {{"p.a", same, u".a", 1}, {"x", same, u"", 2}, {"z.a", same, u".a", 3}},
         {{"p.a", 1, 0}, {"x", 1, 1}, {"z.a", 0, 0}},
         1,
         1},
        // The two listed as 4 GiB are compared; they hold 4 bytes, not what the
        // list says, so they are no copies.
        {"sizes differing by 4 GiB are not compared; 4 GiB is not empty",
         false,
         {{"a.bin", same, u".bin", 1, 4},
          {"b.bin", same, u".bin", 2, 4 + four_gib},
          {"c.dat", same, u".dat", 1, four_gib},
          {"d.dat", same, u".dat", 2, four_gib}},
         {{"a.bin", 0, 0}, {"b.bin", 0, 0}, {"c.dat", 0, 0}, {"d.dat", 0, 0}},
         0,
         1},
        // As /sys lists a page for files of a few bytes.
        {"equal files that read as another size than listed join no group",
         false,
         {{"a.txt", "ab", u".txt", 1, 4096},
          {"b.txt", "ab", u".txt", 2, 4096},
          {"c.txt", "ab", u".txt", 3, 2},
          {"d.txt", "ab", u".txt", 4, 2}},
         {{"a.txt", 0, 0}, {"b.txt", 0, 0}, {"c.txt", 1, 0}, {"d.txt", 1, 1}},
         1,
         2},
        {"a file that cannot be opened gets the note",
         false,
         {{"a.txt", std::nullopt, u".txt", 1, 4},
          {"b.txt", same, u".txt", 2},
          {"c.dat", same, u".dat", 1},
          {"d.dat", std::nullopt, u".dat", 2, 4}},
         // The note names the system's cause after its own text.
         {{"a.txt", 0, 0, u"读取错误! (文件不存在)"},
          {"b.txt", 0, 0},
          {"c.dat", 0, 0},
          {"d.dat", 0, 0, u"读取错误! (文件不存在)"}},
         0,
         0},
    };
}

TEST(Grouping, PassCases) {
    for (const auto& c : pass_cases()) {
        SCOPED_TRACE(c.name);
        neighbour_fixture f;
        f.w.cbx_sizecheckonly = c.size_only;
        f.add_rows(c.rows);
        cb_preprogress_clicked(f.w, f.h);
        f.expect_marks(c.marks);
        EXPECT_EQ(f.comparisons(), c.comparisons);
        EXPECT_EQ(f.w.dw_2.sortkeys(), c.size_only ? "#7 A, #5 A, #9 A" : "#6 A, #7 A, #5 A, #9 A");
        f.expect_closed_check(c.groups);
    }
}

TEST(Grouping, AnEmptyListEndsAtOnce) {
    neighbour_fixture f;
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_TRUE(f.h.messages.empty());
    EXPECT_EQ(f.h.progress_opens, 0);
    EXPECT_FALSE(f.w.ib_checked_repeat);
    EXPECT_TRUE(f.w.dw_2.redraw());
    EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
}

TEST(Grouping, ProgressLabelCountsRows) {
    neighbour_fixture f;
    f.add_file("a.txt", "same", u".txt", 1);
    f.add_file("b.txt", "same", u".txt", 2);
    f.add_file("c.txt", "other", u".txt", 3);
    cb_preprogress_clicked(f.w, f.h);
    const std::u16string p = f.tree.u16("b.txt");
    EXPECT_EQ(f.h.progress_texts.at(1), u"进度:2/3 比较: 1..." + p.substr(p.size() - 20));
}

TEST(Grouping, ASecondCheckClearsEveryMarkFirst) {
    neighbour_fixture f;
    f.add_file("a.txt", "same", u".txt", 1);
    f.add_file("b.txt", "same", u".txt", 2);
    f.add_file("c.dat", "more", u".dat", 1);
    f.add_file("d.dat", "more", u".dat", 2);
    cb_preprogress_clicked(f.w, f.h);
    ASSERT_EQ(f.column(icol_filegroup), (std::vector<std::int64_t>{1, 1, 2, 2}));  // .dat first
    (void)f.w.dw_2.setitem(1, icol_note, u"删除失败");
    f.tree.file("c.dat", "MORE");  // no longer a copy
    cb_repeat_clicked(f.w.dw_2);   // a filtered view is shown again in full
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(f.w.dw_2.rowcount(), 4);
    EXPECT_EQ(f.column(icol_filegroup), (std::vector<std::int64_t>{0, 0, 1, 1}));
    EXPECT_EQ(f.column(icol_dupsweeper), (std::vector<std::int64_t>{0, 0, 0, 1}));
    for (long r = 1; r <= 4; ++r) EXPECT_EQ(f.note(r), u"");
    EXPECT_EQ(f.h.messages.back().text, groups_text(1));
}

TEST(Grouping, ResetClearsEveryRowInOrder) {
    neighbour_fixture f;
    for (int i = 0; i < 3; ++i) {
        const long r = f.add_row(u"/x/" + to_u16(i), u".a", 1, at_minute(i));
        (void)f.w.dw_2.setitem(r, icol_filegroup, 5);
        (void)f.w.dw_2.setitem(r, icol_dupsweeper, 1);
        (void)f.w.dw_2.setitem(r, icol_note, u"C:\\盘不删除");
    }
    EXPECT_EQ(of_reset_repeat(f.w), 1);
    EXPECT_EQ(f.column(icol_filegroup), (std::vector<std::int64_t>{0, 0, 0}));
    EXPECT_EQ(f.column(icol_dupsweeper), (std::vector<std::int64_t>{0, 0, 0}));
    for (long r = 1; r <= 3; ++r) EXPECT_EQ(f.note(r), u"");
}

// Three pairs of copies. Yields: row 1, row 2 and the two cycles of its
// comparison, row 3 ...: Stop during the first comparison lets it finish. The
// closing message says it was stopped, with the groups found until then.
TEST(Grouping, StopKeepsWhatWasFoundAndTheNextCheckStartsClean) {
    const struct {
        long stop_at;
        std::vector<std::int64_t> groups;
        std::u16string text;
    } table[] = {
        {1, {0, 0, 0, 0, 0, 0}, stopped_no_groups},
        {3, {1, 1, 0, 0, 0, 0}, stopped_groups_text(1, 1)},
        {5, {1, 1, 0, 0, 0, 0}, stopped_groups_text(1, 1)},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.stop_at);
        neighbour_fixture f;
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
        EXPECT_EQ(f.h.messages[0].text, tc.text);
        EXPECT_FALSE(f.h.messages[0].progress_open);
        EXPECT_TRUE(f.w.ib_checked_repeat);
        EXPECT_EQ(f.h.progress_closes, 1);

        f.h.on_yield = nullptr;
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_EQ(f.column(icol_filegroup), (std::vector<std::int64_t>{1, 1, 2, 2, 3, 3}));
        EXPECT_EQ(f.column(icol_dupsweeper), (std::vector<std::int64_t>{0, 1, 0, 1, 0, 1}));
        // A check that ran to its end speaks as it always did.
        EXPECT_EQ(f.h.messages.back().text, groups_text(3));
    }
}

TEST(Grouping, YesShowsOnlyTheGroupsAfterTheCommandNoLeavesTheList) {
    for (const int answer : {1, 2}) {
        SCOPED_TRACE(answer);
        neighbour_fixture f;
        f.add_file("u.txt", "unique", u".txt", 1);
        f.add_file("b.txt", "copy", u".txt", 3);
        f.add_file("a.txt", "copy", u".txt", 2);
        f.add_file("z.bin", "copy", u".bin", 1);
        f.h.answers = {answer};
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));  // unlocked before the posted click
        EXPECT_EQ(f.w.dw_2.rowcount(), 4);
        EXPECT_EQ(f.h.posted.size(), answer == 1 ? 1u : 0u);
        f.h.run_posted();
        if (answer == 1) {
            ASSERT_EQ(f.w.dw_2.rowcount(), 2);
            EXPECT_EQ(f.path(1), f.tree.u16("a.txt"));
            EXPECT_EQ(f.path(2), f.tree.u16("b.txt"));
            EXPECT_EQ(f.w.dw_2.filtertext(), "filegroup > 0");
        } else {
            ASSERT_EQ(f.w.dw_2.rowcount(), 4);
            EXPECT_EQ(f.path(1), f.tree.u16("z.bin"));
            EXPECT_EQ(f.path(2), f.tree.u16("a.txt"));
            EXPECT_EQ(f.path(3), f.tree.u16("b.txt"));
            EXPECT_EQ(f.path(4), f.tree.u16("u.txt"));
        }
    }
}

// Records what the list is told to paint.
struct paint_log : grid_listener {
    std::vector<std::string> events;
    void setredraw(bool on) override { events.push_back(on ? "on" : "off"); }
    void scrolltorow(long row) override { events.push_back("scroll " + std::to_string(row)); }
};

TEST(Grouping, ALongListIsScrolledAndRepaintedEveryHundredRows) {
    neighbour_fixture f;
    for (int i = 0; i < 250; ++i)
        f.add_row(u"/nowhere/" + to_u16(i), u".txt", 0, at_minute(i % 60));
    paint_log log;
    f.w.dw_2.set_listener(&log);
    cb_preprogress_clicked(f.w, f.h);
    f.w.dw_2.set_listener(nullptr);
    EXPECT_EQ(log.events, (std::vector<std::string>{"off", "scroll 100", "on", "off", "scroll 200",
                                                    "on", "off", "on"}));
    EXPECT_EQ(f.w.dw_2.getrow(), 200);
    EXPECT_EQ(f.h.messages.at(0).text, no_groups);
}

// ---- Rows that name the same file ----

std::set<std::uint64_t> marked_inodes(const dedup_fixture& f) {
    std::set<std::uint64_t> out;
    for (const auto& p : marked_paths(f)) out.insert(plat::stat_file(p.c_str())->inode);
    return out;
}

// Scans the folder `times` times.
void scan_folder(dedup_fixture& f, const std::string& rel, int times) {
    scan_folders(f, std::vector<std::string>(static_cast<std::size_t>(times), rel));
}

TEST(Grouping, AHardLinkIsNotACopyOfItsFile) {
    scan_globals_guard guard;
    neighbour_fixture f;
    f.tree.file("d/a.txt", "content");
    fs::create_hard_link(f.tree.path("d/a.txt"), f.tree.path("d/b.txt"));
    scan_folder(f, "d", 1);
    ASSERT_EQ(f.w.dw_2.rowcount(), 2);
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_TRUE(marked_paths(f).empty());
    EXPECT_EQ(f.comparisons(), 0u);
    EXPECT_EQ(f.h.messages.at(0).text, no_groups);
}

TEST(Grouping, AFolderScannedTwiceHoldsNoCopies) {
    for (const bool size_only : {false, true}) {
        scan_globals_guard guard;
        neighbour_fixture f;
        // Unique contents, some sharing a size, some not.
        f.tree.file("d/a.txt", "aaaa");
        f.tree.file("d/b.txt", "bbbb");
        f.tree.file("d/c.txt", "cc");
        f.tree.file("d/e.bin", "eeee");
        f.tree.file("d/sub/f.txt", "ffffff");
        scan_folder(f, "d", 2);
        ASSERT_EQ(f.w.dw_2.rowcount(), 10);
        f.w.cbx_sizecheckonly = size_only;
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_TRUE(marked_paths(f).empty());
        EXPECT_EQ(f.h.messages.at(0).text, no_groups);
    }
}

TEST(Grouping, OfAPairScannedThreeTimesOnlyOneFileIsEverMarked) {
    for (const bool size_only : {false, true}) {
        scan_globals_guard guard;
        neighbour_fixture f;
        f.tree.file("d/one.txt", "copy");
        f.tree.file("d/two.txt", "copy");
        // Of another size: with the pair's size, a creation time between theirs (the
        // clock's millisecond) could sort it between them, and they would never meet.
        f.tree.file("d/other.txt", "other");
        scan_folder(f, "d", 3);
        ASSERT_EQ(f.w.dw_2.rowcount(), 9);
        f.w.cbx_sizecheckonly = size_only;
        cb_preprogress_clicked(f.w, f.h);
        const auto marked = marked_paths(f);
        ASSERT_EQ(marked.size(), 1u);
        EXPECT_TRUE(*marked.begin() == f.tree.u16("d/one.txt") ||
                    *marked.begin() == f.tree.u16("d/two.txt"));
    }
}

// Equal times and two folders listing the same two files in opposite orders:
// f1, f2, f2', f1'. The second pair must not mark f1 while f1 keeps group 1.
TEST(Grouping, AFileKeptAsAReferenceIsNeverMarkedElsewhere) {
    neighbour_fixture f;
    f.tree.file("x/f1.txt", "copy");
    f.tree.file("x/f2.txt", "copy");
    f.tree.dir("y");
    fs::create_hard_link(f.tree.path("x/f2.txt"), f.tree.path("y/l2.txt"));
    fs::create_hard_link(f.tree.path("x/f1.txt"), f.tree.path("y/l1.txt"));
    for (const char* rel : {"x/f1.txt", "x/f2.txt", "y/l2.txt", "y/l1.txt"})
        f.add_row(f.tree.u16(rel), u".txt", 4, at_minute(1));
    cb_preprogress_clicked(f.w, f.h);
    EXPECT_EQ(marked_inodes(f).size(), 1u);
    EXPECT_EQ(f.w.dw_2.getitemint(1, icol_dupsweeper), 0);
}

// Rows of one file in one run: f6, f6', f13, f13', f14 of one content. The second
// row of each file is passed over, so the chain goes f6, f13, f14.
TEST(Grouping, RowsOfOneFileArePassedOverInTheChain) {
    for (const bool size_only : {false, true}) {
        SCOPED_TRACE(size_only);
        neighbour_fixture f;
        f.w.cbx_sizecheckonly = size_only;
        for (const char* rel : {"f6.bin", "f13.bin", "f14.bin"}) f.tree.file(rel, "content");
        const char* rows[] = {"f6.bin", "f6.bin", "f13.bin", "f13.bin", "f14.bin"};
        for (int i = 0; i < 5; ++i) f.add_row(f.tree.u16(rows[i]), u".bin", 7, at_minute(i));
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_EQ(f.column(icol_filegroup), (std::vector<std::int64_t>{1, 0, 1, 0, 1}));
        EXPECT_EQ(f.column(icol_dupsweeper), (std::vector<std::int64_t>{0, 0, 1, 0, 1}));
        EXPECT_EQ(f.comparisons(), 2u);
        EXPECT_EQ(f.h.messages.at(0).text, groups_text(1));
    }
}

// One file that a later run reaches under another name (a hard link with another
// extension) is passed over there: it is in one group only.
TEST(Grouping, AFileInAGroupIsPassedOverInLaterRuns) {
    neighbour_fixture f;
    f.tree.file("a.bin", "copy");
    f.tree.file("b.bin", "copy");
    f.tree.file("c.txt", "copy");
    fs::create_hard_link(f.tree.path("b.bin"), f.tree.path("b.txt"));
    f.tree.file("d.txt", "copy");
    for (const char* rel : {"a.bin", "b.bin", "c.txt", "b.txt", "d.txt"})
        f.add_row(f.tree.u16(rel), fs::path(rel).extension().u16string(), 4,
                  at_minute(rel[0] - 'a'));
    cb_preprogress_clicked(f.w, f.h);
    auto at = [&](const char* rel) {
        const long r = f.row_of(rel);
        return std::pair{f.w.dw_2.getitemint(r, icol_filegroup).value_or(-1),
                         f.w.dw_2.getitemint(r, icol_dupsweeper).value_or(-1)};
    };
    EXPECT_EQ(at("a.bin"), (std::pair<std::int64_t, std::int64_t>{1, 0}));
    EXPECT_EQ(at("b.bin"), (std::pair<std::int64_t, std::int64_t>{1, 1}));
    EXPECT_EQ(at("c.txt"), (std::pair<std::int64_t, std::int64_t>{2, 0}));
    EXPECT_EQ(at("b.txt"), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(at("d.txt"), (std::pair<std::int64_t, std::int64_t>{2, 1}));
}

// Folders given twice or inside one another list files more than once; the groups
// and marks are those of the distinct files.
TEST(Grouping, FoldersListedTwiceOrNestedGiveTheGroupsOfDistinctFiles) {
    const struct {
        const char* name;
        std::vector<std::string> folders;
    } cases[] = {
        {"once", {"T"}},
        {"twice", {"T", "T"}},
        {"nested", {"T", "T/a"}},
        {"twice and nested", {"T", "T/a", "T"}},
        {"nested first", {"T/a", "T"}},
    };
    for (const bool size_only : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (size_only ? " (sizes only)" : ""));
            scan_globals_guard guard;
            neighbour_fixture f;
            f.tree.file("T/a/x.txt", "same1");
            f.tree.file("T/b/y.txt", "same1");
            f.tree.file("T/a/z.txt", "same1");
            f.tree.file("T/a/p.dat", "pair22");
            f.tree.file("T/q.dat", "pair22");
            f.tree.file("T/u.txt", "unique!!");
            f.tree.file("T/a/v.txt", "other1");
            scan_folders(f, c.folders);
            f.w.cbx_sizecheckonly = size_only;
            cb_preprogress_clicked(f.w, f.h);
            // With sizes only v.txt (the size of p and q) may sort between them.
            const std::set<std::uint64_t> marked = marked_inodes(f);
            if (!size_only) {
                EXPECT_EQ(f.h.messages.at(0).text, groups_text(2));
                EXPECT_EQ(marked.size(), 3u);
            }
            // No file is marked twice, none is a reference and a copy, and one
            // file of every group stays unmarked.
            std::size_t marked_rows = 0;
            std::set<std::uint64_t> refs;
            for (long r = 1; r <= f.w.dw_2.rowcount(); ++r) {
                const auto ino = plat::stat_file(f.path(r).c_str())->inode;
                if (f.w.dw_2.getitemint(r, icol_dupsweeper) == 1)
                    ++marked_rows;
                else if (f.w.dw_2.getitemint(r, icol_filegroup) > 0)
                    refs.insert(ino);
            }
            EXPECT_EQ(marked_rows, marked.size());
            for (const auto ino : refs) EXPECT_EQ(marked.count(ino), 0u);
        }
    }
}

#ifndef _WIN32
// One file seen through two mounts is one file: through a bind mount both names
// share device and inode, through an overlay only inode, size and time agree.
TEST(Grouping, OneFileThroughTwoMountsIsNoCopyOfItself) {
    const struct {
        const char* name;
        bool overlay;
    } cases[] = {{"bind mount", false}, {"overlay", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scan_globals_guard guard;
        neighbour_fixture f;
        f.tree.file("lower/only.bin", "the only copy");
        f.tree.file("lower/sub/other.bin", "another one");
        f.tree.dir("upper");
        f.tree.dir("work");
        f.tree.dir("view");
        const testing::scoped_mount m =
            c.overlay ? testing::scoped_mount::overlay(f.tree.path("lower"), f.tree.path("upper"),
                                                       f.tree.path("work"), f.tree.path("view"))
                      : testing::scoped_mount::bind(f.tree.path("lower"), f.tree.path("view"));
        if (!m.error().empty()) GTEST_SKIP() << m.error();
        scan_folders(f, {"view", "lower"});
        ASSERT_EQ(f.w.dw_2.rowcount(), 4);
        cb_preprogress_clicked(f.w, f.h);
        EXPECT_TRUE(marked_paths(f).empty());
        EXPECT_EQ(f.comparisons(), 0u);
        EXPECT_EQ(f.h.messages.at(0).text, no_groups);
    }
}
#endif

// a, b, c of one size; b is rewritten between the two comparisons. What was kept
// of b from the first pair must not stand for b in the second.
TEST(Grouping, AFileChangedBetweenTwoPairsIsReadAgain) {
    neighbour_fixture f;
    f.add_file("a.bin", "YYYY", u".bin", 1);
    f.add_file("b.bin", "YYYY", u".bin", 2);
    f.add_file("c.bin", "YYYY", u".bin", 3);
    bool changed = false;
    f.h.on_yield = [&](long long, scripted_host& h) {
        // Start text and the two cycles of the first pair: row 3 is next.
        if (changed || h.progress_texts.size() != 3) return;
        changed = true;
        std::fstream out(f.tree.path("b.bin"), std::ios::in | std::ios::out | std::ios::binary);
        out << "ZZZZ";
        out.close();
        f.tree.set_mtime("b.bin", 1'000'000'000);  // a clock that ticks, whatever the file system's
    };
    cb_preprogress_clicked(f.w, f.h);
    ASSERT_TRUE(changed);
    EXPECT_EQ(f.column(icol_filegroup), (std::vector<std::int64_t>{1, 1, 0}));
    EXPECT_EQ(f.column(icol_dupsweeper), (std::vector<std::int64_t>{0, 1, 0}));
}

// A file that compared equal and then fails on its next read is no copy: it
// leaves its group with the note, and a group left with one file is none. The
// fault strikes handles opened after the first pair's comparison has begun.
TEST(Grouping, AReadErrorTakesAFileOutOfItsGroup) {
    const struct {
        const char* name;
        int files;
        const char* faulty;
        std::vector<std::int64_t> groups, repeats;
        int closing_groups;
    } cases[] = {
        {"the group of two is no group", 3, "b.bin", {0, 0, 0}, {0, 0, 0}, 0},
        {"a group of three keeps two", 4, "c.bin", {1, 1, 0, 0}, {0, 1, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        neighbour_fixture f;
        // Nothing of the later file is kept for the next pair: it is read again.
        const scoped_tuning<std::uint64_t> keep_none(tuning::compare_keep_up_to, 0);
        const char* names[] = {"a.bin", "b.bin", "c.bin", "d.bin"};
        for (int i = 0; i < c.files; ++i) f.add_file(names[i], "same", u".bin", i + 1);
        // The pair before the faulty file's own pair is being compared.
        const std::u16string label = u"进度:" + to_u16(c.files - 1) + u"/";
        bool injected = false;
        f.h.on_yield = [&](long long, scripted_host& h) {
            if (injected || h.progress_texts.empty() ||
                h.progress_texts.back().rfind(label, 0) != 0)
                return;
            injected = true;
            plat::inject_read_fault(f.tree.u16(c.faulty), 0);
        };
        const check_result r = check_files(f.w, f.h);
        plat::inject_read_fault(u"", 0);
        ASSERT_TRUE(injected);
        EXPECT_EQ(f.column(icol_filegroup), c.groups);
        EXPECT_EQ(f.column(icol_dupsweeper), c.repeats);
        EXPECT_EQ(f.note(f.row_of(c.faulty)), u"读取错误!");
        EXPECT_EQ(r.groups, c.closing_groups);
        EXPECT_EQ(r.copies, c.closing_groups);
        EXPECT_EQ(r.unreadable, std::vector<std::u16string>{f.tree.u16(c.faulty)});
    }
}

// Empty files are grouped only when asked, per extension unless extensions are
// ignored, one row per file, numbered with the other groups in list order.
TEST(Grouping, EmptyFilesFormGroupsOnlyWhenAsked) {
    for (const bool complete : {false, true}) {
        for (const bool size_only : {false, true}) {
            SCOPED_TRACE(std::string(complete ? "complete" : "neighbours") +
                         (size_only ? ", extensions ignored" : ""));
            dedup_fixture f;
            f.w.cbx_complete = complete;
            f.w.cbx_sizecheckonly = size_only;
            f.add_file("e1.a", "", u".a", 1);
            f.add_file("x1.a", "xx", u".a", 2);
            f.add_file("x2.a", "xx", u".a", 3);
            f.add_file("e2.a", "", u".a", 4);
            f.add_file("e3.b", "", u".b", 5);
            // Listed empty, written to since: no longer an empty file.
            f.add_row(f.tree.u16("grew.a"), u".a", 0, at_minute(6));
            f.tree.file("grew.a", "now");
            fs::create_hard_link(f.tree.path("e1.a"), f.tree.path("link.a"));
            f.add_row(f.tree.u16("link.a"), u".a", 0, at_minute(7));

            check_result r = check_files(f.w, f.h);
            EXPECT_EQ(r.groups, 1);  // not asked: the pair of xx only
            f.w.group_empty = true;
            r = check_files(f.w, f.h);
            const auto at = [&](const char* rel) {
                const long row = f.row_of(rel);
                return std::pair(f.w.dw_2.getitemint(row, icol_filegroup).value_or(-1),
                                 f.w.dw_2.getitemint(row, icol_dupsweeper).value_or(-1));
            };
            // Sorted by extension and size (or size alone): the empty files first.
            using p = std::pair<std::int64_t, std::int64_t>;
            EXPECT_EQ(at("e1.a"), p(1, 0));
            EXPECT_EQ(at("e2.a"), p(1, 1));
            EXPECT_EQ(at("grew.a"), p(0, 0));
            EXPECT_EQ(at("link.a"), p(0, 0));
            if (size_only) {
                EXPECT_EQ(at("e3.b"), p(1, 1));
                EXPECT_EQ(at("x1.a"), p(2, 0));
                EXPECT_EQ(r.groups, 2);
                EXPECT_EQ(r.copies, 3);
            } else {
                EXPECT_EQ(at("x1.a"), p(2, 0));
                EXPECT_EQ(at("e3.b"), p(0, 0));  // alone in its extension
                EXPECT_EQ(r.groups, 2);
                EXPECT_EQ(r.copies, 2);
            }
            EXPECT_EQ(at("x2.a"), p(2, 1));
        }
    }
}

// A check that ran to its end ends its progress at every row of the list.
TEST(Grouping, ProgressEndsAtAllRows) {
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "neighbours");
        dedup_fixture f;
        f.w.cbx_complete = complete;
        for (int i = 0; i < 250; ++i)
            f.add_file("f" + std::to_string(i), i % 3 == 0 ? "" : std::to_string(i % 7), u".无",
                       i % 60);
        (void)check_files(f.w, f.h);
        ASSERT_FALSE(f.h.progress_records.empty());
        for (const auto& p : f.h.progress_records) EXPECT_LE(p.item, p.items);
        EXPECT_EQ(f.h.last_record.item, 250u);
        EXPECT_EQ(f.h.last_record.items, 250u);
    }
}

}  // namespace
}  // namespace ds
