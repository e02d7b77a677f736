#include "delete/delete_all.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "delete/protection.h"
#include "delete/protocol.h"
#include "delete/stay_reasons.h"
#include "delete_fixture.h"
#ifndef _WIN32
#include <unistd.h>

#include "support/scoped_mount.h"
#endif
#include "view/views.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;

const std::u16string warning_tail =
    u"\n\n注意请只删除你的文件!!!"
    u"\n操作系统或其他程序的文件总是一定程度存在重复,如:"
    u"\n动态链接库,图片,压缩包等"
    u"\n某些文件虽然字节码完全一样,但因其各自解析后的意义不一样."
    u"\n字节码相同的文件不一定是意义上的重复文件,只是物理上是重复的"
    u"\n\n仔细甄别,千万不可以删错!!!"
    u"\n\n确定删除请点[yes],取消删除请点[no]";

// The warning with the line of its marked copies: "3 字节", "2.0 KB (2,048 字节)" ...
std::u16string warning_text(long files, std::u16string_view size) {
    return u"你将把所有重复的文件从磁盘上删除: \n要删除的重复文件: " + to_u16(files) + u"个, 共 " +
           std::u16string(size) + std::u16string(warning_tail);
}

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
            EXPECT_EQ(f.h.messages[i].text, warning_text(1, u"3 字节"));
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
// The progress counts the copies to act on, whatever rows go meanwhile.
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
    cb_delall_clicked(f.w, f.h);

    const std::vector<std::u16string> texts = {u"正在删除: 1/7", u"正在删除: 2/7", u"正在删除: 3/7",
                                               u"正在删除: 4/7", u"正在删除: 5/7", u"正在删除: 6/7",
                                               u"正在删除: 7/7"};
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
    // The summary tells the read-only copy from the one that changed since the
    // check and both from the one that is gone, then names the action and the
    // log of the run.
    const std::u16string said =
        u"删除完毕!\n已删除: 1个文件, 释放空间 4 字节\n未删除: 2个文件\n    删除失败: 1个"
        u"\n    排重后文件已改变: 1个\n已不存在: 1个文件(排重后已被删除)"
        u"\n\n未删除的文件留在列表中, 原因见其\"提示\"列。"
        u"\n\n处理方式: 删除\n";
    EXPECT_EQ(f.h.messages.back().text.substr(0, said.size()), said);
    EXPECT_NE(f.h.messages.back().text.find(u"\n操作记录: "), std::u16string::npos);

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
    // The dry run tells the same note before anything is done.
    for (const planned_copy& c : plan_deletion(f.w, f.h).copies) {
        if (c.path == f.tree.u16("plain.bin")) continue;
        EXPECT_EQ(c.reason, delete_reason::protected_area) << to_utf8(c.path);
        EXPECT_EQ(c.note, u"C:\\盘不删除") << to_utf8(c.path);
    }
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    // The warnings count what may go and name what stays for where it lies.
    ASSERT_GE(f.h.messages.size(), 2u);
    EXPECT_NE(
        f.h.messages[0].text.find(u"\n要删除的重复文件: " + to_u16(doc.empty() ? 1 : 2) + u"个"),
        std::u16string::npos);
    EXPECT_NE(f.h.messages[0].text.find(u"\nC:\\盘不删除: 2个\n"), std::u16string::npos);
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

// Stop (the progress window's, or the window closing) ends the run after the
// copy being dealt with: that copy is deleted with its proof or keeps its name,
// the rows not reached keep their marks, and the summary says it stopped.
TEST(DeleteAll, StopEndsTheRunAfterTheCopyBeingDealtWith) {
    const struct {
        const char* what;
        bool during_large;  // Stop between two blocks of the large copy's comparison
    } table[] = {{"between two copies", false}, {"while a large copy is compared", true}};
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        delete_fixture f;
        constexpr std::size_t large = 3 * compare_block_size + 5;
        f.tree.pattern_file("big/0.bin", large);
        f.tree.pattern_file("big/1.bin", large);
        f.add_row(f.tree.u16("big/0.bin"), large, 0, 1, 0);
        f.add_row(f.tree.u16("big/1.bin"), large, 1, 1, 1);
        f.add_file("a/0.bin", "aaa", 0, 2, 0);
        f.add_file("a/1.bin", "aaa", 1, 2, 1);
        f.add_file("a/2.bin", "aaa", 1, 2, 2);
        f.add_file("b/0.bin", "bb", 0, 3, 0);
        f.add_file("b/1.bin", "bb", 1, 3, 1);
        // The first copy visited (the first progress text) is big/1.bin; its first
        // block is read before any yield.
        delete_step_hook = [&](delete_step step, std::u16string_view) {
            if (step == delete_step::moved_aside && !tc.during_large) f.h.stop = true;
        };
        long long yields_in_large = 0;
        f.h.on_yield = [&](long long, scripted_host& h) {
            if (tc.during_large && f.h.progress_texts.size() == 1 && ++yields_in_large == 1)
                h.stop = true;
        };
        f.h.answers = {1, 1};
        ue_del_all(f.w, f.h);
        delete_step_hook = nullptr;

        // Nothing of the copy being dealt with is lost or hidden.
        EXPECT_TRUE(f.exists("big/0.bin"));
        std::size_t aside = 0;
        for (const auto& e : fs::directory_iterator(f.tree.path("big")))
            if (e.path().filename().string().rfind(".dupsweeper-", 0) == 0) ++aside;
        EXPECT_EQ(aside, 0u);
        const bool big_gone = !f.exists("big/1.bin");
        // The rows not reached keep their files and marks.
        for (const char* kept : {"a/1.bin", "a/2.bin", "b/1.bin"}) {
            EXPECT_TRUE(f.exists(kept)) << kept;
            const long row = f.row_of(f.tree.u16(kept));
            ASSERT_GT(row, 0) << kept;
            EXPECT_EQ(f.w.dw_2.getitemint(row, icol_dupsweeper), 1) << kept;
            EXPECT_EQ(f.note(row), u"") << kept;
        }
        EXPECT_EQ(f.h.progress_closes, 1);
        ASSERT_EQ(f.h.messages.size(), 3u);
        const std::u16string summary = f.h.messages[2].text;
        EXPECT_TRUE(summary.starts_with(u"删除已停止!\n已删除: " +
                                        std::u16string(big_gone ? u"1" : u"0") + u"个文件"))
            << to_utf8(summary);
        // A copy whose comparison was stopped has its name back: not reached either.
        const std::u16string not_reached = big_gone ? u"3" : u"4";
        EXPECT_NE(summary.find(u"未处理: " + not_reached + u"个文件(停止时尚未处理, 仍标记为重复)"),
                  std::u16string::npos)
            << to_utf8(summary);
        EXPECT_FALSE(f.h.messages[2].progress_open);
    }
}

// The summary after a run, from what the run did.
TEST(DeleteAll, TheSummarySaysWhatWasDeletedWhatStayedAndWhy) {
    const auto stayed = [](delete_outcome o, std::u16string moved = {},
                           delete_reason why = delete_reason::none) {
        return stayed_copy{u"/d/c.bin", 1, delete_result{o, std::move(moved), why}, u""};
    };
    const struct {
        const char* what;
        deletion_result r;
        std::u16string text;
    } table[] = {
        {"nothing marked",
         {0, 0, 0, {}, false},
         u"删除完毕!\n没有标记为重复的文件, 没有删除任何文件。"},
        {"all deleted",
         {3, 3, 3 * 1048576, {}, false},
         u"删除完毕!\n已删除: 3个文件, 释放空间 3.0 MB (3,145,728 字节)"},
        {"some stayed",
         {6,
          1,
          100,
          {stayed(delete_outcome::protected_area), stayed(delete_outcome::protected_area),
           stayed(delete_outcome::failed, {}, delete_reason::not_deletable),
           stayed(delete_outcome::failed, {}, delete_reason::gone_or_resized),
           stayed(delete_outcome::failed, {}, delete_reason::differs)},
          false},
         u"删除完毕!\n已删除: 1个文件, 释放空间 100 字节\n未删除: 5个文件\n    C:\\盘不删除: 2个"
         u"\n    删除失败: 1个\n    排重后文件已改变: 2个\n\n未删除的文件留在列表中, "
         u"原因见其\"提示\"列。"},
        {"stopped",
         {5, 2, 2048, {}, true},
         u"删除已停止!\n已删除: 2个文件, 释放空间 2.0 KB (2,048 字节)"
         u"\n未处理: 3个文件(停止时尚未处理, 仍标记为重复)"},
        {"some already gone, some not reached",
         [&] {
             deletion_result r{
                 6, 1, 100, {stayed(delete_outcome::failed, {}, delete_reason::differs)}, true};
             r.gone.assign(2, stayed(delete_outcome::failed, {}, delete_reason::already_gone));
             return r;
         }(),
         u"删除已停止!\n已删除: 1个文件, 释放空间 100 字节\n未删除: 1个文件"
         u"\n    排重后文件已改变: 1个\n已不存在: 2个文件(排重后已被删除)"
         u"\n未处理: 2个文件(停止时尚未处理, 仍标记为重复)"
         u"\n\n未删除的文件留在列表中, 原因见其\"提示\"列。"},
        {"left under another name",
         {1, 0, 0, {stayed(delete_outcome::failed_moved, u"/d/.dupsweeper-00ff")}, false},
         u"删除完毕!\n已删除: 0个文件, 释放空间 0 字节\n未删除: 1个文件\n    删除失败: 1个"
         u"\n\n以下文件未能恢复原名:\n/d/c.bin → /d/.dupsweeper-00ff"
         u"\n\n未删除的文件留在列表中, 原因见其\"提示\"列。"},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        EXPECT_EQ(deletion_summary_text(tc.r), tc.text);
    }
}

// The warnings count the marked copies of both views, before anything changes.
TEST(DeleteAll, TheWarningsCountTheMarkedCopiesAndTheirSize) {
    delete_fixture f;
    f.add_file("x/other.txt", "other", 0, 0);
    f.add_file("a/ref.bin", std::string(1024, 'a'), 0, 1);
    f.add_file("b/copy.bin", std::string(1024, 'a'), 1, 1);
    f.add_file("c/copy.bin", std::string(1024, 'a'), 1, 1);
    f.add_row(u"/unchecked", 7, 1, 0);  // a mark without a group is no copy
    for (const bool duplicates_on_show : {false, true}) {
        SCOPED_TRACE(duplicates_on_show);
        if (duplicates_on_show) cb_repeat_clicked(f.w.dw_2);
        const std::string filter = f.w.dw_2.filtertext();
        f.h = scripted_host{};
        f.h.answers = {1, 2};
        ue_del_all(f.w, f.h);
        ASSERT_EQ(f.h.messages.size(), 2u);
        for (const auto& m : f.h.messages)
            EXPECT_EQ(m.text, warning_text(2, u"2.0 KB (2,048 字节)"));
        EXPECT_EQ(f.w.dw_2.filtertext(), filter);
        EXPECT_TRUE(f.exists("b/copy.bin"));
    }
}

TEST(DeleteAll, NothingToShowOpensNoProgress) {
    delete_fixture f;
    f.add_file("a.bin", "a", 0, 0);
    f.add_file("b.bin", "a", 0, 0);
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    ASSERT_EQ(f.h.messages.size(), 3u);
    EXPECT_EQ(f.h.messages[0].text, warning_text(0, u"0 字节"));
    EXPECT_EQ(f.h.messages[2].text, u"删除完毕!\n没有标记为重复的文件, 没有删除任何文件。");
    EXPECT_EQ(f.h.progress_opens, 0);
    EXPECT_TRUE(f.h.progress_records.empty());
    EXPECT_EQ(f.w.dw_2.rowcount(), 0);
    EXPECT_TRUE(f.exists("a.bin"));
    EXPECT_TRUE(f.exists("b.bin"));
}

// Copies that another program deleted first (a second deletion running at the
// same time) are neither deleted here nor left on disk: counted apart, with the
// note any copy that was not deleted gets.
TEST(DeleteAll, CopiesAlreadyGoneAreCountedApartFromThoseThatStayed) {
    delete_fixture f;
    f.add_file("a/0.bin", "aaa", 0, 1, 0);
    f.add_file("a/1.bin", "aaa", 1, 1, 1);
    f.add_file("a/2.bin", "aaa", 1, 1, 2);
    f.add_file("a/3.bin", "aaa", 1, 1, 3);
    f.add_file("b/0.bin", "bb", 0, 2, 0);
    f.add_file("b/sub/1.bin", "bb", 1, 2, 1);
    fs::remove(f.tree.path("a/1.bin"));
    fs::remove_all(f.tree.path("b/sub"));  // its folder went too
    f.tree.set_readonly("a/3.bin");
    deletion_result d;
    delete_marked(f.w, f.h, d);
    EXPECT_EQ(d.marked, 4);
    EXPECT_EQ(d.deleted, 1);
    EXPECT_FALSE(f.exists("a/2.bin"));
    ASSERT_EQ(d.stayed.size(), 1u);
    EXPECT_EQ(d.stayed[0].path, f.tree.u16("a/3.bin"));
    ASSERT_EQ(d.gone.size(), 2u);
    EXPECT_EQ(d.gone[0].path, f.tree.u16("a/1.bin"));
    EXPECT_EQ(d.gone[1].path, f.tree.u16("b/sub/1.bin"));
    for (const auto& g : d.gone) {
        EXPECT_EQ(g.result.reason, delete_reason::already_gone);
        EXPECT_EQ(f.note(f.row_of(g.path)), u"删除失败");
    }
}

// The dry run judges every marked copy as the deletion would before its proof,
// and changes nothing: no file, mark or note.
TEST(DeleteAll, ThePlanSaysWhatTheDeletionWouldDoAndChangesNothing) {
    delete_fixture f;
    f.add_file("a/0.bin", "aaa", 0, 1, 0);
    f.add_file("a/1.bin", "aaa", 1, 1, 1);
    f.add_file("a/2.bin", "aaa", 1, 1, 2);
    f.add_file("a/3.bin", "aaa", 1, 1, 3);
    f.add_file("b/0.bin", "bb", 0, 2, 0);
    f.add_file("b/1.bin", "bb", 1, 2, 1);
    f.add_file("loose.bin", "loose", 0, 0);
    fs::remove(f.tree.path("a/1.bin"));
    f.tree.set_readonly("a/3.bin");
    fs::remove(f.tree.path("b/0.bin"));  // b/1.bin has no reference left
    const deletion_plan plan = plan_deletion(f.w, f.h);
    EXPECT_FALSE(plan.stopped);
    ASSERT_EQ(plan.copies.size(), 4u);
    const struct {
        const char* rel;
        delete_reason reason;
        const char* reference;
    } want[] = {{"a/1.bin", delete_reason::already_gone, ""},
                {"a/2.bin", delete_reason::none, "a/0.bin"},
                {"a/3.bin", delete_reason::not_deletable, ""},
                {"b/1.bin", delete_reason::no_reference, ""}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(want[i].rel);
        EXPECT_EQ(plan.copies[i].path, f.tree.u16(want[i].rel));
        EXPECT_EQ(plan.copies[i].reason, want[i].reason);
        EXPECT_EQ(plan.copies[i].reference,
                  *want[i].reference ? f.tree.u16(want[i].reference) : u"");
    }
    EXPECT_EQ(plan.copies[1].size, 3u);
    for (const char* rel : {"a/0.bin", "a/2.bin", "a/3.bin", "b/1.bin", "loose.bin"})
        EXPECT_TRUE(f.exists(rel)) << rel;
    EXPECT_EQ(f.w.dw_2.rowcount(), 6);  // the duplicate groups on show, every row kept
    for (long r = 1; r <= 6; ++r)
        EXPECT_EQ(f.w.dw_2.getitemint(r, icol_dupsweeper), r == 1 || r == 5 ? 0 : 1);
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r) EXPECT_EQ(f.note(r), u"");
    EXPECT_EQ(f.h.progress_opens, 1);
    EXPECT_EQ(f.h.progress_closes, 1);
    EXPECT_EQ(f.h.last_record.item, 4u);
    EXPECT_EQ(f.h.last_record.found, 1u);

    // What the dry run told is what the deletion then does, notes included,
    // and every reason it gives is one the table says it can know.
    deletion_result d;
    delete_marked(f.w, f.h, d);
    EXPECT_EQ(d.deleted, 1);
    std::vector<stayed_copy> visited = d.gone;
    visited.insert(visited.end(), d.stayed.begin(), d.stayed.end());
    for (const planned_copy& c : plan.copies) {
        SCOPED_TRACE(to_utf8(c.path));
        if (c.reason == delete_reason::none) {
            EXPECT_TRUE(c.note.empty());
            continue;
        }
        EXPECT_TRUE(stay_row_of(c.reason).before_proof);
        const auto it = std::find_if(visited.begin(), visited.end(),
                                     [&](const stayed_copy& s) { return s.path == c.path; });
        ASSERT_NE(it, visited.end());
        EXPECT_EQ(it->result.reason, c.reason);
        EXPECT_EQ(it->note, c.note);
        EXPECT_EQ(c.note, u"删除失败");
    }
}

#ifndef _WIN32
// Another action than the deletion: what the dry run knows comes before the
// warnings. A hard link to a kept file of other permissions is refused for
// every copy: one message, no question, nothing done; for one copy of two, the
// warnings count it and the other is linked.
TEST(DeleteAll, WhatTheFileSystemsCannotDoIsToldBeforeTheWarnings) {
    delete_fixture f;
    f.add_file("a/kept.bin", "same bytes", 0, 1, 0);
    f.add_file("b/copy.bin", "same bytes", 1, 1, 1);
    fs::permissions(f.tree.path("b/copy.bin"), fs::perms::owner_read | fs::perms::owner_write);
    f.w.action = copy_action::hardlink;
    cb_delall_clicked(f.w, f.h);
    ASSERT_EQ(f.h.messages.size(), 1u);
    EXPECT_EQ(f.h.messages[0].buttons, mb_buttons::ok);
    EXPECT_TRUE(
        f.h.messages[0].text.starts_with(u"无法替换为硬链接: 标记的重复文件都不能替换为硬链接, "
                                         u"没有处理任何文件。\n    硬链接失败: "))
        << to_utf8(f.h.messages[0].text);
    EXPECT_EQ(f.w.dw_2.filtertext(), "");  // no view shown, nothing changed
    EXPECT_TRUE(f.exists("b/copy.bin"));
    EXPECT_EQ(f.w.dw_2.getitemint(f.row_of(f.tree.u16("b/copy.bin")), icol_dupsweeper), 1);

    f.add_file("c/copy.bin", "same bytes", 1, 1, 2);
    f.h = scripted_host{};
    f.h.answers = {1, 1};
    cb_delall_clicked(f.w, f.h);
    ASSERT_EQ(f.h.messages.size(), 3u);
    EXPECT_NE(
        f.h.messages[0].text.find(u"\n要处理的重复文件: 2个, 共 20 字节\n其中 1 个重复文件不能"
                                  u"替换为硬链接, 将保留:\n    硬链接失败: "),
        std::u16string::npos)
        << to_utf8(f.h.messages[0].text);
    EXPECT_EQ(f.h.messages[1].text, f.h.messages[0].text);
    EXPECT_TRUE(f.exists("b/copy.bin"));
    EXPECT_TRUE(fs::equivalent(f.tree.path("c/copy.bin"), f.tree.path("a/kept.bin")));
    // The plain deletion asks at once, as specified.
    f.w.action = copy_action::remove;
    f.h = scripted_host{};
    cb_delall_clicked(f.w, f.h);
    ASSERT_EQ(f.h.messages.size(), 1u);
    EXPECT_EQ(f.h.messages[0].title, u"警告1");
    EXPECT_EQ(f.h.progress_opens, 0);
}
#endif

// The issue of the trial: shared extents asked of a file system that cannot
// share them (tmpfs here, as ext4; every Windows volume) are refused before the
// warnings, with the reason, and nothing is done.
TEST(DeleteAll, SharedExtentsWhereTheFileSystemCannotAreRefusedBeforeTheWarnings) {
    delete_fixture f;
    std::string at;
#ifndef _WIN32
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    f.tree.dir("mnt");
    auto m = testing::scoped_mount::tmpfs(f.tree.path("mnt"));
    if (!m.error().empty()) GTEST_SKIP() << m.error();
    at = "mnt/";
#endif
    f.add_file(at + "a/kept.bin", "same bytes", 0, 1, 0);
    f.add_file(at + "b/one.bin", "same bytes", 1, 1, 1);
    f.add_file(at + "b/two.bin", "same bytes", 1, 1, 2);
    f.w.action = copy_action::reflink;
    cb_delall_clicked(f.w, f.h);
    ASSERT_EQ(f.h.messages.size(), 1u);
    const std::u16string& text = f.h.messages[0].text;
    EXPECT_TRUE(text.starts_with(u"无法共享数据块: ")) << to_utf8(text);
    EXPECT_NE(text.find(u": 2个"), std::u16string::npos) << to_utf8(text);
    EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
    for (const char* rel : {"b/one.bin", "b/two.bin"}) EXPECT_TRUE(f.exists(at + rel)) << rel;
}

#ifndef _WIN32
// Where no writer can be held off (an overlay here, as FUSE or a network
// drive), the window says the true reason and that the trash would take the
// copies: after a deletion, or before any question for another action; and
// the trash there does.
TEST(DeleteAll, WhereNoWriterCanBeHeldOffTheTrashIsOffered) {
    if (!testing::mounts_are_private) GTEST_SKIP() << testing::enter_private_mount_namespace();
    const struct {
        copy_action action;
        std::size_t messages;  // warnings answered Yes, then the summary; or one message
        bool trashed;
    } cases[] = {{copy_action::remove, 3, false},
                 {copy_action::hardlink, 1, false},
                 {copy_action::trash, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(word_of(c.action)));
        delete_fixture f;
        f.tree.file("lower/a/ref.bin", "stacked bytes");
        f.tree.file("lower/b/copy.bin", "stacked bytes");
        f.tree.set_mtime("lower/a/ref.bin", 1'500'000'000);
        for (const char* d : {"upper", "work", "view", "data"}) f.tree.dir(d);
        auto m = testing::scoped_mount::overlay(f.tree.path("lower"), f.tree.path("upper"),
                                                f.tree.path("work"), f.tree.path("view"));
        if (!m.error().empty()) GTEST_SKIP() << m.error();
        testing::scoped_env trash("XDG_DATA_HOME", f.tree.path("view/data").c_str());
        f.add_row(f.tree.u16("view/a/ref.bin"), 13, 0, 1);
        f.add_row(f.tree.u16("view/b/copy.bin"), 13, 1, 1);
        f.w.action = c.action;
        f.h.answers = {1, 1};
        cb_delall_clicked(f.w, f.h);
        ASSERT_EQ(f.h.messages.size(), c.messages);
        const std::u16string& said = f.h.messages.back().text;
        if (c.trashed) {
            EXPECT_NE(said.find(u"在 FUSE/网络文件系统上"), std::u16string::npos) << to_utf8(said);
            EXPECT_EQ(said.find(trash_hint), std::u16string::npos);
            EXPECT_FALSE(f.exists("view/b/copy.bin"));
        } else {
            EXPECT_NE(said.find(u"无法阻止其他程序写入 (FUSE/网络文件系统)"), std::u16string::npos)
                << to_utf8(said);
            EXPECT_NE(said.find(trash_hint), std::u16string::npos) << to_utf8(said);
            EXPECT_TRUE(f.exists("view/b/copy.bin"));
        }
        EXPECT_TRUE(f.exists("lower/b/copy.bin"));
    }
}
#endif

}  // namespace
}  // namespace ds
