/*
 * Exercises the scan-folder list from its rows in dw_1 to the saved file and back. The tests that
 * load or save first create a program_folder, since the file is looked for under the global
 * is_program_path. A main_state is filled through cb_add_clicked and setitem and saved, and then a
 * fresh main_state loads the file, so a value kept only in memory cannot pass for a saved one.
 * Adding, deleting and the folder picker are driven on a main_state alone, the picker with its
 * answer queued in a scripted_host.
 */
#include "app/scan_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/globals.h"
#include "base/text.h"
#include "core/grid/bytes.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using ds::testing::le_bytes;
using ds::testing::read_bytes;
using ds::testing::temp_tree;

// Points is_program_path at a temporary folder for one test.
class program_folder {
  public:
    // The old path is copied before the body overwrites the global. tree is declared ahead of
    // old_, so the folder exists by the time the body asks for its path.
    program_folder() : old_(is_program_path) { is_program_path = tree.u16() + u"/"; }
    // Runs before tree is destroyed, so the global stops naming the temporary folder before that
    // folder goes. A failed ASSERT returns from the test and still passes through here.
    ~program_folder() { is_program_path = old_; }
    // Must be the name that loading and saving use: tests plant a file or a folder here and read
    // back what was saved.
    [[nodiscard]] fs::path file() const { return tree.path("dupsweeper_scanpath.dll"); }
    temp_tree tree;

  private:
    std::u16string old_;
};

TEST(ScanFolders, FirstRunStartsEmptyAndSavesTheHeadingAlone) {
    program_folder pf;
    main_state w;
    (void)load_scan_folders(w);
    EXPECT_EQ(w.dw_1.rowcount(), 0);
    ASSERT_TRUE(save_scan_folders(w));
    // Two headings only: the third column is written only when the list has a reference folder.
    EXPECT_EQ(read_bytes(pf.file()), le_bytes(u"\uFEFF盘符(冒号);文件夹路径\t扩展名\r\n"));
    // The heading line must not come back as a folder.
    main_state again;
    (void)load_scan_folders(again);
    EXPECT_EQ(again.dw_1.rowcount(), 0);
}

// A scan-folder file over 16 MB is no list of folders: not read (a 2 GB one
// took 10 GB), the window says so, and it is not written over at close.
TEST(ScanFolders, AFileOverSixteenMegabytesIsRefusedAndKept) {
    program_folder pf;
    {
        std::ofstream big(pf.file(), std::ios::binary);
        // Writing one byte at offset max_scanpath_bytes makes the file exactly one byte over the
        // limit, without writing out the bytes before it.
        big.seekp(static_cast<std::streamoff>(max_scanpath_bytes));
        big.put('x');
    }
    main_state w;
    EXPECT_FALSE(load_scan_folders(w));
    EXPECT_TRUE(w.scanpath_refused);
    EXPECT_EQ(w.dw_1.rowcount(), 0);
    EXPECT_NE(scanpath_refused_text().find(u"16 MB"), std::u16string::npos);
    // Gives the list a row, so the refusal to save cannot be put down to an empty list.
    cb_add_clicked(w);
    EXPECT_FALSE(save_scan_folders(w));
    EXPECT_EQ(fs::file_size(pf.file()), max_scanpath_bytes + 1);
}

TEST(ScanFolders, SaveAndLoadKeepPathsAsTyped) {
    program_folder pf;
    main_state w;
    // Each path is a way to lose text: a bare drive against one with its backslash, an empty path,
    // a tab, which also separates the fields of a line, and the lone surrogate that stands for the
    // raw byte 0x80 in a file name.
    const std::u16string paths[] = {u"D:",
                                    u"D:\\",
                                    u"E:\\音乐\\华语",
                                    u"",
                                    u"/home/用户/a\tb",
                                    u"/raw/" + std::u16string(1, char16_t(0xDC80))};
    for (const auto& p : paths) {
        cb_add_clicked(w);
        // A new row goes last and rows count from 1, so the row count is the new row's number.
        const long r = w.dw_1.rowcount();
        // The empty path is never set, so row 4 is saved with the null cell that cb_add_clicked
        // left, and must load as an empty string.
        if (!p.empty()) {
            ASSERT_EQ(w.dw_1.setitem(r, icol_diskarea, std::u16string_view(p)), 1);
        }
    }
    w.dw_1.setitem(3, icol_2fileext, u".mp3");
    ASSERT_TRUE(save_scan_folders(w));

    main_state back;
    (void)load_scan_folders(back);
    ASSERT_EQ(back.dw_1.rowcount(), 6);
    for (long r = 1; r <= 6; ++r) {
        EXPECT_EQ(back.dw_1.getitemstring(r, icol_diskarea), paths[r - 1]) << r;
        EXPECT_EQ(back.dw_1.getitemstring(r, icol_2fileext), r == 3 ? u".mp3" : u".*") << r;
    }
    EXPECT_TRUE(back.dw_1.is_consistent());
}

// A reference folder gives the lines a third field, which a reader of two fields
// passes over; a file of two fields reads as one without reference folders, and
// a list without one is saved in two fields again.
TEST(ScanFolders, ReferenceFoldersSurviveAndOldFilesStayAsTheyWere) {
    program_folder pf;
    main_state w;
    for (const char16_t* p : {u"/data/照片", u"/backup"}) {
        cb_add_clicked(w);
        ASSERT_EQ(w.dw_1.setitem(w.dw_1.rowcount(), icol_diskarea, std::u16string_view(p)), 1);
    }
    ASSERT_TRUE(set_reference_folder(w, 1, true));
    // The list has two rows, so row 3 is refused and the list of reference folders below stays at
    // one.
    EXPECT_FALSE(set_reference_folder(w, 3, true));
    EXPECT_EQ(reference_folders(w), std::vector<std::u16string>{u"/data/照片"});
    EXPECT_EQ(scan_folder_paths(w), (std::vector<std::u16string>{u"/data/照片", u"/backup"}));
    ASSERT_TRUE(save_scan_folders(w));
    EXPECT_EQ(read_bytes(pf.file()), le_bytes(u"\uFEFF盘符(冒号);文件夹路径\t扩展名\t参照文件夹\r\n"
                                              u"/data/照片\t.*\t1\r\n/backup\t.*\t0\r\n"));
    main_state back;
    load_scan_folders(back);
    ASSERT_EQ(back.dw_1.rowcount(), 2);
    EXPECT_TRUE(is_reference_folder(back, 1));
    EXPECT_FALSE(is_reference_folder(back, 2));
    EXPECT_EQ(back.dw_1.getitemstring(2, icol_2fileext), u".*");

    // Clearing the only reference folder must take the third field out of the heading as well as
    // out of the lines.
    ASSERT_TRUE(set_reference_folder(back, 1, false));
    ASSERT_TRUE(save_scan_folders(back));
    const std::string two_fields =
        le_bytes(u"\uFEFF盘符(冒号);文件夹路径\t扩展名\r\n/data/照片\t.*\r\n/backup\t.*\r\n");
    EXPECT_EQ(read_bytes(pf.file()), two_fields);
    main_state old;
    load_scan_folders(old);
    ASSERT_EQ(old.dw_1.rowcount(), 2);
    EXPECT_TRUE(reference_folders(old).empty());
}

// A directory at the file's path makes both reading and writing fail. The load must end with no
// rows, and the save must report false and leave the directory standing.
TEST(ScanFolders, UnreadableFileGivesAnEmptyList) {
    program_folder pf;
    fs::create_directory(pf.file());  // a folder where the file should be
    main_state w;
    (void)load_scan_folders(w);
    EXPECT_EQ(w.dw_1.rowcount(), 0);
    cb_add_clicked(w);
    EXPECT_FALSE(save_scan_folders(w));
    EXPECT_TRUE(fs::is_directory(pf.file()));
}

TEST(ScanFolders, AddAndDelete) {
    main_state w;
    cb_del_clicked(w);  // empty list: nothing
    EXPECT_EQ(w.dw_1.rowcount(), 0);
    for (int i = 0; i < 3; ++i) cb_add_clicked(w);
    ASSERT_EQ(w.dw_1.rowcount(), 3);
    EXPECT_TRUE(w.dw_1.isnull(3, icol_diskarea));
    EXPECT_EQ(w.dw_1.getitemstring(3, icol_2fileext), u".*");
    w.dw_1.setitem(1, icol_diskarea, u"a");
    w.dw_1.setitem(2, icol_diskarea, u"b");
    cb_del_clicked(w);  // no current row: nothing
    EXPECT_EQ(w.dw_1.rowcount(), 3);
    // Adding rows made none of them current, so the delete needs this call. With row 1 gone, "b"
    // moves up from row 2 to row 1.
    ASSERT_EQ(w.dw_1.setrow(1), 1);
    cb_del_clicked(w);
    EXPECT_EQ(w.dw_1.rowcount(), 2);
    EXPECT_EQ(w.dw_1.getitemstring(1, icol_diskarea), u"b");
    EXPECT_TRUE(w.dw_1.is_consistent());
}

TEST(ScanFolders, FolderPicker) {
    struct tc {
        const char* what;
        long row;
        std::string dwo;
        std::u16string last_before;
        std::optional<std::u16string> answer;
        bool opens;
        std::u16string start;  // folder the picker starts at
        // Differs from last_before after a cancelled first pick too: the default folder the picker
        // started at is remembered, though the cell keeps its old path.
        std::u16string last_after;
        std::optional<std::u16string> cell;  // path cell of row 2 afterwards
    } cases[] = {
        {"first pick starts at the default", 2, "b_path", u"", u"E:\\照片", true,
         default_picker_folder(), u"E:\\照片", u"E:\\照片"},
        {"next pick starts at the last folder", 2, "b_path", u"F:\\", u"G:\\", true, u"F:\\",
         u"G:\\", u"G:\\"},
        {"cancel changes nothing", 2, "b_path", u"F:\\x", std::nullopt, true, u"F:\\x", u"F:\\x",
         u"old"},
        {"cancel on the first pick", 2, "b_path", u"", std::nullopt, true, default_picker_folder(),
         default_picker_folder(), u"old"},
        {"heading row", 0, "b_path", u"", u"X:\\", false, u"", u"", u"old"},
        {"another object", 2, "diskarea", u"", u"X:\\", false, u"", u"", u"old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        main_state w;
        cb_add_clicked(w);
        cb_add_clicked(w);
        w.dw_1.setitem(2, icol_diskarea, u"old");
        w.dw_1.setitem(2, icol_2fileext, u".jpg");
        w.is_last_forder = c.last_before;
        scripted_host h;
        // Queued even where the picker must stay shut, so a picker opened by mistake would show up
        // in the prompt count and the changed cell.
        h.folder_answers.push_back(c.answer);
        dw_1_clicked(w, h, c.row, c.dwo);
        // An ASSERT, because the lines below index the first prompt and would read past an empty
        // list.
        ASSERT_EQ(h.folder_prompts.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(h.folder_prompts[0], u"请选择磁盘或文件夹");
            EXPECT_EQ(h.folder_starts[0], c.start);
        }
        EXPECT_EQ(w.is_last_forder, c.last_after);
        EXPECT_EQ(w.dw_1.getitemstring(2, icol_diskarea), c.cell);
        EXPECT_EQ(w.dw_1.getitemstring(2, icol_2fileext), u".jpg");
        EXPECT_TRUE(w.dw_1.isnull(1, icol_diskarea));
        EXPECT_TRUE(h.messages.empty());
    }
}

// Windows has a fixed default. Elsewhere it is HOME, and an empty HOME falls back to the root, so
// the picker is not given an empty path.
TEST(ScanFolders, DefaultPickerFolder) {
#ifdef _WIN32
    EXPECT_EQ(default_picker_folder(), u"D:\\");
#else
    {
        ds::testing::scoped_env home("HOME", "/home/测试");
        EXPECT_EQ(default_picker_folder(), u"/home/测试");
    }
    {
        ds::testing::scoped_env home("HOME", "");
        EXPECT_EQ(default_picker_folder(), u"/");
    }
#endif
}

}  // namespace
}  // namespace ds
