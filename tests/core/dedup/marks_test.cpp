// The window's choices of what stays, from the scan to the deletion through a
// scripted host: a copy spared or marked again, several files of a group kept,
// reference folders, and one keep order for every group. What is on disk at the
// end is the test.
#include "dedup/marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "app/scan_folders.h"
#include "dedup/grouping.h"
#include "delete/delete_all.h"
#include "scan/scan_driver.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"
#include "view/views.h"

namespace ds {
namespace {

using testing::temp_tree;

// A tree scanned and checked, with its rows found by relative name.
struct checked_tree {
    temp_tree tree;
    main_state w;
    scripted_host h;

    void add_scan_folder(const char* rel, bool reference = false) {
        const long r = w.dw_1.insertrow(0);
        (void)w.dw_1.setitem(r, icol_diskarea, tree.u16(rel));
        if (reference) (void)set_reference_folder(w, r, true);
    }
    void scan_and_check() {
        (void)scan_files(w, h);
        h.answers = {2};  // the check's question: leave the list as it is
        cb_preprogress_clicked(w, h);
        cb_repeat_clicked(w.dw_2);
    }
    [[nodiscard]] long row(const char* rel) const {
        for (long r = 1; r <= w.dw_2.rowcount(); ++r)
            if (w.dw_2.itemview(r, icol_filepath) == tree.u16(rel)) return r;
        ADD_FAILURE() << "no row for " << rel;
        return 0;
    }
    [[nodiscard]] std::int64_t mark(const char* rel) const {
        return w.dw_2.getitemint(row(rel), icol_dupsweeper).value_or(-1);
    }
    // Both warnings answered Yes, then the summary.
    deletion_result delete_all() {
        h.answers = {1, 1};
        deletion_result r;
        delete_marked(w, h, r);
        return r;
    }
    [[nodiscard]] bool exists(const char* rel) const {
        return std::filesystem::exists(tree.path(rel));
    }
};

TEST(marks, ASparedCopyStaysAndTheLastKeptFileCannotBeMarked) {
    checked_tree t;
    for (const char* f : {"d/a.txt", "d/b.txt", "d/c.txt"}) t.tree.file(f, "same bytes");
    t.add_scan_folder("d");
    t.scan_and_check();
    const folder_list none({});
    ASSERT_EQ(t.mark("d/a.txt") + t.mark("d/b.txt") + t.mark("d/c.txt"), 2);
    const char* kept = t.mark("d/a.txt") == 0   ? "d/a.txt"
                       : t.mark("d/b.txt") == 0 ? "d/b.txt"
                                                : "d/c.txt";
    const char* spared = kept == std::string("d/a.txt") ? "d/b.txt" : "d/a.txt";
    // Unticked: spared; ticked again: a copy; the only kept file cannot be ticked.
    EXPECT_EQ(set_row_mark(t.w.dw_2, t.row(spared), false, none), mark_refusal::none);
    EXPECT_EQ(t.mark(spared), 0);
    EXPECT_EQ(set_row_mark(t.w.dw_2, t.row(spared), true, none), mark_refusal::none);
    EXPECT_EQ(t.mark(spared), 1);
    EXPECT_EQ(set_row_mark(t.w.dw_2, t.row(kept), true, none), mark_refusal::last_kept);
    EXPECT_EQ(t.mark(kept), 0);
    EXPECT_FALSE(refusal_text(mark_refusal::last_kept).empty());
    // With a spared copy beside it, the former kept file may become a copy.
    EXPECT_EQ(set_row_mark(t.w.dw_2, t.row(spared), false, none), mark_refusal::none);
    EXPECT_EQ(set_row_mark(t.w.dw_2, t.row(kept), true, none), mark_refusal::none);
    const deletion_result r = t.delete_all();
    EXPECT_EQ(r.deleted, 2);
    EXPECT_TRUE(t.exists(spared));
    EXPECT_FALSE(t.exists(kept));
    EXPECT_EQ(t.w.dw_2.rowcount(), 1);
}

TEST(marks, SeveralRowsOfAGroupAreKeptTogether) {
    checked_tree t;
    for (const char* f : {"d/1.bin", "d/2.bin", "d/3.bin", "d/4.bin"}) t.tree.file(f, "four");
    t.tree.file("d/x.bin", "x");
    t.add_scan_folder("d");
    t.scan_and_check();
    const folder_list none({});
    const long rows[] = {t.row("d/2.bin"), t.row("d/4.bin"), 0, 99};
    EXPECT_EQ(keep_rows(t.w.dw_2, rows, none), 1);
    EXPECT_EQ(t.mark("d/2.bin"), 0);
    EXPECT_EQ(t.mark("d/4.bin"), 0);
    EXPECT_EQ(t.mark("d/1.bin"), 1);
    EXPECT_EQ(t.mark("d/3.bin"), 1);
    EXPECT_EQ(keep_rows(t.w.dw_2, rows, none), 0);  // as it is already
    EXPECT_EQ(t.delete_all().deleted, 2);
    for (const char* f : {"d/2.bin", "d/4.bin", "d/x.bin"}) EXPECT_TRUE(t.exists(f)) << f;
    for (const char* f : {"d/1.bin", "d/3.bin"}) EXPECT_FALSE(t.exists(f)) << f;
}

// A reference folder's files are kept after the check, cannot be marked, and a
// group entirely inside reference folders keeps every file.
TEST(marks, ReferenceFoldersKeepTheirFilesWhateverTheCheckChose) {
    checked_tree t;
    t.tree.file("ref/photo.jpg", "photo");
    t.tree.file("ref/sub/photo-again.jpg", "photo");
    t.tree.file("work/photo.jpg", "photo");
    t.tree.file("work/photo (2).jpg", "photo");
    t.tree.file("ref/doc.txt", "doc");
    t.tree.file("old/doc.txt", "doc");
    t.tree.file("ref/both.dat", "both");
    t.tree.file("ref/sub/both.dat", "both");
    t.tree.file("work/plain.txt", "plain");
    t.tree.file("old/plain.txt", "plain");
    t.add_scan_folder("work");  // listed first: the check's choice lies here
    t.add_scan_folder("old");
    t.add_scan_folder("ref", true);
    t.scan_and_check();
    for (const char* f : {"ref/photo.jpg", "ref/sub/photo-again.jpg", "ref/doc.txt", "ref/both.dat",
                          "ref/sub/both.dat"})
        EXPECT_EQ(t.mark(f), 0) << f;
    for (const char* f : {"work/photo.jpg", "work/photo (2).jpg", "old/doc.txt"})
        EXPECT_EQ(t.mark(f), 1) << f;
    EXPECT_EQ(t.mark("work/plain.txt") + t.mark("old/plain.txt"), 1);  // no reference there
    const folder_list refs = reference_list(t.w);
    EXPECT_EQ(set_row_mark(t.w.dw_2, t.row("ref/doc.txt"), true, refs), mark_refusal::reference);
    // "设为保留文件" on a copy keeps it beside the reference files.
    const long one[] = {t.row("work/photo.jpg")};
    EXPECT_EQ(keep_rows(t.w.dw_2, one, refs), 1);
    EXPECT_EQ(t.mark("ref/photo.jpg"), 0);
    EXPECT_EQ(t.mark("work/photo (2).jpg"), 1);
    // Before a deletion the window keeps them whatever marks they were given,
    // and leaves the other marks alone.
    (void)t.w.dw_2.setitem(t.row("ref/doc.txt"), icol_dupsweeper, 1);
    (void)t.w.dw_2.setitem(t.row("old/doc.txt"), icol_dupsweeper, 0);
    EXPECT_EQ(apply_reference_folders(t.w.dw_2, refs, false), 1);
    EXPECT_EQ(t.mark("ref/doc.txt"), 0);
    EXPECT_EQ(t.mark("old/doc.txt"), 0);
    (void)t.w.dw_2.setitem(t.row("old/doc.txt"), icol_dupsweeper, 1);
    const deletion_result r = t.delete_all();
    EXPECT_EQ(r.deleted, 3);
    for (const char* f : {"ref/photo.jpg", "ref/sub/photo-again.jpg", "work/photo.jpg",
                          "ref/doc.txt", "ref/both.dat", "ref/sub/both.dat"})
        EXPECT_TRUE(t.exists(f)) << f;
    for (const char* f : {"work/photo (2).jpg", "old/doc.txt"}) EXPECT_FALSE(t.exists(f)) << f;
    EXPECT_NE(t.exists("work/plain.txt"), t.exists("old/plain.txt"));
}

// "按规则选择保留文件" for every group at once; the reference folders still
// keep theirs.
TEST(marks, OneOrderForEveryGroup) {
    checked_tree t;
    t.tree.file("b/long-name-1.txt", "one");
    t.tree.file("a/x1.txt", "one");
    t.tree.file("b/2.txt", "two");
    t.tree.file("a/longer-name-2.txt", "two");
    t.tree.set_mtime("b/long-name-1.txt", 1'600'000'000);
    t.tree.set_mtime("a/x1.txt", 1'500'000'000);
    t.tree.set_mtime("b/2.txt", 1'400'000'000);
    t.tree.set_mtime("a/longer-name-2.txt", 1'700'000'000);
    t.add_scan_folder("b");
    t.add_scan_folder("a");
    t.scan_and_check();
    const struct {
        const char* what;
        keep_order order;
        bool by_scan_folders;
        const char* kept_one;
        const char* kept_two;
    } cases[] = {
        {"shortest path", keep_order::shortest_path, false, "a/x1.txt", "b/2.txt"},
        {"longest path", keep_order::longest_path, false, "b/long-name-1.txt",
         "a/longer-name-2.txt"},
        {"scan folders in order", keep_order::first, true, "b/long-name-1.txt", "b/2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (void)choose_kept_by_rule(t.w, c.order, c.by_scan_folders);
        EXPECT_EQ(t.mark(c.kept_one), 0);
        EXPECT_EQ(t.mark(c.kept_two), 0);
        EXPECT_EQ(t.mark("b/long-name-1.txt") + t.mark("a/x1.txt"), 1);
        EXPECT_EQ(t.mark("b/2.txt") + t.mark("a/longer-name-2.txt"), 1);
    }
    EXPECT_EQ(choose_kept_by_rule(t.w, keep_order::first, true), 0);  // nothing to change
    // A reference folder wins over the order.
    ASSERT_TRUE(set_reference_folder(t.w, 2, true));
    EXPECT_EQ(choose_kept_by_rule(t.w, keep_order::first, true), 2);
    EXPECT_EQ(t.mark("a/x1.txt"), 0);
    EXPECT_EQ(t.mark("a/longer-name-2.txt"), 0);
    EXPECT_EQ(t.delete_all().deleted, 2);
    EXPECT_TRUE(t.exists("a/x1.txt"));
    EXPECT_TRUE(t.exists("a/longer-name-2.txt"));
    EXPECT_FALSE(t.exists("b/2.txt"));
}

}  // namespace
}  // namespace ds
