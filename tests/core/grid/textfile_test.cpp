/*
 * Checks the text form of a grid, written and read back, together with the file writing beneath it
 * and the formats that cells are shown and parsed in. Most grid tests fill a grid, save it to a
 * temporary folder and then compare the bytes on disk, or import them into a second grid and
 * compare cell by cell. The tests share helpers that build dates, put a model row into a grid and
 * compare a grid row with that model. Later tests make saves fail and look at both the return
 * value and what is left in the folder. The last ones work on plain values without a grid or a
 * file.
 */
#include "grid/textfile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/globals.h"
#include "base/text.h"
#include "bytes.h"
#include "fs/file_writer.h"
#include "grid/definitions.h"
#include "grid/format.h"
#include "grid/text_import.h"
#include "support/temp_tree.h"
#include "support/write_faults.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using ds::testing::le_bytes;
using ds::testing::read_bytes;
using ds::testing::temp_tree;
#ifndef _WIN32
using ds::testing::file_size_limit;
using ds::testing::no_new_files;
#endif

// EXPECT rather than ASSERT, because a fatal assertion can only stand in a function returning
// void. A date that does not exist marks the running test as failed, and t is returned all the
// same.
datetime dt(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    datetime t;
    EXPECT_TRUE(datetime::from_fields({y, mo, d, h, mi, s, ms}, &t));
    return t;
}

// The model of one row of the file list. An empty optional means that put() leaves the cell
// untouched, so it keeps what a new row starts with; the other fields are always set.
struct file_row {
    std::optional<std::int64_t> machineid;
    std::u16string name;
    double sizes;
    std::u16string path;
    std::optional<datetime> created;
    std::u16string ext;
    std::optional<std::int64_t> bytes;
    std::int64_t repeat, group;
    std::optional<std::u16string> note;
};

// Low surrogates with no high one before them, so strings holding them are not valid UTF-16. The
// file list must carry them through a save and an import unchanged.
const std::u16string lone_lo(1, char16_t(0xDC80));
const std::u16string lone_hi(1, char16_t(0xDCFF));

// Each row aims at something a text format can lose: tabs, quotes and line breaks inside a field,
// fields made of nothing but quotes, cells without value, lone surrogates, and dates from year
// 1601 to 30827. 9007199254740993 is 2^53 + 1, which a double cannot hold, so a byte count that
// passed through one would come back as a different number. 2147483647 is the largest 32-bit
// value.
std::vector<file_row> tricky_rows() {
    return {
        {1, u"照片", 1.5, u"D:\\照片\\2019年\\家庭聚会\\照片.jpg", dt(2019, 5, 12, 12, 34, 56),
         u".jpg", 1572864, 0, 0, std::nullopt},
        {2, u"tab\tin", 0.1, u"/home/user/tab\tin.txt", dt(2008, 12, 4, 9, 30, 0, 7), u".txt", 0, 1,
         3, u"删除失败"},
        {3, u"say \"hi\"", 1e-300, u"/q/say \"hi\".mp3", dt(1601, 1, 1, 0, 0, 0), u".mp3",
         9007199254740993LL, 0, 0, u""},
        {4, u"cr\rlf\nend", 3.0, u"/x/cr\rlf\nend", std::nullopt, u".无", std::nullopt, 1,
         2147483647, u"C:\\盘不删除"},
        {std::nullopt, u"bad" + lone_lo + u"name" + lone_hi, 123456.789,
         u"/raw/bad" + lone_lo + u"name" + lone_hi, dt(30827, 12, 31, 23, 59, 59, 999), u"", -1, 0,
         0, u"\""},
        {6, u"\"", 0, u"\"\"", dt(2000, 2, 29, 0, 0, 0), u"\t", 1, 0, 0, u"\r\n"},
    };
}

// Appends the row and sets its cells by the number insertrow returned. The ASSERT ends only this
// function, not the calling test, which would go on and fail at its later row counts.
void put(grid& g, const file_row& r) {
    const long row = g.insertrow(0);
    ASSERT_GE(row, 1);
    if (r.machineid) g.setitem(row, icol_machineid, *r.machineid);
    g.setitem(row, icol_filename, std::u16string_view(r.name));
    g.setitem(row, icol_filesizedec, r.sizes);
    g.setitem(row, icol_filepath, std::u16string_view(r.path));
    if (r.created) g.setitem(row, icol_createdate, *r.created);
    g.setitem(row, icol_fileext, std::u16string_view(r.ext));
    if (r.bytes) g.setitem(row, icol_filesizebyte, *r.bytes);
    g.setitem(row, icol_dupsweeper, r.repeat);
    g.setitem(row, icol_filegroup, r.group);
    if (r.note) g.setitem(row, icol_note, std::u16string_view(*r.note));
}

// Optionals are compared whole, so a cell without value must come back without one rather than as
// 0. Doubles are compared exactly, with no tolerance: 0.1 and 1e-300 must survive their way
// through decimal text.
void expect_row(const grid& g, long row, const file_row& r) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(g.getitemint(row, icol_machineid), r.machineid);
    EXPECT_EQ(g.getitemstring(row, icol_filename), r.name);
    EXPECT_EQ(g.getitemnumber(row, icol_filesizedec), r.sizes);
    EXPECT_EQ(g.getitemstring(row, icol_filepath), r.path);
    EXPECT_EQ(g.getitemdatetime(row, icol_createdate), r.created);
    EXPECT_EQ(g.getitemstring(row, icol_fileext), r.ext);
    EXPECT_EQ(g.getitemint(row, icol_filesizebyte), r.bytes);
    EXPECT_EQ(g.getitemint(row, icol_dupsweeper), r.repeat);
    EXPECT_EQ(g.getitemint(row, icol_filegroup), r.group);
    // A string cell without value is written as an empty field and read back as "".
    EXPECT_EQ(g.getitemstring(row, icol_note), r.note.value_or(u""));
}

TEST(TextFile, FileListRoundTripKeepsEveryValue) {
    temp_tree t;
    grid g(d_rename_file());
    const auto rows = tricky_rows();
    for (const auto& r : rows) put(g, r);
    const fs::path file = t.path("dupsweeper.dat");
    ASSERT_EQ(saveas_text(g, file), 1);
    // The bytes on disk must be those the grid gives in memory, so later tests can check the
    // format without a file.
    EXPECT_EQ(read_bytes(file), testing::text_bytes(g));

    grid back(d_rename_file());
    ASSERT_EQ(importfile_text(back, file, 2), static_cast<long>(rows.size()));
    ASSERT_EQ(back.rowcount(), static_cast<long>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        expect_row(back, static_cast<long>(i) + 1, rows[i]);
    EXPECT_TRUE(back.is_consistent());
    // Written again, the text is the same.
    EXPECT_EQ(testing::text_bytes(back), testing::text_bytes(g));
}

// Pins the exact bytes of the default format: UTF-16 little endian with a mark, tabs between
// fields, CR LF after each row. A field holding a tab or a quote is quoted and its inner quotes
// doubled, so a"b, tab, c becomes "a""b, tab, c". The second column was never set in rows 1 and 3
// and shows .*, the value a new row starts with.
TEST(TextFile, ExportFormat) {
    grid g(d_disk_area());
    g.insertrow(0);
    g.setitem(1, 1, u"D:");
    g.insertrow(0);
    g.setitem(2, 1, u"a\"b\tc");
    g.setitem(2, 2, u".mp3");
    g.insertrow(0);  // no path
    EXPECT_EQ(
        testing::text_bytes(g),
        le_bytes(
            u"\uFEFF盘符(冒号);文件夹路径\t扩展名\r\nD:\t.*\r\n\"a\"\"b\tc\"\t.mp3\r\n\t.*\r\n"));
    // Without the heading the mark is still written.
    EXPECT_EQ(testing::text_bytes(g, false),
              le_bytes(u"\uFEFFD:\t.*\r\n\"a\"\"b\tc\"\t.mp3\r\n\t.*\r\n"));

    grid f(d_rename_file());
    f.insertrow(0);
    f.setitem(1, icol_machineid, 1);
    // The double just above 0.3. It takes 17 significant digits to tell the two apart, so a
    // shorter form in the file would read back as another number.
    f.setitem(1, icol_filesizedec, 0.30000000000000004);
    f.setitem(1, icol_createdate, dt(2023, 4, 5, 6, 7, 8));
    f.setitem(1, icol_filesizebyte, std::int64_t{314572});
    f.insertrow(0);
    // 90 milliseconds must be written as .090, padded to three digits; the date in row 1 has none
    // and gets no fraction at all. Size, repeat flag and group were not set in this row and come
    // out as 0, while the untouched number and byte count are empty.
    f.setitem(2, icol_createdate, dt(2023, 4, 5, 6, 7, 8, 90));
    EXPECT_EQ(testing::text_bytes(f),
              le_bytes(u"\uFEFF序号\t文件名\t体积(M)\t路径\t创建日期\t扩展名\t体积(byte)"
                       u"\t重复标志\t重复分组\t提示\r\n"
                       u"1\t\t0.30000000000000004\t\t2023-04-05 06:07:08\t\t314572\t0\t0\t\r\n"
                       u"\t\t0\t\t2023-04-05 06:07:08.090\t\t\t0\t0\t\r\n"));
}

// The UTF-8 formats of a list for others: .tsv (tabs, LF, no BOM) and .csv
// (RFC 4180: commas, CR LF, a field with a comma, quote, CR or LF quoted with
// inner quotes doubled; a BOM for spreadsheets). Names that are not UTF-8 show
// as U+FFFD, characters beyond the BMP as their four bytes.
TEST(TextFile, Utf8FormatsForOtherPrograms) {
    grid g(d_disk_area());
    // Holds a comma, quotes, a tab and a line break, so both formats have to quote it. The CR LF
    // inside the field stays as it is even in the tab format, whose own rows end in LF alone.
    const std::u16string odd = u"a,b \"c\"\td" + std::u16string(1, char16_t(0xDC80)) + u"\r\n照片😀";
    g.insertrow(0);
    g.setitem(1, 1, std::u16string_view(odd));
    g.setitem(1, 2, u".mp3");
    g.insertrow(0);
    g.setitem(2, 1, u"plain");
    const struct {
        text_format format;
        std::string bytes;
    } cases[] = {
        {text_format::utf8_tab,
         "盘符(冒号);文件夹路径\t扩展名\n\"a,b \"\"c\"\"\td\xEF\xBF\xBD\r\n\xE7\x85\xA7\xE7\x89\x87"
         "\xF0\x9F\x98\x80\"\t.mp3\nplain\t.*\n"},
        {text_format::utf8_csv,
         "\xEF\xBB\xBF盘符(冒号);文件夹路径,扩展名\r\n\"a,b "
         "\"\"c\"\"\td\xEF\xBF\xBD\r\n\xE7\x85\xA7"
         "\xE7\x89\x87\xF0\x9F\x98\x80\",.mp3\r\nplain,.*\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        temp_tree t;
        ASSERT_EQ(saveas_text(g, t.path("out"), true, {}, text_for::others, c.format), 1);
        EXPECT_EQ(read_bytes(t.path("out")), c.bytes);
    }
    // A field is quoted for the format's own separator only.
    grid h(d_disk_area());
    // The same row gives opposite results: csv leaves the tab bare and quotes 1,2, while the tab
    // format quotes the first field and leaves 1,2 bare.
    h.insertrow(0);
    h.setitem(1, 1, u"x\ty");
    h.setitem(1, 2, u"1,2");
    temp_tree t;
    ASSERT_EQ(saveas_text(h, t.path("a.csv"), false, {}, text_for::others, text_format::utf8_csv),
              1);
    EXPECT_EQ(read_bytes(t.path("a.csv")), "\xEF\xBB\xBFx\ty,\"1,2\"\r\n");
    ASSERT_EQ(saveas_text(h, t.path("a.tsv"), false, {}, text_for::others, text_format::utf8_tab),
              1);
    EXPECT_EQ(read_bytes(t.path("a.tsv")), "\"x\ty\"\t1,2\n");
}

// Groups are i % 2, so the filter keeps ids 1, 3 and 5, and the descending sort puts them as 5, 3,
// 1. The file must hold just these rows in that order, which 7 - 2 * r gives for r = 1, 2, 3.
TEST(TextFile, ExportWritesTheRowsOnShowInTheirOrder) {
    grid g(d_rename_file());
    for (int i = 1; i <= 5; ++i) {
        g.insertrow(0);
        g.setitem(i, icol_machineid, i);
        g.setitem(i, icol_filegroup, i % 2);
    }
    ASSERT_EQ(g.setfilter("filegroup > 0"), 1);
    g.filter();
    ASSERT_EQ(g.setsort("#1 D"), 1);
    g.sort();
    grid back(d_rename_file());
    temp_tree t;
    ASSERT_EQ(saveas_text(g, t.path("x.dat")), 1);
    ASSERT_EQ(importfile_text(back, t.path("x.dat"), 2), 3);
    for (long r = 1; r <= 3; ++r) EXPECT_EQ(back.getitemint(r, icol_machineid), 7 - 2 * r);
}

TEST(TextFile, LongSortedListKeepsItsOrder) {
    // Long enough to be written in many chunks.
    grid g(d_rename_file());
    const int n = 50000;
    for (int i = 1; i <= n; ++i) {
        g.insertrow(0);
        g.setitem(i, icol_machineid, i);
        // Every seventh path contains a tab, so quoted and plain fields alternate throughout the
        // chunks.
        g.setitem(i, icol_filepath,
                  i % 7 == 0 ? std::u16string_view(u"带\t制表符") : std::u16string_view(u"路径"));
    }
    ASSERT_EQ(g.setsort("#1 D"), 1);
    g.sort();
    temp_tree t;
    ASSERT_EQ(saveas_text(g, t.path("long.dat")), 1);
    EXPECT_EQ(read_bytes(t.path("long.dat")), testing::text_bytes(g));
    // The stream gives the same bytes in chunks of whole lines, and stops when told.
    std::string streamed;
    long chunks = 0;
    // Each chunk must end with CR LF in UTF-16, four bytes with zeros among them, hence the
    // explicit length. The first chunk is exempt: if it had fewer than four bytes, size() - 4
    // would wrap around and substr would throw.
    ASSERT_TRUE(export_text_stream(g, true, [&](std::string_view bytes) {
        EXPECT_TRUE(chunks == 0 ||
                    bytes.substr(bytes.size() - 4) == std::string_view("\r\0\n\0", 4));
        streamed.append(bytes);
        ++chunks;
        return true;
    }));
    EXPECT_EQ(streamed, testing::text_bytes(g));
    EXPECT_GT(chunks, 100);
    chunks = 0;
    // The callback returns true for two chunks and false for the third. The stream must then
    // report false and not call it again, so the count stays at 3.
    EXPECT_FALSE(export_text_stream(g, false, [&](std::string_view) { return ++chunks < 3; }));
    EXPECT_EQ(chunks, 3);
    grid back(d_rename_file());
    ASSERT_EQ(importfile_text(back, t.path("long.dat"), 2), n);
    for (long r = 1; r <= n; ++r) {
        // After the descending sort row r holds id n + 1 - r: row 1 has 50000 and a plain path,
        // row 7 has 49994, a multiple of 7, and so the path with the tab.
        ASSERT_EQ(back.getitemint(r, icol_machineid), n + 1 - r);
        ASSERT_EQ(back.itemview(r, icol_filepath), (n + 1 - r) % 7 == 0 ? u"带\t制表符" : u"路径");
    }
}

TEST(TextFile, ImportReadsOtherEncodingsAndShapes) {
    struct tc {
        const char* what;
        std::string bytes;
        long first_line;
        std::vector<std::pair<std::u16string, std::u16string>> rows;
    } cases[] = {
        {"utf-16 with mark",
         le_bytes(u"\uFEFFh\th\r\nD:\t.mp3\r\n中文\t.*\r\n"),
         2,
         {{u"D:", u".mp3"}, {u"中文", u".*"}}},
        {"utf-16 without mark", le_bytes(u"h\th\r\nD:\\a\t.jpg\r\n"), 2, {{u"D:\\a", u".jpg"}}},
        {"utf-8 with mark", "\xEF\xBB\xBFh\th\r\n\xE4\xB8\xAD\t.rar\r\n", 2, {{u"中", u".rar"}}},
        {"utf-8, LF only, no last line end",
         "h\th\nD:\t.zip\nE:\t.nes",
         2,
         {{u"D:", u".zip"}, {u"E:", u".nes"}}},
        {"one field gives an empty second", le_bytes(u"\uFEFFh\r\nD:\r\n"), 2, {{u"D:", u""}}},
        {"extra fields are ignored",
         le_bytes(u"\uFEFFh\r\nD:\t.mp3\textra\tmore\r\n"),
         2,
         {{u"D:", u".mp3"}}},
        {"from line 1", le_bytes(u"\uFEFFa\tb\r\n"), 1, {{u"a", u"b"}}},
        {"past the end", le_bytes(u"\uFEFFa\tb\r\n"), 5, {}},
        {"empty file", "", 2, {}},
        {"heading only", le_bytes(u"\uFEFFh\th\r\n"), 2, {}},
        {"quoted line breaks stay in one row",
         le_bytes(u"\uFEFFh\r\n\"a\r\nb\"\t\"x\"\"\"\r\nc\t.*\r\n"),
         2,
         {{u"a\r\nb", u"x\""}, {u"c", u".*"}}},
        {"an unclosed quote is plain text",
         le_bytes(u"\uFEFFh\r\n\"D:\t.mp3\r\n"),
         2,
         {{u"\"D:", u".mp3"}}},
        {"an empty line is a row",
         le_bytes(u"\uFEFFh\r\n\r\nD:\t.*\r\n"),
         2,
         {{u"", u""}, {u"D:", u".*"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_tree t;
        const fs::path file = t.file("in.txt", c.bytes);
        grid g(d_disk_area());
        // An empty file or one with only a heading returns 0, which callers can tell from the -1
        // of a file that cannot be read.
        ASSERT_EQ(importfile_text(g, file, c.first_line), static_cast<long>(c.rows.size()));
        ASSERT_EQ(g.rowcount(), static_cast<long>(c.rows.size()));
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const long r = static_cast<long>(i) + 1;
            EXPECT_EQ(g.getitemstring(r, 1), c.rows[i].first);
            EXPECT_EQ(g.getitemstring(r, 2), c.rows[i].second);
        }
        EXPECT_TRUE(g.is_consistent());
    }
}

// A field that does not parse leaves its cell without value, but the row is still imported and
// counted. 1.5e lacks its exponent digits, the run of nines is beyond 64 bits, and 2147483648 is
// one more than a 32-bit column holds.
TEST(TextFile, ImportOfBadNumbersGivesNoValue) {
    temp_tree t;
    const fs::path file = t.file(
        "in.txt",
        le_bytes(
            u"\uFEFFh\r\nx\tn\t1.5e\t\tnot a date\t.a\t99999999999999999999\t1\t2147483648\r\n"));
    grid g(d_rename_file());
    ASSERT_EQ(importfile_text(g, file, 2), 1);
    for (int c :
         {icol_machineid, icol_filesizedec, icol_createdate, icol_filesizebyte, icol_filegroup})
        EXPECT_TRUE(g.isnull(1, c)) << c;
    // A good number between two bad ones still arrives. The line has nine fields for ten columns,
    // so the note, being the tenth, reads as an empty string.
    EXPECT_EQ(g.getitemint(1, icol_dupsweeper), 1);
    EXPECT_EQ(g.getitemstring(1, icol_note), u"");
}

// A missing file and a folder both give -1, and the grid stays without rows.
TEST(TextFile, ImportOfWhatCannotBeRead) {
    temp_tree t;
    t.dir("folder");
    grid g(d_disk_area());
    EXPECT_EQ(importfile_text(g, t.path("missing.txt"), 2), -1);
    EXPECT_EQ(importfile_text(g, t.path("folder"), 2), -1);
    EXPECT_EQ(g.rowcount(), 0);
}

// Lists the names in a folder, to see that a failed save leaves no temporary file.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // The order of a directory_iterator is unspecified; sorting makes the lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// The path alone is 31 UTF-16 units, 62 bytes, so 20000 rows come to more than a megabyte. That is
// far above the 64 KB limit set below, and the save breaks off in the middle of writing.
TEST(TextFile, AFailedSaveLeavesTheOldFile) {
    grid big(d_rename_file());
    for (int i = 0; i < 20000; ++i) {
        const long r = big.insertrow(0);
        big.setitem(r, icol_filepath, u"D:\\照片\\2019年\\家庭聚会\\一个相当长的文件名字.jpg");
    }
    const std::string old_bytes = "old contents\r\n";
    enum class kind { folder_in_place, missing_folder, disk_full };
    for (kind k : {kind::folder_in_place, kind::missing_folder, kind::disk_full}) {
        SCOPED_TRACE(static_cast<int>(k));
        temp_tree t;
        fs::path target;
        int result = 0;
        switch (k) {
            case kind::folder_in_place:
                // Creating the inner file makes list.dat a folder. The save must fail without
                // removing it or what it contains.
                t.file("list.dat/inside", "x");
                target = t.path("list.dat");
                result = saveas_text(big, target);
                EXPECT_TRUE(fs::is_directory(target));
                EXPECT_EQ(read_bytes(t.path("list.dat/inside")), "x");
                break;
            case kind::missing_folder:
                // The parent folders do not exist, and a failed save must not create them.
                target = t.path("no/such/list.dat");
                result = saveas_text(big, target);
                EXPECT_FALSE(fs::exists(t.path("no")));
                break;
            case kind::disk_full: {
#ifdef _WIN32
                // Goes on with the loop, not just past the switch, so the checks below never see a
                // result that was not set.
                continue;
#else
                target = t.file("list.dat", old_bytes);
                // Set only after the old file is written, and confined to this block.
                file_size_limit limit(64 * 1024);
                result = saveas_text(big, target);
                // A direct write of 100 KB must also fail under the 64 KB limit. The check after
                // the switch then covers both attempts: the old bytes are intact and no other name
                // is in the folder.
                EXPECT_FALSE(write_file(from_fs_path(target), std::string(100 * 1024, 'x')).ok());
                break;
#endif
            }
        }
        EXPECT_EQ(result, -1);
        if (k == kind::disk_full) {
            EXPECT_EQ(read_bytes(target), old_bytes);
            EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"list.dat"});
        }
        if (k == kind::folder_in_place) {
            EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"list.dat"});
        }
    }
}

#ifndef _WIN32
// The program's files are rewritten in place where no temporary file can be
// made beside them; an export there still fails and keeps the old file.
TEST(TextFile, AFolderThatTakesNoNewFileGetsItsFilesWrittenInPlace) {
    temp_tree t;
    grid g(d_disk_area());
    const long r = g.insertrow(0);
    (void)g.setitem(r, icol_diskarea, u"/home/u/音乐");
    // Both files have to be made before the guard, since the folder takes no new ones afterwards.
    const fs::path target = t.file("ro/dupsweeper_scanpath.dll", "old contents");
    const fs::path exported = t.file("ro/list.txt", "old list");
    no_new_files guard(t.path("ro"));
    // The condition may not take hold on every file system, and without it the test would prove
    // nothing.
    if (!guard.holds()) GTEST_SKIP() << "this file system lets every new file in";
    // No temporary file can be made here, yet saveas_text succeeds because the target already
    // exists and can be overwritten. write_file on the other file must report failure instead of
    // falling back to that.
    EXPECT_EQ(saveas_text(g, target), 1);
    EXPECT_EQ(read_bytes(target), testing::text_bytes(g));
    EXPECT_FALSE(write_file(from_fs_path(exported), "new list").ok());
    EXPECT_EQ(read_bytes(exported), "old list");
    EXPECT_EQ(names_in(t.path("ro")),
              (std::vector<std::string>{"dupsweeper_scanpath.dll", "list.txt"}));
    // A file that is not there yet cannot be made there either.
    EXPECT_EQ(saveas_text(g, t.path("ro/dupsweeper.dat")), -1);
}
#endif

// Empty contents are a valid write too: the file must end up empty, not keep its former bytes. The
// folder listing at the end shows that no temporary file stays behind.
TEST(TextFile, AtomicWriteReplacesTheOldFile) {
    temp_tree t;
    const fs::path target = t.file("中文 名.txt", "old");
    EXPECT_TRUE(write_file(from_fs_path(target), "new bytes").ok());
    EXPECT_EQ(read_bytes(target), "new bytes");
    EXPECT_TRUE(write_file(from_fs_path(target), "").ok());
    EXPECT_EQ(read_bytes(target), "");
    EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"中文 名.txt"});
}

TEST(Format, DisplayForms) {
    // Seconds are cut off, not rounded: 09:05:59.999 is still shown as 09:05.
    EXPECT_EQ(format_datetime_minutes(dt(2008, 12, 4, 9, 5, 59, 999)), u"2008-12-04 09:05");
    EXPECT_EQ(format_datetime_export(dt(2008, 12, 4, 9, 5, 59)), u"2008-12-04 09:05:59");
    EXPECT_EQ(format_datetime_export(dt(1601, 1, 1, 0, 0, 0, 5)), u"1601-01-01 00:00:00.005");
    struct {
        std::int64_t v;
        char16_t sep;
        std::u16string text;
    } thousands[] = {{0, u',', u"0"},
                     {999, u',', u"999"},
                     {1000, u',', u"1,000"},
                     {1234567, u',', u"1,234,567"},
                     {1234567, u'.', u"1.234.567"},
                     {-1234, u',', u"-1,234"},
                     {INT64_MIN, u',', u"-9,223,372,036,854,775,808"}};
    // INT64_MIN is in the table because its magnitude does not fit a signed 64-bit integer, so
    // simply negating it would overflow.
    for (const auto& c : thousands) EXPECT_EQ(format_thousands(c.v, c.sep), c.text) << c.v;
    struct {
        std::uint64_t bytes;
        std::u16string text;
    } sizes[] = {{0, u"0 字节"},
                 {1023, u"1,023 字节"},
                 {1024, u"1.0 KB (1,024 字节)"},
                 {1048575, u"1.0 MB (1,048,575 字节)"},  // not "1024.0 KB"
                 {1572864, u"1.5 MB (1,572,864 字节)"},
                 {13207012345, u"12.3 GB (13,207,012,345 字节)"},
                 {UINT64_MAX, u"16384.0 PB (18,446,744,073,709,551,615 字节)"}};
    // The unit is chosen by the rounded figure: 1048575 bytes are 1023.999 KB, which would round
    // to 1024.0, so the next unit is used. PB is the largest unit, which is why the greatest
    // 64-bit value shows as 16384.0 PB.
    for (const auto& c : sizes) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(format_general(0), u"0");
    EXPECT_EQ(format_general(1.5), u"1.5");
    EXPECT_EQ(format_general(0.1), u"0.1");
    // 2^-20, one byte in megabytes. All its digits are kept, and a value this small switches to an
    // exponent.
    EXPECT_EQ(format_general(1.0 / 1048576), u"9.5367431640625e-07");
    EXPECT_EQ(format_group(0), u"");
    EXPECT_EQ(format_group(12), u"12");
    // Only a set flag colours the name; 0 and no value both leave it plain.
    EXPECT_TRUE(name_is_red(1));
    EXPECT_FALSE(name_is_red(0));
    EXPECT_FALSE(name_is_red(std::nullopt));
}

// The time is required, seconds and fraction are optional, and a fraction has one to three digits
// read as decimals, so .7 means 700 ms. A bare point, a fourth digit, a one-digit month or a day
// that does not exist, such as 29 February 2019, gives no value rather than a nearby date.
TEST(Format, ParseDateTime) {
    struct {
        std::u16string text;
        std::optional<datetime> t;
    } cases[] = {
        {u"2019-05-12 12:34", dt(2019, 5, 12, 12, 34, 0)},
        {u"2019-05-12 12:34:56", dt(2019, 5, 12, 12, 34, 56)},
        {u"2019-05-12 12:34:56.7", dt(2019, 5, 12, 12, 34, 56, 700)},
        {u"2019-05-12 12:34:56.123", dt(2019, 5, 12, 12, 34, 56, 123)},
        {u"30827-12-31 23:59:59.999", dt(30827, 12, 31, 23, 59, 59, 999)},
        {u"2019-02-29 00:00", std::nullopt},
        {u"2019-05-12", std::nullopt},
        {u"2019-05-12 12:34:56.1234", std::nullopt},
        {u"2019-05-12 12:34:56.", std::nullopt},
        {u"2019-5-12 12:34", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_datetime(c.text), c.t) << to_utf8(c.text);
}

}  // namespace
}  // namespace ds
