/*
 * Runs the deletion of a single listed file against real files in a temporary tree and a scripted
 * host, checking the disk, the rows and the messages together. Click tests go through
 * b_delfile_clicked, which may ask first, while the table-driven test near the end calls
 * delete_row directly and expects no message. A successful deletion changes both the tree and the
 * row numbers, so every case builds a new fixture. Answers must be put in the host before the
 * click that consumes them: 1 stands for Yes and 2 for No.
 */
#include "delete/delete_one.h"

#include <gtest/gtest.h>

#include <optional>

#include "delete_fixture.h"

namespace ds {
namespace {

using testing::delete_fixture;

// Builds the whole expected question, which is compared as one string, so a change to any
// character of the wording or its line breaks fails the test. Only the path varies.
std::u16string warning_for(std::u16string_view path) {
    return u"你将把该行的文件从磁盘上删除: \n" + std::u16string(path) +
           u"\n\n注意请只删除你的文件!!!"
           u"\n操作系统或其他程序的文件总是一定程度存在重复,如:"
           u"\n动态链接库,图片,压缩包等"
           u"\n某些文件虽然字节码完全一样,但因其各自解析后的意义不一样."
           u"\n字节码相同的文件不一定是意义上的重复文件,只是物理上是重复的"
           u"\n\n仔细甄别,千万不可以删错!!!"
           u"\n\n确定删除请点[yes],取消删除请点[no]";
}

// The list before the check (every mark 0) and a checked group of three.
struct one_fixture : delete_fixture {
    // The order of these calls fixes the row numbers used throughout: 1 is the reference, 2 and 3
    // its copies, 4 the file in no group. Inserting a file earlier would shift them all.
    one_fixture() {
        add_file("ref.bin", "data", 0, 1, 0);
        add_file("copy1.bin", "data", 1, 1, 1);
        add_file("copy2.bin", "data", 1, 1, 2);
        add_file("other.bin", "zz", 0, 0, 0);
    }
    // The path is read from the row itself, so row and path agree even after a test has rewritten
    // the row's path.
    void click(long row) {
        b_delfile_clicked(w, h, row, w.dw_2.itemview(row, icol_filepath).str());
    }
};

TEST(DeleteOne, MarkZeroIsRefused) {
    for (const long row : {1L, 4L}) {  // the reference, a file in no group
        SCOPED_TRACE(row);
        one_fixture f;
        const auto before = f.paths();
        f.click(row);
        // Fatal on mismatch, because the next lines index the first message.
        ASSERT_EQ(f.h.messages.size(), 1u);
        EXPECT_EQ(f.h.messages[0].title, u"提示");
        EXPECT_EQ(
            f.h.messages[0].text,
            u"本软件不会在重复校验前删除文件\n标记为不重复的文件或者原始参考文件是不可以删除的!");
        EXPECT_EQ(f.h.messages[0].icon, mb_icon::information);
        EXPECT_EQ(f.h.messages[0].buttons, mb_buttons::ok);
        EXPECT_EQ(f.paths(), before);
        EXPECT_EQ(f.note(row), u"");
        EXPECT_TRUE(f.exists("ref.bin"));
        EXPECT_TRUE(f.exists("other.bin"));
    }
}

TEST(DeleteOne, NoRowDoesNothing) {
    // Rows count from 1 and the list has four, so these are two values below the range and the
    // first one past it. The path names a real marked copy, so acting on the path alone would
    // delete it and fail the test.
    for (const long row : {0L, -1L, 5L}) {
        one_fixture f;
        b_delfile_clicked(f.w, f.h, row, f.tree.u16("copy1.bin"));
        EXPECT_TRUE(f.h.messages.empty()) << row;
        EXPECT_TRUE(f.exists("copy1.bin")) << row;
    }
}

TEST(DeleteOne, MarkedRowAsksAndNoKeepsIt) {
    one_fixture f;
    const auto before = f.paths();
    f.h.answers = {2};
    f.click(2);
    ASSERT_EQ(f.h.messages.size(), 1u);
    EXPECT_EQ(f.h.messages[0].title, u"警告");
    EXPECT_EQ(f.h.messages[0].text, warning_for(f.tree.u16("copy1.bin")));
    EXPECT_EQ(f.h.messages[0].icon, mb_icon::exclamation);
    EXPECT_EQ(f.h.messages[0].buttons, mb_buttons::yes_no);
    EXPECT_EQ(f.h.messages[0].def, mb_default::no);  // Enter keeps the file
    EXPECT_EQ(f.paths(), before);
    // Declining is not a failure, so the row gets no note.
    EXPECT_EQ(f.note(2), u"");
    EXPECT_TRUE(f.exists("copy1.bin"));
}

TEST(DeleteOne, YesDeletesAndTheRowsBelowMoveUp) {
    one_fixture f;
    f.h.answers = {1};
    f.click(2);
    EXPECT_FALSE(f.exists("copy1.bin"));
    // copy2.bin moves from row 3 to row 2, which is why the mark and group are read from row 2
    // below.
    EXPECT_EQ(f.paths(),
              (std::vector<std::u16string>{f.tree.u16("ref.bin"), f.tree.u16("copy2.bin"),
                                           f.tree.u16("other.bin")}));
    EXPECT_EQ(f.h.progress_opens, 0);
    // The window is locked while the copy is proved (its comparison yields).
    EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
    EXPECT_TRUE(f.w.dw_2.is_consistent());
    // The group's other rows keep their marks.
    EXPECT_EQ(f.w.dw_2.getitemint(2, icol_dupsweeper), 1);
    EXPECT_EQ(f.w.dw_2.getitemint(2, icol_filegroup), 1);
}

TEST(DeleteOne, FilesThatMustStayGetTheirNote) {
    // Each prepare function receives its fixture as an argument, since the fixture is created only
    // inside the loop.
    const struct {
        const char* name;
        void (*prepare)(one_fixture&);
        std::u16string_view note;
        const char* kept;
    } cases[] = {
        {"read-only", [](one_fixture& f) { f.tree.set_readonly("copy1.bin"); }, u"删除失败",
         "copy1.bin"},
        {"reference gone", [](one_fixture& f) { std::filesystem::remove(f.tree.path("ref.bin")); },
         u"删除失败", "copy1.bin"},
        {"drive C",
         [](one_fixture& f) {
             // Where a backslash is an ordinary character, this is a single file name in the
             // tree's root. The row then holds it as a relative path, which resolves only while
             // the working directory is that root.
             f.tree.file("C:\\copy1.bin", "data");
             (void)f.w.dw_2.setitem(2, icol_filepath, u"C:\\copy1.bin");
         },
         u"C:\\盘不删除", "C:\\copy1.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        one_fixture f;
        // Declared after the fixture, so it is destroyed first and the old working directory is
        // back before the tree goes away.
        testing::scoped_cwd cwd(f.tree.root());
        c.prepare(f);
        f.h.answers = {1};
        f.click(2);
        // A file that stays keeps its row, so the count remains four and row 2 still carries the
        // note.
        EXPECT_EQ(f.w.dw_2.rowcount(), 4);
        EXPECT_EQ(f.note(2), c.note);
        EXPECT_TRUE(f.exists(c.kept));
    }
}

// delete_row asks nothing: it deletes a marked row's file or says why it stayed,
// and does nothing for a row that is not a copy.
TEST(DeleteOne, DeleteRowSaysWhatItDid) {
    const struct {
        const char* name;
        long row;
        bool readonly;
        // marked counts a copy that was tried even if it stayed: the read-only case gives marked
        // 1, deleted 0. The reference and the absent row give 0 for both.
        long marked, deleted;
        // The deleted copy holds "data", hence 4 bytes; a copy that stays frees 0.
        std::uint64_t freed;
        std::u16string_view note;  // of the copy that stayed, if one did
    } cases[] = {
        {"deleted", 2, false, 1, 1, 4, u""},
        {"stayed", 2, true, 1, 0, 0, u"删除失败"},
        {"the reference", 1, false, 0, 0, 0, u""},
        {"no such row", 9, false, 0, 0, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        one_fixture f;
        if (c.readonly) f.tree.set_readonly("copy1.bin");
        const std::u16string path = f.tree.u16("copy1.bin");
        const deletion_result d = delete_row(f.w, f.h, c.row, c.row == 2 ? path : u"");
        EXPECT_TRUE(f.h.messages.empty());
        EXPECT_EQ(d.marked, c.marked);
        EXPECT_EQ(d.deleted, c.deleted);
        EXPECT_EQ(d.bytes_freed, c.freed);
        // Also covers the two rows that are not copies: with deleted at 0, copy1.bin must still
        // exist.
        EXPECT_EQ(f.exists("copy1.bin"), c.deleted == 0);
        // Stops before stayed[0] is read if the entry is absent.
        ASSERT_EQ(d.stayed.size(), c.note.empty() ? 0u : 1u);
        if (!c.note.empty()) {
            EXPECT_EQ(d.stayed[0].path, path);
            EXPECT_EQ(d.stayed[0].note, c.note);
            // The same note must appear in the returned result and in the row.
            EXPECT_EQ(f.note(2), c.note);
        }
    }
}

// No value in the mark is not 0: the question comes, and Yes deletes.
TEST(DeleteOne, EmptyMarkCountsAsMarked) {
    one_fixture f;
    (void)f.w.dw_2.setnull(3, icol_dupsweeper);
    f.h.answers = {1};
    f.click(3);
    ASSERT_EQ(f.h.messages.size(), 1u);
    EXPECT_EQ(f.h.messages[0].title, u"警告");
    EXPECT_FALSE(f.exists("copy2.bin"));
    EXPECT_EQ(f.w.dw_2.rowcount(), 3);
}

}  // namespace
}  // namespace ds
