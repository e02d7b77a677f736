#include "delete/delete_all.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "delete/protection.h"
#include "delete_fixture.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;

const std::u16string warning_text =
    u"你将把所有重复的文件从磁盘上删除: "
    u"\n\n注意请只删除你的文件!!!"
    u"\n操作系统或其他程序的文件总是一定程度存在重复,如:"
    u"\n动态链接库,图片,压缩包等"
    u"\n某些文件虽然字节码完全一样,但因其各自解析后的意义不一样."
    u"\n字节码相同的文件不一定是意义上的重复文件,只是物理上是重复的"
    u"\n\n仔细甄别,千万不可以删错!!!"
    u"\n\n确定删除请点[yes],取消删除请点[no]";

TEST(DeleteAll, NoOnEitherWarningChangesNothing) {
    const struct {
        std::deque<int> answers;
        std::size_t boxes;
    } cases[] = {{{2}, 1}, {{1, 2}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boxes);
        delete_fixture f;
        f.add_file("x/other.txt", "other", 0, 0);
        f.add_file("a/ref.bin", "dup", 0, 1);
        f.add_file("b/copy.bin", "dup", 1, 1);
        const auto before = f.paths();
        f.h.answers = c.answers;
        cb_delall_clicked(f.w, f.h);

        ASSERT_EQ(f.h.messages.size(), c.boxes);
        const char16_t* titles[] = {u"警告1", u"警告2"};
        for (std::size_t i = 0; i < c.boxes; ++i) {
            EXPECT_EQ(f.h.messages[i].title, titles[i]);
            EXPECT_EQ(f.h.messages[i].text, warning_text);
            EXPECT_EQ(f.h.messages[i].icon, mb_icon::exclamation);
            EXPECT_EQ(f.h.messages[i].buttons, mb_buttons::yes_no);
            EXPECT_EQ(f.h.messages[i].def, mb_default::no);  // Enter keeps the files
        }
        EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
        EXPECT_EQ(f.h.progress_opens, 0);
        EXPECT_EQ(f.w.dw_2.filtertext(), "");
        EXPECT_EQ(f.paths(), before);
        EXPECT_TRUE(f.exists("b/copy.bin"));
        EXPECT_TRUE(f.w.dw_2.is_consistent());
    }
}

// Rows are appended out of order; the duplicate view puts each reference first.
// The position repeats after every removal and the total drops by one; Stop is
// not looked at.
TEST(DeleteAll, WalksTheShrinkingListRowByRow) {
    delete_fixture f;
    f.add_file("c/3.bin", "ccc", 1, 3, 3);
    f.add_file("c/2.bin", "ccc", 1, 3, 2);
    f.add_file("c/1.bin", "ccc", 1, 3, 1);
    f.add_file("c/0.bin", "ccc", 0, 3, 0);
    f.add_file("b/1.bin", "bb", 1, 2, 1);
    f.add_file("b/0.bin", "bb", 0, 2, 0);
    f.add_file("loose.bin", "loose", 0, 0);
    f.add_file("a/3.bin", "a", 1, 1, 3);
    f.add_file("a/2.bin", "a", 1, 1, 2);
    f.add_file("a/1.bin", "a", 1, 1, 1);
    f.add_file("a/0.bin", "a", 0, 1, 0);
    f.tree.set_readonly("c/3.bin");
    f.h.answers = {1, 1};
    f.h.on_yield = [](long long, scripted_host& h) { h.stop = true; };
    cb_delall_clicked(f.w, f.h);

    const std::vector<std::u16string> texts = {
        u"正在删除: 1/10", u"正在删除: 2/10", u"正在删除: 2/9", u"正在删除: 2/8", u"正在删除: 2/7",
        u"正在删除: 3/7",  u"正在删除: 3/6",  u"正在删除: 4/6", u"正在删除: 4/5", u"正在删除: 4/4"};
    EXPECT_EQ(f.h.progress_texts, texts);
    EXPECT_EQ(f.h.yields, 10);
    EXPECT_EQ(f.h.progress_opens, 1);
    EXPECT_EQ(f.h.progress_closes, 1);
    EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
    EXPECT_EQ(f.paths(),
              (std::vector<std::u16string>{f.tree.u16("a/0.bin"), f.tree.u16("b/0.bin"),
                                           f.tree.u16("c/0.bin"), f.tree.u16("c/3.bin")}));
    EXPECT_EQ(f.column(icol_note), (std::vector<std::u16string>{u"", u"", u"", u"删除失败"}));
    for (const char* kept : {"a/0.bin", "b/0.bin", "c/0.bin", "c/3.bin", "loose.bin"})
        EXPECT_TRUE(f.exists(kept)) << kept;
    for (const char* gone : {"a/1.bin", "a/2.bin", "a/3.bin", "b/1.bin", "c/1.bin", "c/2.bin"})
        EXPECT_FALSE(f.exists(gone)) << gone;
    // The list stays on the duplicate groups.
    EXPECT_EQ(f.w.dw_2.filtertext(), "filegroup > 0");
    EXPECT_TRUE(f.w.dw_2.is_consistent());
}

TEST(DeleteAll, FailuresAreNotedAndTheRunGoesOn) {
    delete_fixture f;
    f.add_file("ref.bin", "data", 0, 1, 0);
    f.add_row(f.tree.u16("missing.bin"), 4, 1, 1, 1);
    f.add_file("readonly.bin", "data", 1, 1, 2);
    f.add_file("plain.bin", "data", 1, 1, 3);
    f.add_file("dir/changed.bin", "data", 1, 1, 4);
    f.tree.set_readonly("readonly.bin");
    // Changed after the duplicate check.
    f.tree.file("dir/changed.bin", "data and more");
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);

    EXPECT_EQ(f.paths(), (std::vector<std::u16string>{
                             f.tree.u16("ref.bin"), f.tree.u16("missing.bin"),
                             f.tree.u16("readonly.bin"), f.tree.u16("dir/changed.bin")}));
    EXPECT_EQ(f.column(icol_note),
              (std::vector<std::u16string>{u"", u"删除失败", u"删除失败", u"删除失败"}));
    EXPECT_TRUE(f.exists("readonly.bin"));
    EXPECT_TRUE(f.exists("dir/changed.bin"));
    EXPECT_FALSE(f.exists("plain.bin"));

    // A second run tries the files that stayed once more.
    f.tree.set_readonly("readonly.bin", false);
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    EXPECT_FALSE(f.exists("readonly.bin"));
    EXPECT_EQ(f.row_of(f.tree.u16("readonly.bin")), 0);
}

// The check is made just before each file, not once at the start.
TEST(DeleteAll, FileChangedDuringTheRunStays) {
    delete_fixture f;
    f.add_file("a/0.bin", "aa", 0, 1, 0);
    f.add_file("a/1.bin", "aa", 1, 1, 1);
    f.add_file("b/0.bin", "bb", 0, 2, 0);
    f.add_file("b/1.bin", "bb", 1, 2, 1);
    f.h.answers = {1, 1};
    f.h.on_yield = [&f](long long n, scripted_host&) {
        if (n == 1) std::ofstream(f.tree.path("b/1.bin"), std::ios::app) << "grown";
    };
    ue_del_all(f.w, f.h);
    EXPECT_FALSE(f.exists("a/1.bin"));
    EXPECT_TRUE(f.exists("b/1.bin"));
    EXPECT_EQ(f.note(f.row_of(f.tree.u16("b/1.bin"))), u"删除失败");
}

// One file listed twice can make two groups whose references are each other's
// marked copies; the second deletion would remove the last copy.
TEST(DeleteAll, CrossedGroupsKeepOneCopy) {
    delete_fixture f;
    f.add_file("a.bin", "same", 0, 1, 0);
    f.add_file("b.bin", "same", 1, 1, 1);
    f.add_row(f.tree.u16("b.bin"), 4, 0, 2, 0);
    f.add_row(f.tree.u16("a.bin"), 4, 1, 2, 1);
    // And one file listed as its own duplicate.
    f.add_file("c.bin", "cc", 0, 3, 0);
    f.add_row(f.tree.u16("c.bin"), 2, 1, 3, 1);
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    EXPECT_NE(f.exists("a.bin"), f.exists("b.bin"));
    EXPECT_TRUE(f.exists("c.bin"));
    EXPECT_EQ(f.w.dw_2.rowcount(), 5);
    EXPECT_EQ(f.column(icol_note),
              (std::vector<std::u16string>{u"", u"", u"删除失败", u"", u"删除失败"}));
}

#ifndef _WIN32
// Files named like drive C paths in the working directory: without the rule
// they would be deleted like any other copy. (Windows: tests/core/win32.)
TEST(DeleteAll, DriveCAndSystemPathsStay) {
    delete_fixture f;
    testing::scoped_cwd cwd(f.tree.root());
    f.add_file("ref.bin", "data", 0, 1, 0);
    f.tree.file("c:\\lower.bin", "data");
    f.tree.file("C:\\Upper.bin", "data");
    f.add_row(u"c:\\lower.bin", 4, 1, 1, 1);
    f.add_row(u"C:\\Upper.bin", 4, 1, 1, 2);
    f.add_file("plain.bin", "data", 1, 1, 3);
    // Through a link into the system; the wrong size keeps the file should the area check fail.
    const fs::path doc = testing::system_doc_file();
    std::u16string sys_path;
    if (!doc.empty()) {
        f.tree.symlink("sys", doc.parent_path());
        sys_path = testing::u16_of(f.tree.path("sys") / doc.filename());
        f.add_row(sys_path, static_cast<std::int64_t>(fs::file_size(doc)) + 1, 1, 1, 4);
    }
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    EXPECT_TRUE(f.exists("c:\\lower.bin"));
    EXPECT_TRUE(f.exists("C:\\Upper.bin"));
    EXPECT_FALSE(f.exists("plain.bin"));
    EXPECT_EQ(f.note(f.row_of(u"c:\\lower.bin")), u"C:\\盘不删除");
    EXPECT_EQ(f.note(f.row_of(u"C:\\Upper.bin")), u"C:\\盘不删除");
    if (!doc.empty()) {
        EXPECT_EQ(f.note(f.row_of(sys_path)), u"C:\\盘不删除");
        EXPECT_TRUE(fs::is_regular_file(doc));
    }
}
#endif

// What delete_marked returns, filled in as it goes, and its progress: the copies
// and their bytes known before the first, settled one by one.
TEST(DeleteAll, DeleteMarkedSaysWhatWasDeletedAndWhatStayed) {
    delete_fixture f;
    f.add_file("a/0.bin", "aaa", 0, 1, 0);
    f.add_file("a/1.bin", "aaa", 1, 1, 1);
    f.add_file("a/2.bin", "aaa", 1, 1, 2);
    f.add_file("b/0.bin", "bb", 0, 2, 0);
    f.add_file("b/1.bin", "bb", 1, 2, 1);
    f.add_file("loose.bin", "loose", 0, 0);
    f.tree.set_readonly("a/2.bin");
    deletion_result d;
    // What stands in the result at each yield is what was done before it.
    std::vector<long> settled_at_yield;
    f.h.on_yield = [&](long long, scripted_host&) {
        settled_at_yield.push_back(d.deleted + static_cast<long>(d.stayed.size()));
    };
    delete_marked(f.w, f.h, d);

    EXPECT_TRUE(f.h.messages.empty());    // the warnings are ue_del_all's
    EXPECT_TRUE(f.h.lock_calls.empty());  // and the locking the button's
    EXPECT_EQ(d.marked, 3);
    EXPECT_EQ(d.deleted, 2);
    EXPECT_EQ(d.bytes_freed, 3u + 2u);
    EXPECT_FALSE(d.stopped);
    ASSERT_EQ(d.stayed.size(), 1u);
    EXPECT_EQ(d.stayed[0].path, f.tree.u16("a/2.bin"));
    EXPECT_EQ(d.stayed[0].size, 3u);
    EXPECT_EQ(d.stayed[0].result.outcome, delete_outcome::failed);
    EXPECT_EQ(d.stayed[0].note, u"删除失败");
    EXPECT_EQ(f.note(f.row_of(f.tree.u16("a/2.bin"))), u"删除失败");
    // Rows on show: a/0 a/1 a/2 b/0 b/1; the deleted rows leave, so five yields.
    EXPECT_EQ(settled_at_yield, (std::vector<long>{0, 0, 1, 2, 2}));

    struct seen {
        std::uint64_t item, bytes_done, found;
        bool operator==(const seen&) const = default;
    };
    std::vector<seen> records;
    for (const work_progress& p : f.h.progress_records) {
        EXPECT_EQ(p.phase, work_phase::deletion);
        EXPECT_EQ(p.items, 3u);
        EXPECT_EQ(p.bytes_total, 3u + 3u + 2u);
        records.push_back({p.item, p.bytes_done, p.found});
    }
    EXPECT_EQ(records, (std::vector<seen>{{0, 0, 0}, {1, 0, 0}, {2, 3, 1}, {3, 6, 1}, {3, 8, 2}}));
}

TEST(DeleteAll, NothingToShowOpensNoProgress) {
    delete_fixture f;
    f.add_file("a.bin", "a", 0, 0);
    f.add_file("b.bin", "a", 0, 0);
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    EXPECT_EQ(f.h.messages.size(), 2u);
    EXPECT_EQ(f.h.progress_opens, 0);
    EXPECT_TRUE(f.h.progress_records.empty());
    EXPECT_EQ(f.w.dw_2.rowcount(), 0);
    EXPECT_TRUE(f.exists("a.bin"));
    EXPECT_TRUE(f.exists("b.bin"));
}

}  // namespace
}  // namespace ds
