// The view commands and the export: filters and orders, the Save As choices, a
// workbook read back with openpyxl, and failed exports.
#include "view/views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/dedup/dedup_fixture.h"
#include "core/grid/bytes.h"
#include "core/view/view_fixture.h"
#include "grid/definitions.h"
#include "grid/textfile.h"
#include "grid/xlsx_export.h"
#ifndef _WIN32
#include "support/write_faults.h"
#endif

namespace ds {
namespace {

using testing::at_minute;
using testing::dedup_fixture;
using testing::fill_marked;
using testing::shown_paths;
namespace fs = std::filesystem;

// Runs both view commands on the same rows, so the second check also proves that the first command
// only hid rows and did not drop them.
TEST(Views, RepeatShowsGroupsReferenceFirstAndShowAllBringsEveryRowBack) {
    dedup_fixture f;
    fill_marked(f);
    cb_repeat_clicked(f.w.dw_2);
    // Both solo rows are gone and each group opens with its reference. Within group 1 the copies
    // follow by time: copy2 at minute 1, then copy at minute 3.
    EXPECT_EQ(shown_paths(f),
              (std::vector<std::string>{"/d/g1-ref.bin", "/d/g1-copy2.bin", "/d/g1-copy.bin",
                                        "/d/g2-ref.txt", "/d/g2-copy.txt"}));
    cb_showall_clicked(f.w.dw_2);
    // The expected order is extension, then size, then time. Among the .bin rows the three of size
    // 3 come before solo.bin of size 7, and among the .txt rows size 1 comes before size 10. The
    // marks play no part here: g1-copy2 now precedes its reference because it is older.
    EXPECT_EQ(shown_paths(f),
              (std::vector<std::string>{"/d/g1-copy2.bin", "/d/g1-ref.bin", "/d/g1-copy.bin",
                                        "/d/solo.bin", "/d/solo.txt", "/d/g2-ref.txt",
                                        "/d/g2-copy.txt"}));
    // No row may stay behind in the filter, and the row store must still agree with itself after
    // being filtered, sorted and restored.
    EXPECT_EQ(f.w.dw_2.filteredcount(), 0);
    EXPECT_TRUE(f.w.dw_2.is_consistent());
}

// Rows that no check has marked belong to no group, so the duplicates view is empty. Showing all
// afterwards must bring back both rows, since an empty view is a filter result and not a deletion.
TEST(Views, RepeatBeforeAnyCheckShowsNothing) {
    dedup_fixture f;
    f.add_row(u"/d/a", u".a", 1, at_minute(1));
    f.add_row(u"/d/b", u".a", 1, at_minute(2));
    cb_repeat_clicked(f.w.dw_2);
    EXPECT_EQ(f.w.dw_2.rowcount(), 0);
    cb_showall_clicked(f.w.dw_2);
    EXPECT_EQ(f.w.dw_2.rowcount(), 2);
}

TEST(Views, ShowDuplicatesCountsWhatItShows) {
    dedup_fixture f;
    fill_marked(f);
    const view_result r = show_duplicates(f.w.dw_2);
    EXPECT_EQ(r.rows, 5);
    EXPECT_EQ(r.groups, 2);
    EXPECT_EQ(r.copies, 3);
    EXPECT_EQ(f.w.dw_2.filtertext(), "filegroup > 0");
    cb_showall_clicked(f.w.dw_2);
    EXPECT_EQ(f.w.dw_2.rowcount(), 7);
    EXPECT_EQ(f.w.dw_2.filtertext(), "");

    dedup_fixture none;
    none.add_row(u"/d/a", u".a", 1, at_minute(1));
    const view_result empty = show_duplicates(none.w.dw_2);
    EXPECT_EQ(empty.rows, 0);
    EXPECT_EQ(empty.groups, 0);
    EXPECT_EQ(empty.copies, 0);
}

// ---- Export ----

// The one message after an export that was written.
bool said_done(const scripted_host& h) {
    return h.messages.size() == 1 && h.messages[0].text.starts_with(u"导出完毕!共 ");
}

std::string slurp(const fs::path& p) {
    // Binary mode keeps line ends as they are on disk, which the byte comparisons need. A file
    // that cannot be opened gives an empty string, so a missing export shows up as a failed
    // comparison.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted because a directory iterator gives no fixed order, and two listings must compare equal
// when nothing changed. It does not descend: a subfolder counts as one name and changes inside it
// go unseen. A folder that does not exist makes the iterator throw.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Export, CancelWritesNothingAndSaysNothing) {
    dedup_fixture f;
    fill_marked(f);
    // An empty answer stands for a dialog the user cancelled.
    f.h.save_answers = {std::nullopt};
    cb_saveas_clicked(f.w.dw_2, f.h);
    EXPECT_TRUE(f.h.messages.empty());
    EXPECT_TRUE(names_in(f.tree.root()).empty());
}

TEST(Export, TextIsTheTabSeparatedListOfTheRowsOnShow) {
    const struct {
        const char* name;
        int type_index;
        const char* written;
    } cases[] = {
        {"list.txt", 0, "list.txt"}, {"LIST.TXT", 0, "LIST.TXT"}, {"plain", 1, "plain.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dedup_fixture f;
        fill_marked(f);
        cb_repeat_clicked(f.w.dw_2);
        f.h.save_answers = {save_choice{f.tree.u16(c.name), c.type_index}};
        cb_saveas_clicked(f.w.dw_2, f.h);
        // One short message: the rows and the file.
        ASSERT_EQ(f.h.messages.size(), 1u);
        EXPECT_EQ(f.h.messages[0].text, u"导出完毕!共 5 行\n" + f.tree.u16(c.written));
        EXPECT_EQ(f.h.messages[0].buttons, mb_buttons::ok);
        EXPECT_EQ(names_in(f.tree.root()), std::vector<std::string>{c.written});
        EXPECT_EQ(slurp(f.tree.path(c.written)), testing::text_bytes(f.w.dw_2, true));
        // A short export: no lock, no progress window.
        EXPECT_TRUE(f.h.lock_calls.empty());
        EXPECT_EQ(f.h.progress_opens, 0);
    }
}

// Save As offers the formats this build writes, in the table's order, the
// workbook first when it is built in.
TEST(Export, SaveAsOffersTheFormatsThisBuildWrites) {
    std::vector<std::u16string> want;
    for (const export_format_row& f : export_formats())
        if (!f.available || f.available())
            want.push_back(std::u16string(f.label) + u" *" + std::u16string(f.extension));
    std::vector<std::u16string> got;
    for (const file_type& t : export_types()) got.push_back(t.label + u" *." + t.extension);
    EXPECT_EQ(got, want);
    EXPECT_EQ(export_types().front().extension, xlsx_available() ? u"xlsx" : u"txt");
}

// The export types the tests run: text always, the workbook when built in.
std::vector<const char*> export_names() {
    std::vector<const char*> v{"list.txt"};
    if (xlsx_available()) v.push_back("list.xlsx");
    return v;
}

// A long export (here: one that shows its progress at once) locks the controls,
// shows the rows written in the progress window and ends as a quiet one does.
TEST(Export, ALongExportShowsTheRowsWrittenAndLocksTheControls) {
    for (const char* name : export_names()) {
        SCOPED_TRACE(name);
        dedup_fixture f;
        fill_marked(f);
        f.h.save_answers = {save_choice{f.tree.u16(name), 0}};
        bool locked_at_yield = true;
        f.h.on_yield = [&](long long, scripted_host& h) {
            locked_at_yield =
                locked_at_yield && h.progress_is_open && h.lock_calls == std::vector<int>{1};
        };
        cb_saveas_clicked(f.w.dw_2, f.h, std::chrono::milliseconds(0));
        ASSERT_EQ(f.h.messages.size(), 1u);
        EXPECT_FALSE(f.h.messages[0].progress_open);  // after its progress window
        EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
        EXPECT_EQ(f.h.progress_opens, 1);
        EXPECT_EQ(f.h.progress_closes, 1);
        EXPECT_GT(f.h.yields, 0);
        EXPECT_TRUE(locked_at_yield);
        ASSERT_FALSE(f.h.progress_texts.empty());
        for (const auto& t : f.h.progress_texts) EXPECT_EQ(t.rfind(u"正在导出: ", 0), 0u);
        EXPECT_EQ(f.h.progress_texts.back(), u"正在导出: 7/7,保存文件...");
        EXPECT_EQ(names_in(f.tree.root()), std::vector<std::string>{name});
        if (std::string(name).ends_with(".txt")) {
            EXPECT_EQ(slurp(f.tree.path(name)), testing::text_bytes(f.w.dw_2, true));
        }
    }
}

// Stop abandons the export at once: no file, no temporary file, an old file
// untouched, nothing said; the controls are unlocked again. The workbook is
// also stopped while it is packed, after every row is out.
TEST(Export, StopLeavesNoPartialFileAndTheOldOneWhole) {
    // while_packing moves the stop from the first yield to the phase after the rows, when the
    // workbook is being saved.
    struct stop_case {
        const char* name;
        bool old_file;
        bool while_packing;
    };
    // Each format is stopped once with a free name and once over an existing file. With the
    // workbook built in that makes four cases plus the packing one, otherwise two.
    std::vector<stop_case> cases;
    for (const char* name : export_names()) {
        cases.push_back({name, false, false});
        cases.push_back({name, true, false});
    }
    if (xlsx_available()) cases.push_back({"list.xlsx", true, true});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.old_file ? " over an old file" : " new") +
                     (c.while_packing ? " while packing" : ""));
        dedup_fixture f;
        fill_marked(f);
        if (c.while_packing) {
            // Enough rows that packing takes a few rounds of progress.
            for (int i = 0; i < 40000; ++i)
                (void)f.add_row(u"/d/row" + to_u16(i) + u".bin", u".bin", 5, at_minute(i % 60));
        }
        // The temporary folder is moved inside the test tree so that leftovers can be seen. It has
        // to exist before the listing below is taken, or it would count as a change itself.
        f.tree.dir("tmp");
        testing::scoped_env tmp("TMPDIR", to_utf8(f.tree.u16("tmp")).c_str());
        if (c.old_file) f.tree.file(c.name, "old content");
        const auto before = names_in(f.tree.root());
        f.h.save_answers = {save_choice{f.tree.u16(c.name), 0}};
        int packing_texts = 0;
        // The callback runs while the export is under way, which is the only chance to stop it:
        // cb_saveas_clicked returns only when the export is over. Outside the packing case the
        // first yield already asks for the stop.
        f.h.on_yield = [&](long long, scripted_host& h) {
            if (!c.while_packing) {
                h.stop = true;
                return;
            }
            // The first text after the last row is that row's; the next ones are packing's.
            if (h.last_progress.find(u"保存文件") != std::u16string::npos && ++packing_texts == 2)
                h.stop = true;
        };
        cb_saveas_clicked(f.w.dw_2, f.h, std::chrono::milliseconds(0));
        // Fewer than two such texts would mean that the stop was never requested, and the checks
        // below would then be judging a finished export.
        if (c.while_packing) {
            EXPECT_GE(packing_texts, 2);
        }
        EXPECT_TRUE(f.h.messages.empty());
        EXPECT_EQ(f.h.lock_calls, (std::vector<int>{1, 0}));
        EXPECT_EQ(f.h.progress_closes, 1);
        // An equal listing covers both cases: a new name must not appear, and an old file must
        // still be there. Its content is compared separately below.
        EXPECT_EQ(names_in(f.tree.root()), before);
        EXPECT_TRUE(names_in(f.tree.path("tmp")).empty());
        if (c.old_file) {
            EXPECT_EQ(slurp(f.tree.path(c.name)), "old content");
        }
    }
}

// Runs a command and returns its standard output.
std::string run(const std::string& cmd, int* status) {
    // The status handed back is what pclose returns, on POSIX a wait status and not a plain exit
    // code: exit code 127 arrives as 127 * 256. It is -1 if the command could not be started.
    std::string out;
    // The smart pointer closes the pipe if appending to the output throws. On the normal path
    // release() gives it up first, so that pclose runs once and its result can be kept.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    if (!p) {
        *status = -1;
        return out;
    }
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
    *status = pclose(p.release());
    return out;
}

// Tries to import the module and does not just look for an interpreter, since a Python without
// openpyxl is no use here. Returns the first that works, or an empty string, on which the callers
// skip their test.
std::string python_with_openpyxl() {
    for (const char* py : {"/usr/bin/python3", "python3"}) {
        int st = 0;
        (void)run(std::string(py) + " -c 'import openpyxl' 2>/dev/null", &st);
        if (st == 0) return py;
    }
    return {};
}

fs::path dump_script() {
    // The environment variable wins, for builds whose source path is not usable at run time.
    if (const char* src = std::getenv("DS_SOURCE_DIR"))
        return fs::path(src) / "tests/scripts/xlsx_dump.py";
    // Three steps up lead from tests/core/view/views_test.cpp to tests, and from there to
    // tests/scripts/xlsx_dump.py. Moving this file to another depth breaks the path.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts/xlsx_dump.py";
}

// One cell as the dump script prints it. The kinds checked below are 's' for text, 'n' for a
// number and 'd' for a date; value is text in all of them, and format is the cell's number format.
struct cell {
    char kind;
    std::string value, format;
};

// (row, column) -> cell, from the dump script.
std::map<std::pair<int, int>, cell> read_back(const fs::path& xlsx, int* sheets) {
    // Must not be empty: the tests check for a Python with openpyxl before they call this.
    const std::string py = python_with_openpyxl();
    int st = 0;
    const std::string out =
        run(py + " '" + dump_script().string() + "' '" + xlsx.string() + "'", &st);
    // A failed script does not end the function. Its output goes into the message, and whatever
    // lines it did print are still parsed.
    EXPECT_EQ(st, 0) << out;
    std::map<std::pair<int, int>, cell> cells;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t pos = 0, tab;
        // Cuts the line at its tabs. The piece after the last tab is added below the loop, so an
        // empty last field is still counted.
        while ((tab = line.find('\t', pos)) != std::string::npos) {
            f.push_back(line.substr(pos, tab - pos));
            pos = tab + 1;
        }
        f.push_back(line.substr(pos));
        // One kind of line gives the number of sheets as "sheets", tab, number. The others
        // describe a cell in five fields: row, column, kind, value and format.
        if (f[0] == "sheets") {
            *sheets = std::stoi(f[1]);
            continue;
        }
        // Rows and columns are those of the sheet, counted from 1, with the headings in row 1.
        // Cells the script does not print have no entry, which is how the tests recognise an empty
        // cell.
        cells[{std::stoi(f[0]), std::stoi(f[1])}] = cell{f[2][0], f[3], f[4]};
    }
    return cells;
}

TEST(Export, WorkbookReadsBackWithHeadingsRowsAndTypes) {
    if (!xlsx_available()) GTEST_SKIP() << "built without libxlsxwriter";
    if (python_with_openpyxl().empty()) GTEST_SKIP() << "python3-openpyxl missing";
    for (const auto& [name, type_index] : {std::pair{"列表.xlsx", 1}, std::pair{"list", 0}}) {
        SCOPED_TRACE(name);
        dedup_fixture f;
        fill_marked(f);
        // A row with a Chinese name, a note, seconds in its time; one with no date.
        datetime t;
        ASSERT_TRUE(datetime::from_fields({2020, 12, 31, 23, 58, 30, 0}, &t));
        const long a = f.add_row(u"/d/照片 1.jpg", u".jpg", 1234567, t);
        (void)f.w.dw_2.setitem(a, icol_filegroup, 3);
        (void)f.w.dw_2.setitem(a, icol_note, u"读取错误!");
        const long b = f.add_row(u"/d/照片 2.jpg", u".jpg", 1234567, t);
        (void)f.w.dw_2.setitem(b, icol_filegroup, 3);
        (void)f.w.dw_2.setitem(b, icol_dupsweeper, 1);
        (void)f.w.dw_2.setnull(b, icol_createdate);
        cb_repeat_clicked(f.w.dw_2);  // the export holds the rows on show only
        const long shown = f.w.dw_2.rowcount();
        ASSERT_EQ(shown, 7);

        f.h.save_answers = {save_choice{f.tree.u16(name), type_index}};
        cb_saveas_clicked(f.w.dw_2, f.h);
        EXPECT_TRUE(said_done(f.h));
        const std::string written =
            std::string(name).find('.') == std::string::npos ? std::string(name) + ".xlsx" : name;
        ASSERT_EQ(names_in(f.tree.root()), std::vector<std::string>{written});

        int sheets = 0;
        auto cells = read_back(f.tree.path(written), &sheets);
        EXPECT_EQ(sheets, 1);
        const auto cols = d_rename_file();
        for (std::size_t c = 0; c < cols.size(); ++c) {
            const auto& x = cells[{1, static_cast<int>(c + 1)}];
            EXPECT_EQ(x.kind, 's');
            EXPECT_EQ(x.value, to_utf8(cols[c].heading));
        }
        std::size_t expected_cells = cols.size();
        for (long r = 1; r <= shown; ++r) {
            for (int c = 1; c <= static_cast<int>(cols.size()); ++c) {
                SCOPED_TRACE(std::to_string(r) + "/" + std::to_string(c));
                const auto v = f.w.dw_2.getitem(r, c);
                const auto it = cells.find({static_cast<int>(r) + 1, c});
                const bool empty = std::holds_alternative<std::monostate>(v) ||
                                   (std::holds_alternative<std::u16string>(v) &&
                                    std::get<std::u16string>(v).empty());
                if (empty) {
                    EXPECT_TRUE(it == cells.end());
                    continue;
                }
                ++expected_cells;
                ASSERT_TRUE(it != cells.end());
                const cell& x = it->second;
                if (const auto* n = std::get_if<std::int64_t>(&v)) {
                    EXPECT_EQ(x.kind, 'n');
                    EXPECT_EQ(std::stod(x.value), static_cast<double>(*n));
                } else if (const auto* d = std::get_if<double>(&v)) {
                    EXPECT_EQ(x.kind, 'n');
                    EXPECT_DOUBLE_EQ(std::stod(x.value), *d);
                } else if (const auto* s = std::get_if<std::u16string>(&v)) {
                    EXPECT_EQ(x.kind, 's');
                    EXPECT_EQ(x.value, to_utf8(*s));
                } else if (const auto* t2 = std::get_if<datetime>(&v)) {
                    const auto fl = t2->fields();
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", fl.year,
                                  fl.month, fl.day, fl.hour, fl.minute, fl.second);
                    EXPECT_EQ(x.kind, 'd');
                    EXPECT_EQ(x.value, buf);
                    EXPECT_EQ(x.format, "yyyy-mm-dd hh:mm");
                }
            }
        }
        EXPECT_EQ(cells.size(), expected_cells);
        // Spot checks in the order on show: group 1's reference first, the Chinese rows last.
        EXPECT_EQ((cells[{2, 4}].value), "/d/g1-ref.bin");
        EXPECT_EQ((cells[{7, 4}].value), "/d/照片 1.jpg");
        EXPECT_EQ((cells[{7, 10}].value), "读取错误!");
        EXPECT_EQ((cells[{7, 5}].value), "2020-12-31 23:58:30");
        EXPECT_EQ((cells[{8, 7}].value), "1234567.0");
    }
}

// Names that XML cannot carry as they are: the workbook still reads back, each
// such character as U+FFFD, control characters as Excel's _xHHHH_ escapes.
TEST(Export, WorkbookOfNamesXmlForbidsReadsBack) {
    if (!xlsx_available()) GTEST_SKIP() << "built without libxlsxwriter";
    if (python_with_openpyxl().empty()) GTEST_SKIP() << "python3-openpyxl missing";
    const struct {
        std::u16string name;
        std::u16string read;
    } cases[] = {
        {u"a\uFFFFb", u"a\uFFFDb"},
        {u"a\uFFFEb", u"a\uFFFDb"},
        {u"a" + std::u16string(1, char16_t(0xDCFF)) + u"b", u"a\uFFFDb"},
        {u"a\x01"
         u"b",
         u"a_x0001_b"},
        {u"a\x1F"
         u"b",
         u"a_x001F_b"},
        {u"a\U0001F600b", u"a\U0001F600b"},
    };
    dedup_fixture f;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        (void)f.add_row(u"/d/" + cases[i].name, u".无", 1, at_minute(static_cast<int>(i)));
    f.h.save_answers = {save_choice{f.tree.u16("names.xlsx"), 0}};
    cb_saveas_clicked(f.w.dw_2, f.h);
    EXPECT_TRUE(said_done(f.h));
    int sheets = 0;
    auto cells = read_back(f.tree.path("names.xlsx"), &sheets);
    ASSERT_EQ(sheets, 1);
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r) {
        const std::u16string path = f.path(r);
        const auto& c = *std::find_if(std::begin(cases), std::end(cases),
                                      [&](const auto& x) { return path == u"/d/" + x.name; });
        EXPECT_EQ((cells[{static_cast<int>(r) + 1, 4}].value), to_utf8(u"/d/" + c.read));
    }
}

// The text list for people is valid UTF-16: a strict decoder takes it, with
// U+FFFD for a name byte that was not UTF-8. The program's own files keep it.
TEST(Export, TextOfAnUndecodableNameIsValidUtf16) {
    dedup_fixture f;
    const std::u16string lone(1, char16_t(0xDC80));
    f.add_row(u"/d/bad" + lone + u".bin", u".bin", 1, at_minute(1));
    f.add_row(u"/d/\U0001F600.bin", u".bin", 1, at_minute(2));
    f.h.save_answers = {save_choice{f.tree.u16("list.txt"), 0}};
    cb_saveas_clicked(f.w.dw_2, f.h);
    EXPECT_TRUE(said_done(f.h));
    const std::string bytes = slurp(f.tree.path("list.txt"));
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_FALSE(lone_surrogate_at(text, i)) << i;
    EXPECT_NE(text.find(u"/d/bad\uFFFD.bin"), std::u16string::npos);
    EXPECT_NE(text.find(u"/d/\U0001F600.bin"), std::u16string::npos);
    // The program's own text keeps the byte.
    EXPECT_NE(testing::text_bytes(f.w.dw_2).find(std::string("\x80\xDC", 2)), std::string::npos);
#ifndef _WIN32  // Python's strict decoder as well, where there is one
    int st = 0;
    for (const char* py : {"/usr/bin/python3", "python3"}) {
        const std::string out = run(std::string(py) +
                                        " -c \"import sys; t = open(sys.argv[1], 'rb')"
                                        ".read().decode('utf-16-le', 'strict'); print('ok')\" '" +
                                        f.tree.path("list.txt").string() + "' 2>&1",
                                    &st);
        if (out.find("not found") != std::string::npos || st == 127 * 256) continue;
        EXPECT_EQ(out, "ok\n");
        return;
    }
    GTEST_SKIP() << "no python3 for the strict decoder";
#endif
}

// Nothing is left behind when the target cannot be written, and one box says why.
TEST(Export, AFailedExportLeavesNoFileAndSaysSo) {
    for (const char* name : {"list.xlsx", "list.txt"}) {
        if (std::string(name).ends_with(".xlsx") && !xlsx_available()) continue;
        for (const bool target_is_folder : {false, true}) {
            SCOPED_TRACE(std::string(name) +
                         (target_is_folder ? " over a folder" : " in a missing folder"));
            dedup_fixture f;
            fill_marked(f);
            f.tree.dir("tmp");
            testing::scoped_env tmp("TMPDIR", to_utf8(f.tree.u16("tmp")).c_str());
            // The folder "missing" is never created, so no file can be opened there. The other
            // case puts a folder with a file in it exactly where the export should go.
            std::string rel = std::string("missing/") + name;
            if (target_is_folder) {
                rel = name;
                f.tree.dir(rel);
                f.tree.file(rel + "/inside", "keep");
            }
            const auto before = names_in(f.tree.root());
            f.h.save_answers = {save_choice{f.tree.u16(rel), 0}};
            cb_saveas_clicked(f.w.dw_2, f.h);
            // A hard check, because the lines below read the first message. The box has to name
            // the full target and give a reason.
            ASSERT_EQ(f.h.messages.size(), 1u);
            EXPECT_EQ(f.h.messages[0].title, u"提示");
            EXPECT_NE(f.h.messages[0].text.find(f.tree.u16(rel)), std::u16string::npos);
            EXPECT_NE(f.h.messages[0].text.find(u"原因"), std::u16string::npos);
            EXPECT_EQ(f.h.messages[0].buttons, mb_buttons::ok);
            EXPECT_EQ(names_in(f.tree.root()), before);
            EXPECT_TRUE(names_in(f.tree.path("tmp")).empty());
            // The listing does not look into subfolders, so the file inside the folder needs its
            // own check.
            if (target_is_folder) {
                EXPECT_EQ(slurp(f.tree.path(rel + "/inside")), "keep");
            }
        }
    }
}

// export_list says what it did and shows no message: written (a name without an
// extension gets the chosen type's), failed with the reason, stopped; its
// structured progress counts the rows written.
TEST(Export, ExportListSaysWhatItDid) {
    // The columns are the case name, the path asked for, whether to stop, whether a file is
    // expected, and the target reported. Only "list" has a target that differs from its path, as
    // the type adds .txt.
    const struct {
        const char* name;
        const char* rel;
        bool stop;
        bool written;
        const char* target;  // the file it wrote or meant to write
    } cases[] = {
        {"written", "list.txt", false, true, "list.txt"},
        {"an extension added", "list", false, true, "list.txt"},
        {"failed", "missing/list.txt", false, false, "missing/list.txt"},
        {"stopped", "list.txt", true, false, "list.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dedup_fixture f;
        fill_marked(f);
        f.tree.dir("tmp");
        testing::scoped_env tmp("TMPDIR", to_utf8(f.tree.u16("tmp")).c_str());
        // Sets the flag at every yield, to false as well, so the same callback serves all cases.
        f.h.on_yield = [&c](long long, scripted_host& h) { h.stop = c.stop; };
        // The text is the second type offered when the workbook is.
        const int text_type = xlsx_available() ? 1 : 0;
        const export_outcome r = export_list(
            f.w.dw_2, f.h, save_choice{f.tree.u16(c.rel), text_type}, std::chrono::milliseconds(0));
        EXPECT_TRUE(f.h.messages.empty());
        EXPECT_EQ(r.written, c.written);
        EXPECT_EQ(r.stopped, c.stop);
        EXPECT_EQ(r.target, f.tree.u16(c.target));
        // The number of rows meant for the file, reported even when the export failed or was
        // stopped.
        EXPECT_EQ(r.rows, 7);
        // A reason comes only with a failure. A stop is the user's own wish and leaves it empty.
        EXPECT_EQ(r.reason.empty(), c.written || c.stop);
        EXPECT_EQ(fs::exists(f.tree.path(c.target)), c.written);
        if (!c.written && !c.stop) {
            EXPECT_EQ(export_failure_text(r),
                      u"导出文件列表失败!\n" + f.tree.u16(c.target) + u"\n原因: " + r.reason);
        }
        // A file that cannot be made fails before the first row.
        EXPECT_EQ(f.h.progress_records.empty(), !c.written && !c.stop);
        // Empty for the failed case, so the loop then checks nothing. Otherwise each record has
        // the same total of 7 and never counts past it.
        for (const work_progress& p : f.h.progress_records) {
            EXPECT_EQ(p.phase, work_phase::export_list);
            EXPECT_EQ(p.items, 7u);
            EXPECT_LE(p.item, p.items);
        }
        if (c.written) {
            EXPECT_EQ(f.h.progress_records.back().item, 7u);
        }
    }
}

// The export library opens its files with the C runtime's narrow calls, which
// on Windows cannot spell every name: Chinese names of the temporary folder, the
// target's folder and the file still give the workbook, and no scratch file stays.
TEST(Export, WorkbookUnderChineseTemporaryAndTargetFolders) {
    if (!xlsx_available()) GTEST_SKIP() << "built without libxlsxwriter";
    dedup_fixture f;
    fill_marked(f);
    f.tree.dir("临时");
    f.tree.dir("导出");
    const std::string tmp = to_utf8(f.tree.u16("临时"));
    testing::scoped_env tmpdir("TMPDIR", tmp.c_str()), win_tmp("TMP", tmp.c_str()),
        win_temp("TEMP", tmp.c_str());
    std::u16string now_tmp = fs::temp_directory_path().u16string();
    while (now_tmp.ends_with(u'/') || now_tmp.ends_with(u'\\')) now_tmp.pop_back();
    ASSERT_EQ(now_tmp, f.tree.path("临时").u16string());
    f.h.save_answers = {save_choice{f.tree.u16("导出/列表.xlsx"), 0}};
    cb_saveas_clicked(f.w.dw_2, f.h);
    EXPECT_TRUE(said_done(f.h)) << (f.h.messages.empty() ? "" : to_utf8(f.h.messages[0].text));
    EXPECT_EQ(names_in(f.tree.path("导出")), std::vector<std::string>{"列表.xlsx"});
    EXPECT_EQ(slurp(f.tree.path("导出/列表.xlsx")).substr(0, 2), "PK");
    EXPECT_TRUE(names_in(f.tree.path("临时")).empty());
}

// The name's extension picks the format, in any letter case; any other name is
// refused with the known extensions and nothing is written.
TEST(Export, TheExtensionPicksTheFormat) {
    dedup_fixture f;
    fill_marked(f);
    f.tree.dir("folder");
    const struct {
        const char* name;
        const char* starts;  // the first bytes written; nullptr: refused
        write_error error = write_error::none;
    } cases[] = {
        {"list.txt", "\xFF\xFE"},
        {"LIST.TXT", "\xFF\xFE"},
        {"list.tsv", "\xE5\xBA\x8F\xE5\x8F\xB7\t"},
        {"list.Csv", "\xEF\xBB\xBF\xE5\xBA\x8F\xE5\x8F\xB7,"},
        {"list.xlsx", "PK"},
        {"report", nullptr},
        {"report.doc", nullptr},
        {"report.xlsx.bak", nullptr},
        {".csv", nullptr},
        {"folder", nullptr, write_error::folder},
        {"new.txt/", nullptr, write_error::ends_in_separator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).ends_with(".xlsx") && !xlsx_available()) continue;
        const auto before = names_in(f.tree.root());
        const export_outcome r = export_file(f.w.dw_2, f.h, f.tree.u16(c.name));
        EXPECT_TRUE(f.h.messages.empty());  // the caller says what went wrong
        if (c.starts) {
            EXPECT_TRUE(r.written) << to_utf8(r.reason);
            EXPECT_EQ(slurp(f.tree.path(c.name)).substr(0, std::strlen(c.starts)), c.starts);
            continue;
        }
        EXPECT_FALSE(r.written);
        EXPECT_TRUE(r.name_refused);
        EXPECT_EQ(r.error, c.error);
        if (c.error == write_error::none) {
            EXPECT_NE(r.reason.find(export_extension_list()), std::u16string::npos);
            EXPECT_NE(r.reason_english.find(to_utf8(export_extension_list())), std::string::npos);
        }
        EXPECT_EQ(names_in(f.tree.root()), before);
    }
    EXPECT_TRUE(fs::is_empty(f.tree.path("folder")));
}

// The window's Save As comes again when the name was refused (here a read-only
// file: refused, as Windows' own dialog does); a failure in writing is told once.
TEST(Export, TheWindowAsksAgainForARefusedName) {
    dedup_fixture f;
    fill_marked(f);
    f.tree.file("ro.txt", "keep");
    f.tree.set_readonly("ro.txt");
    f.h.save_answers = {save_choice{f.tree.u16("ro.txt"), 0},
                        save_choice{f.tree.u16("list.doc"), 0},
                        save_choice{f.tree.u16("list.txt"), 0}};
    cb_saveas_clicked(f.w.dw_2, f.h);
    ASSERT_EQ(f.h.messages.size(), 3u);
    EXPECT_EQ(f.h.messages[2].text, u"导出完毕!共 7 行\n" + f.tree.u16("list.txt"));
    EXPECT_NE(f.h.messages[0].text.find(f.tree.u16("ro.txt")), std::u16string::npos);
    EXPECT_NE(f.h.messages[0].text.find(u"原因: 文件是只读的"), std::u16string::npos);
    EXPECT_NE(f.h.messages[1].text.find(export_extension_list()), std::u16string::npos);
    EXPECT_EQ(slurp(f.tree.path("ro.txt")), "keep");
    EXPECT_EQ(slurp(f.tree.path("list.txt")), testing::text_bytes(f.w.dw_2, true));
    EXPECT_TRUE(f.h.save_answers.empty());
#ifndef _WIN32
    // A full disk is no matter of the name: one message, no second dialog.
    dedup_fixture g;
    fill_marked(g);
    g.h.save_answers = {save_choice{g.tree.u16("big.txt"), 0},
                        save_choice{g.tree.u16("other.txt"), 0}};
    {
        testing::file_size_limit limit(64);
        cb_saveas_clicked(g.w.dw_2, g.h);
    }
    ASSERT_EQ(g.h.messages.size(), 1u);
    EXPECT_NE(g.h.messages[0].text.find(u"原因: 磁盘空间不足"), std::u16string::npos);
    EXPECT_EQ(g.h.save_answers.size(), 1u);
    EXPECT_TRUE(names_in(g.tree.root()).empty());
#endif
}

// Without the workbook library (as on a machine that lacks it) a workbook is
// not offered, and a name ending in .xlsx gets one clear message and no file.
TEST(Export, WithoutTheWorkbookLibraryNothingIsWritten) {
    dedup_fixture f;
    fill_marked(f);
    // Set before the first question to xlsx_available(), so that the test runs the same way in a
    // build that has the library.
    testing::scoped_env missing("DUPSWEEPER_NO_XLSXWRITER", "1");
    EXPECT_FALSE(xlsx_available());
    const export_outcome r = export_file(f.w.dw_2, f.h, f.tree.u16("list.xlsx"));
    EXPECT_FALSE(r.written);
    // The name itself is fine, so asking for another would not help. That sets this failure apart
    // from an unknown extension.
    EXPECT_FALSE(r.name_refused);
    EXPECT_NE(r.reason_english.find("libxlsxwriter"), std::string::npos) << r.reason_english;
    EXPECT_TRUE(names_in(f.tree.root()).empty());
    f.h.save_answers = {std::nullopt};
    cb_saveas_clicked(f.w.dw_2, f.h);
    EXPECT_TRUE(f.h.messages.empty());
}

// The workbook's scratch files go beside the target: no temporary folder needed.
TEST(Export, WorkbookNeedsNoTemporaryFolder) {
    if (!xlsx_available()) GTEST_SKIP() << "built without libxlsxwriter";
    dedup_fixture f;
    fill_marked(f);
    // A path that is never created. An export that put its scratch files in the system's temporary
    // folder would fail here.
    const std::string nowhere = to_utf8(f.tree.u16("no/such/tmp"));
    testing::scoped_env tmpdir("TMPDIR", nowhere.c_str()), win_tmp("TMP", nowhere.c_str()),
        win_temp("TEMP", nowhere.c_str());
    // The old file shows that replacing a target works too: its three letters must give way to a
    // workbook.
    f.tree.file("out/list.xlsx", "old");
    const export_outcome r = export_file(f.w.dw_2, f.h, f.tree.u16("out/list.xlsx"));
    EXPECT_TRUE(r.written) << r.reason_english;
    EXPECT_EQ(slurp(f.tree.path("out/list.xlsx")).substr(0, 2), "PK");
    // The scratch files lie in this same folder while the export runs, so a single name proves
    // that they were removed or moved into place.
    EXPECT_EQ(names_in(f.tree.path("out")), std::vector<std::string>{"list.xlsx"});
}

}  // namespace
}  // namespace ds
