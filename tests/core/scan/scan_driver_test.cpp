// The scan driver on fixture trees: rows and their filters, options, messages,
// the results file, Stop across scan folders, and the scan button.
#include "scan/scan_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/scan_folders.h"
#include "grid/definitions.h"
#include "grid/format.h"
#include "scan_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"

namespace ds::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh tree, window state and host. saved is declared first, so it copies the
// globals before the constructor body changes is_program_path, and being destroyed last it puts
// them back after the other members are gone.
class scan_driver : public ::testing::Test {
  protected:
    scan_globals saved;
    temp_tree tree;
    main_state w;
    scripted_host host;
    std::vector<std::int16_t> results;

    // The program folder is its own subfolder of the tree, so the results file written there does
    // not turn up in the folders the tests scan. The path ends in a separator because the file
    // name is appended to it directly.
    scan_driver() {
        tree.dir("prog");
        is_program_path = tree.u16("prog") + path_sep;
    }
    // A scan-folder row; nullopt leaves the cell without a value.
    void add_row(std::optional<std::u16string> path, std::optional<std::u16string> ext = u".*") {
        // The returned row number addresses the two cells below. Tests rely on rows keeping the
        // order of these calls, since results is compared position by position.
        const long r = w.dw_1.insertrow(0);
        if (path)
            (void)w.dw_1.setitem(r, icol_diskarea, std::u16string_view(*path));
        else
            (void)w.dw_1.setnull(r, icol_diskarea);
        if (ext)
            (void)w.dw_1.setitem(r, icol_2fileext, std::u16string_view(*ext));
        else
            (void)w.dw_1.setnull(r, icol_2fileext);
    }
    // Keeps only the per-folder results. Tests that need counts, the stop flag or the save outcome
    // call scan_files themselves.
    void scan() { results = scan_files(w, host).walk_results; }
    [[nodiscard]] fs::path results_file() const { return tree.path("prog/dupsweeper.dat"); }
    // The results file as lines of UTF-16 text, BOM and line ends removed.
    [[nodiscard]] std::vector<std::u16string> results_lines() const {
        // Binary mode keeps CR LF as written, so the line-end check below sees the real bytes.
        std::ifstream in(results_file(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::u16string text;
        // Joins two bytes into one UTF-16 unit, low byte first: FF FE becomes 0xFEFF. The casts to
        // unsigned char keep bytes from 0x80 up from being sign-extended into the other half.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        EXPECT_FALSE(text.empty());
        if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
        std::vector<std::u16string> lines;
        std::size_t pos = 0;
        // Each line must end in CR LF, the last one included. A tail without it fails the test and
        // is left out of the returned lines.
        while (pos < text.size()) {
            const auto end = text.find(u"\r\n", pos);
            EXPECT_NE(end, std::u16string::npos) << "line without CR LF";
            if (end == std::u16string::npos) break;
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        return lines;
    }
    // Sorting makes the comparison independent of the order in which the platform delivers folder
    // entries. It compares bytes, so capitals come first: "B/b.TXT" stands before "B/b.mp3". With
    // rel given, paths are relative to that subfolder instead of the tree root.
    [[nodiscard]] std::vector<std::string> sorted_rows(std::string_view rel = {}) const {
        auto v = row_paths(w.dw_2, rel.empty() ? tree.u16() + path_sep : tree.u16(rel) + path_sep);
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Keeps empty fields, so n tabs give n + 1 fields: "a", tab, tab, "b" yields three, and a line
// ending in a tab yields an empty last field. The ten-column checks depend on this, as the tenth
// field of a row is empty.
std::vector<std::u16string> split_tabs(const std::u16string& line) {
    std::vector<std::u16string> out;
    std::size_t pos = 0;
    while (true) {
        const auto end = line.find(u'\t', pos);
        out.push_back(
            line.substr(pos, end == std::u16string::npos ? std::u16string::npos : end - pos));
        if (end == std::u16string::npos) return out;
        pos = end + 1;
    }
}

TEST_F(scan_driver, each_row_has_its_own_extension_filter_and_empty_paths_are_skipped) {
    tree.file("A/a.mp3", "1");
    tree.file("A/a.wav", "1");
    tree.file("B/b.mp3", "1");
    tree.file("B/b.TXT", "1");
    add_row(tree.u16("A"), u" .mp3 ");  // blanks around the filter are removed
    add_row(tree.u16("B"), u"");        // an empty filter lists every file
    add_row(u"", u".mp3");
    add_row(std::nullopt, u".mp3");
    add_row(tree.u16("A"), u".*");
    add_row(tree.u16("B"), std::nullopt);  // no value at all: nothing matches
    add_row(tree.u16("B"), u".txt");

    scan();
    // 0 marks the two rows skipped for want of a path. The row without a filter value is still
    // walked and returns 1, though it lists nothing.
    EXPECT_EQ(results, (std::vector<std::int16_t>{1, 1, 0, 0, 1, 1, 1}));
    // Row 1 gives a.mp3, row 2 both files of B, row 5 both files of A and row 7 b.TXT, which shows
    // that the filter ignores case. A file matched by two rows is listed twice.
    EXPECT_EQ(sorted_rows(), (std::vector<std::string>{"A/a.mp3", "A/a.mp3", "A/a.wav", "B/b.TXT",
                                                       "B/b.TXT", "B/b.mp3"}));
    // The numbering runs through the whole list and does not start again at each scan folder.
    for (long r = 1; r <= w.dw_2.rowcount(); ++r)
        EXPECT_EQ(w.dw_2.getitemint(r, icol_machineid), r);
    // The row order follows the scan-folder rows.
    EXPECT_EQ(w.dw_2.itemview(1, icol_filepath), tree.u16("A/a.mp3"));
}

TEST_F(scan_driver, options_come_from_the_leading_digit_of_the_drop_down_texts) {
    tree.file("o/f1", "1");
    tree.file("o/d2/f2", "1");
    tree.file("o/d2/d3/f3", "1");
    tree.file("o/##x/f", "1");
    add_row(tree.u16("o"));
    // Walks through every pairing of the six depth entries with the two rule entries. The globals
    // checked below are 1-based while the entry indexes start at 0, hence the + 1.
    for (int d = 0; d < 6; ++d) {
        for (int rule = 0; rule < 2; ++rule) {
            SCOPED_TRACE(to_utf8(ddlb_2_entries[d]) + " " + to_utf8(ddlb_1_entries[rule]));
            w.ddlb_1_text = ddlb_1_entries[rule];
            w.ddlb_2_text = ddlb_2_entries[d];
            scan();
            EXPECT_EQ(ii_dir_type, rule + 1);
            EXPECT_EQ(ii_scan_layers, d + 1);
            // Under the first rule, depth 1 reaches o and its direct subfolders: f1, d2/f2 and
            // ##x/f. One more level adds d2/d3/f3, and deeper settings find nothing further. Under
            // the second rule the count is 2 at every depth.
            const long expected = rule == 1 ? 2 : (d == 0 ? 3 : 4);
            EXPECT_EQ(w.dw_2.rowcount(), expected);
        }
    }
}

// Records the redraw switches in order, so a test can check that drawing goes off before the list
// changes and is on again at the end.
class redraw_log : public grid_listener {
  public:
    std::vector<bool> calls;
    void setredraw(bool on) override { calls.push_back(on); }
};

TEST_F(scan_driver, empties_the_list_shows_its_messages_and_saves_the_results) {
    tree.file("m/x.txt", "12");
    tree.file("m/y.txt", "3");
    add_row(tree.u16("m"));
    (void)w.dw_2.insertrow(0);  // a row of the previous scan
    // Set beforehand so that the check after the scan proves the scan clears it.
    w.ib_checked_repeat = true;
    redraw_log log;
    w.dw_2.set_listener(&log);

    scan();
    // The log is a local that dies before the fixture's grid, so the grid must not keep a pointer
    // to it.
    w.dw_2.set_listener(nullptr);
    EXPECT_EQ(w.dw_2.rowcount(), 2);
    EXPECT_FALSE(w.ib_checked_repeat);
    EXPECT_EQ(host.progress_opens, 1);
    EXPECT_EQ(host.progress_closes, 1);
    EXPECT_FALSE(host.progress_is_open);
    // Two texts only, the opening one and the final count: this scan reads too few entries for the
    // running counter to show up between them.
    ASSERT_EQ(host.progress_texts.size(), 2u);
    EXPECT_EQ(host.progress_texts[0], u"搜索指定文件夹内的所有文件");
    EXPECT_EQ(host.progress_texts[1], u"共找到符合的文件: 2个,保存结果...");
    EXPECT_TRUE(host.messages.empty());
    ASSERT_FALSE(log.calls.empty());
    EXPECT_FALSE(log.calls.front());
    EXPECT_TRUE(log.calls.back());

    const auto lines = results_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(split_tabs(lines[0]).size(), 10u);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = split_tabs(lines[i]);
        ASSERT_EQ(f.size(), 10u) << to_utf8(lines[i]);
        const long r = static_cast<long>(i);
        EXPECT_EQ(f[0], to_u16(r));
        EXPECT_EQ(f[1], w.dw_2.getitemstring(r, icol_filename));
        // Compared as numbers, so the check does not depend on how many decimals the file writes.
        EXPECT_EQ(std::stod(to_utf8(f[2])), *w.dw_2.getitemnumber(r, icol_filesizedec));
        EXPECT_EQ(f[3], w.dw_2.getitemstring(r, icol_filepath));
        EXPECT_EQ(parse_datetime(f[4]), w.dw_2.getitemdatetime(r, icol_createdate));
        EXPECT_EQ(f[5], u".txt");
        EXPECT_EQ(f[6], to_u16(*w.dw_2.getitemint(r, icol_filesizebyte)));
        EXPECT_EQ(f[7], u"0");
        EXPECT_EQ(f[8], u"0");
        EXPECT_EQ(f[9], u"");
    }
    // Compared as sets because either file may be delivered first.
    EXPECT_EQ(std::set<std::u16string>({split_tabs(lines[1])[3], split_tabs(lines[2])[3]}),
              std::set<std::u16string>({tree.u16("m/x.txt"), tree.u16("m/y.txt")}));
}

TEST_F(scan_driver, an_empty_scan_folder_list_writes_the_heading_line_alone) {
    (void)w.dw_2.insertrow(0);
    // The row inserted above stands for an earlier scan. It must go even though there is no folder
    // to walk.
    scan();
    EXPECT_EQ(w.dw_2.rowcount(), 0);
    EXPECT_EQ(host.progress_texts.back(), u"共找到符合的文件: 0个,保存结果...");
    EXPECT_EQ(results_lines().size(), 1u);
}

TEST_F(scan_driver, same_folder_twice_and_with_a_trailing_separator) {
    tree.file("s/one.txt", "1");
    tree.file("s/sub/two.txt", "1");
    add_row(tree.u16("s"));
    add_row(tree.u16("s") + path_sep);
    scan();
    ASSERT_EQ(w.dw_2.rowcount(), 4);
    // The second walk repeats the first in the same order, so rows 1 and 2 match rows 3 and 4.
    // Equal paths also show that the trailing separator is not doubled.
    for (long r = 1; r <= 2; ++r)
        EXPECT_EQ(w.dw_2.itemview(r, icol_filepath), w.dw_2.itemview(r + 2, icol_filepath));
    EXPECT_EQ(sorted_rows("s"),
              (std::vector<std::string>{"one.txt", "one.txt", "sub/two.txt", "sub/two.txt"}));
}

TEST_F(scan_driver, a_missing_folder_adds_nothing_and_the_others_are_scanned) {
    tree.file("here/f", "1");
    add_row(tree.u16("gone"));
    add_row(tree.u16("here"));
    add_row(u"   ");  // blanks are a path, passed on unchanged
    scan();
    // A path of blanks is tried and fails with -1, unlike an empty path, which is skipped with 0.
    EXPECT_EQ(results, (std::vector<std::int16_t>{-1, 1, -1}));
    EXPECT_EQ(sorted_rows(), std::vector<std::string>{"here/f"});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(results_lines().size(), 2u);
}

TEST_F(scan_driver, stop_in_the_first_folder_keeps_its_rows_and_writes_no_results_file) {
    for (int i = 0; i < 20; ++i) {
        tree.file("f1/" + std::to_string(i), "1");
        tree.file("f2/" + std::to_string(i), "1");
        tree.file("f3/" + std::to_string(i), "1");
    }
    add_row(tree.u16("f1"));
    add_row(tree.u16("f2"));
    add_row(tree.u16("f3"));
    // Known content in the old results file shows afterwards whether a stopped scan touched it.
    tree.file("prog/dupsweeper.dat", "previous");
    // Stop at the 8th entry of f1: ".", ".." and five files were read before it.
    host.on_yield = [](long long n, scripted_host& h) {
        if (n == 8) h.stop = true;
    };
    scan();
    // The folder being walked and the ones not yet begun all report -100, so the vector still has
    // one result per row.
    EXPECT_EQ(results, (std::vector<std::int16_t>{-100, -100, -100}));
    EXPECT_EQ(w.dw_2.rowcount(), 5);
    // rfind with position 0 can only match at the start, which makes it a prefix test.
    for (const auto& p : sorted_rows()) EXPECT_EQ(p.rfind("f1/", 0), 0u) << p;
    // Each remaining folder yields once and returns.
    EXPECT_EQ(host.yields, 10);
    // The count says the scan was stopped, not that it saves.
    EXPECT_EQ(host.progress_texts.back(), u"扫描已停止!到停止时找到符合的文件: 5个,未保存结果");
    EXPECT_EQ(host.progress_closes, 1);
    // Read as plain bytes, since results_lines expects UTF-16 text.
    std::ifstream in(results_file(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "previous");
    // The probe tries to close the first 256 handle numbers and counts the successes, so 0 means
    // the stopped walk closed its own search.
    EXPECT_EQ(open_search_handles(), 0);
}

// The scan button tells what went wrong, after the progress window has gone: each
// scan folder it could not search with the reason, a stop with the files found
// until then. A scan that went well ends without a word, as it always did.
TEST_F(scan_driver, the_button_names_folders_it_could_not_search_and_a_stop) {
    tree.file("here/f", "1");
    tree.file("here/g", "1");
    tree.file("plain.txt", "1");
    tree.file("deep/top.txt", "1");
    tree.file("deep/a/b/below.txt", "1");
    tree.file("deep/c/d/below.txt", "1");
    const std::u16string gone = tree.u16("gone"), plain = tree.u16("plain.txt");
    const std::u16string found_two = u"扫描完毕!共找到符合的文件: 2个";
    // The folders are named in scan-folder order, each with its reason. The searchable one between
    // them is left out.
    const std::u16string bad_rows =
        u"\n\n以下扫描文件夹无法搜索:\n" + gone + u" (文件夹不存在)\n" + plain + u" (不是文件夹)";
    // One row per button click: text is the expected message box, count the last progress text.
    // depth has a default, so only the case about depth names one.
    const struct {
        const char* what;
        std::vector<std::u16string> rows;
        long stop_at;         // yield that stops; 0 = none
        std::u16string text;  // empty: no message
        std::u16string count;
        std::u16string_view depth = ddlb_2_entries[3];
    } table[] = {
        {"all well", {tree.u16("here")}, 0, u"", u"共找到符合的文件: 2个,保存结果..."},
        // Two levels: deep and its folders a and c; a/b and c/d are not entered.
        {"cut by the depth",
         {tree.u16("deep")},
         0,
         u"扫描完毕!共找到符合的文件: 1个\n另有 2 个文件夹超出扫描深度, 未扫描",
         u"共找到符合的文件: 1个,保存结果...",
         ddlb_2_entries[0]},
        {"missing and not a folder",
         {gone, tree.u16("here"), plain},
         0,
         found_two + bad_rows,
         u"共找到符合的文件: 2个,保存结果..."},
        // ".", ".." and one file before the stop.
        {"stopped",
         {tree.u16("here")},
         4,
         u"扫描已停止!到停止时找到符合的文件: 1个\n文件列表不完整, 没有保存结果。",
         u"扫描已停止!到停止时找到符合的文件: 1个,未保存结果"},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        // A new host drops the texts, messages, lock calls, stop flag and yield count of the
        // previous case. The handler must therefore be installed after this line.
        host = scripted_host{};
        (void)w.dw_1.reset();
        for (const auto& r : tc.rows) add_row(r);
        w.ddlb_2_text = tc.depth;
        host.on_yield = [&](long long n, scripted_host& h) {
            // Yields count from 1, so a stop_at of 0 never matches and the scan runs to its end.
            if (n == tc.stop_at) h.stop = true;
        };
        cb_scandisk_clicked(w, host);
        EXPECT_EQ(host.lock_calls, (std::vector<int>{1, 0}));
        EXPECT_EQ(host.progress_texts.back(), tc.count);
        if (tc.text.empty()) {
            EXPECT_TRUE(host.messages.empty());
            continue;
        }
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].title, u"提示");
        EXPECT_EQ(host.messages[0].text, tc.text);
        EXPECT_EQ(host.messages[0].icon, mb_icon::information);
        EXPECT_EQ(host.messages[0].buttons, mb_buttons::ok);
        // The host noted whether the progress window was open when the message came, which pins
        // the order: close first, then tell.
        EXPECT_FALSE(host.messages[0].progress_open);
    }
}

#ifndef _WIN32
// A folder this user may not read (root reads every folder: the case needs another user).
TEST_F(scan_driver, a_folder_without_permission_is_named_with_its_reason) {
    if (geteuid() == 0) GTEST_SKIP() << "root may read every folder";
    tree.file("locked/f", "1");
    fs::permissions(tree.path("locked"), fs::perms::none);
    add_row(tree.u16("locked"));
    const scan_result r = scan_files(w, host);
    // Access is given back before any assertion, because a failing ASSERT leaves the test at once
    // and would leave the folder locked when the tree is cleaned up.
    fs::permissions(tree.path("locked"), fs::perms::owner_all);
    ASSERT_EQ(r.unsearchable.size(), 1u);
    EXPECT_EQ(r.unsearchable[0].why, plat::folder_error::no_access);
    EXPECT_EQ(scan_closing_text(r), u"扫描完毕!共找到符合的文件: 0个\n\n以下扫描文件夹无法搜索:\n" +
                                        tree.u16("locked") + u" (没有访问权限)");
}
#endif

// What scan_files returns and the structured progress beside its texts: entries
// read and files listed as they grow, no total known up front.
TEST_F(scan_driver, says_what_it_did_and_counts_entries_and_files_as_it_goes) {
    tree.file("d/a.txt", "1");
    tree.file("d/b.txt", "22");
    tree.file("d/.hidden", "3");
    tree.file("d/sub/c.txt", "4");
    for (const char* name : {"e/1", "e/2", "e/3"}) tree.file(name, "5");
    tree.dir("empty");
    struct scan_case {
        const char* name;
        std::vector<std::string> rows;  // scan folders below the tree
        long long stop_at;              // the yield that stops, 0 = never
        long rows_listed;
        std::vector<std::int16_t> walked;
        std::uint32_t entries;
        bool stopped;
    };
    // In the first case d gives 2 + 4 entries and sub 2 + 1, together 9. The hidden file counts as
    // an entry read but is not listed, leaving three rows. A folder that cannot be searched adds
    // no entries.
    const scan_case cases[] = {
        // ".", ".." and 4 entries of d, then ".", ".." and c.txt of sub.
        {"done", {"d"}, 0, 3, {1}, 9, false},
        {"a folder that cannot be searched", {"none", "d"}, 0, 3, {-1, 1}, 9, false},
        {"nothing found", {"empty"}, 0, 0, {1}, 2, false},
        // Stop at the 5th entry of e, after ".", ".." and two files.
        {"stopped", {"e", "e"}, 5, 2, {-100, -100}, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)w.dw_1.reset();
        for (const auto& row : c.rows) add_row(tree.u16(row));
        // Removes the file of the previous case, so its existence after the scan speaks for this
        // case alone.
        fs::remove(results_file());
        host = scripted_host{};
        host.on_yield = [&c](long long n, scripted_host& h) {
            if (n == c.stop_at) h.stop = true;
        };
        const scan_result r = scan_files(w, host);
        EXPECT_EQ(r.rows, c.rows_listed);
        EXPECT_EQ(r.rows, w.dw_2.rowcount());
        EXPECT_EQ(r.walk_results, c.walked);
        EXPECT_EQ(r.entries, c.entries);
        EXPECT_EQ(r.stopped, c.stopped);
        EXPECT_EQ(r.save_tried, !c.stopped);
        EXPECT_EQ(r.saved, !c.stopped);
        EXPECT_EQ(fs::exists(results_file()), !c.stopped);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(host.lock_calls.empty());  // the button's to do

        ASSERT_FALSE(host.progress_records.empty());
        // Highest values so far: both counters may stand still between records but must not go
        // back.
        std::uint64_t item = 0, found = 0;
        for (const work_progress& p : host.progress_records) {
            EXPECT_EQ(p.phase, work_phase::scan);
            EXPECT_EQ(p.items, 0u);
            EXPECT_EQ(p.bytes_total, 0u);
            EXPECT_GE(p.item, item);
            EXPECT_GE(p.found, found);
            item = p.item;
            found = p.found;
        }
        // The last record has to carry the final totals, even if the scan was stopped.
        EXPECT_EQ(item, c.entries);
        EXPECT_EQ(found, static_cast<std::uint64_t>(c.rows_listed));
    }
}

TEST_F(scan_driver, the_progress_counter_runs_on_across_scan_folders) {
    // Each folder holds 598 files plus "." and "..", 600 entries in all. The 1000th entry is thus
    // the 400th of q. A counter restarted for each folder would stop at 600 and its text would
    // never appear.
    for (int i = 0; i < 598; ++i) {
        tree.file("p/" + std::to_string(i));
        tree.file("q/" + std::to_string(i));
    }
    add_row(tree.u16("p"));
    add_row(tree.u16("q"));
    scan();
    ASSERT_EQ(host.progress_texts.size(), 3u);
    // The counter text shows the first 15 characters of the current folder's path and then three
    // dots. Finding it at 0 checks the beginning only, so whatever follows is left open.
    EXPECT_EQ(host.progress_texts[1].find(u"扫描: 1000次  " + tree.u16("q").substr(0, 15) + u"..."),
              0u);
}

TEST_F(scan_driver, a_results_file_that_cannot_be_written_is_not_reported) {
    tree.file("m/x.txt", "1");
    add_row(tree.u16("m"));
    tree.dir("prog/dupsweeper.dat");  // a folder where the file should go
    // The write fails because a folder already has the file's name. The rows stay in the list, no
    // message appears and the progress window is still closed once.
    scan();
    EXPECT_EQ(w.dw_2.rowcount(), 1);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(fs::is_directory(results_file()));
    EXPECT_EQ(host.progress_closes, 1);
}

TEST_F(scan_driver, the_command_lines_settings_several_extensions_levels_and_the_report) {
    tree.file("c/a.mp3", "1");
    tree.file("c/b.wav", "1");
    tree.file("c/c.txt", "1");
    tree.file("c/.hidden.mp3", "1");
    tree.file("c/sub/d.mp3", "1");
    tree.file("c/sub/deeper/e.mp3", "1");
    add_row(tree.u16("c"), u".txt");  // the row's own filter gives way to w.filetypes
    w.filetypes = {u".mp3", u".wav"};
    // Two levels cover c and sub. The folder deeper is counted as beyond the depth and e.mp3 is
    // not seen.
    w.scan_levels = 2;
    scan_result report = scan_files(w, host);
    // One walk: every file once, in walk order.
    EXPECT_EQ(sorted_rows(), (std::vector<std::string>{"c/a.mp3", "c/b.wav", "c/sub/d.mp3"}));
    EXPECT_EQ(report.walk_results, std::vector<std::int16_t>{1});
    // .hidden.mp3 would pass the extension filter, but it is left out as hidden and counted here.
    EXPECT_EQ(report.hidden_or_system_skipped, 1u);
    EXPECT_EQ(report.folders_beyond_depth, 1u);
    EXPECT_EQ(report.subfolders_unsearchable, 0u);
    EXPECT_EQ(report.entries, 11u);  // "." and ".." with 5 entries in c, with 2 in sub
    EXPECT_TRUE(report.save_tried);
    EXPECT_TRUE(report.saved);
    EXPECT_EQ(results_lines().size(), 4u);

    // Back to the window's settings: the row's filter and the depth list.
    w.filetypes.clear();
    // With an empty type list and level 0 the scan goes back to the row's .txt filter and the
    // depth text. That depth reaches deeper, so no folder is counted as cut off.
    w.scan_levels = 0;
    report = scan_files(w, host);
    EXPECT_EQ(sorted_rows(), std::vector<std::string>{"c/c.txt"});
    EXPECT_EQ(report.folders_beyond_depth, 0u);
}

TEST_F(scan_driver, the_results_file_goes_where_it_is_told_or_nowhere) {
    tree.file("m/x.txt", "1");
    add_row(tree.u16("m"));
    scan_result report;

    // Switched off, saving is not even tried, which keeps save_tried apart from a save that
    // failed.
    w.save_results = false;
    report = scan_files(w, host);
    EXPECT_FALSE(report.save_tried);
    EXPECT_FALSE(fs::exists(results_file()));
    EXPECT_FALSE(fs::exists(tree.path("m/dupsweeper.dat")));

    w.save_results = true;
    // A path given here replaces the default place: the file appears there and none is written in
    // the program folder.
    w.results_path = tree.u16("out.dat");
    report = scan_files(w, host);
    EXPECT_TRUE(report.save_tried && report.saved);
    EXPECT_TRUE(fs::is_regular_file(tree.path("out.dat")));
    EXPECT_FALSE(fs::exists(results_file()));

    // The parent folders do not exist, so the save is tried and fails. The caller learns this from
    // the result alone, as no message is shown.
    w.results_path = tree.u16("no/such/folder/out.dat");
    report = scan_files(w, host);
    EXPECT_TRUE(report.save_tried);
    EXPECT_FALSE(report.saved);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(scan_driver, the_scan_button_locks_the_controls_around_the_scan) {
    tree.file("m/x.txt", "1");
    add_row(tree.u16("m"));
    std::vector<int> locks_during_scan;
    host.on_yield = [&](long long, scripted_host& h) {
        // Copies the lock calls at the first yield only, since the vector is no longer empty
        // afterwards. Finding just {1} shows that the lock came before the walk and the release
        // after it.
        if (locks_during_scan.empty()) locks_during_scan = h.lock_calls;
    };
    cb_scandisk_clicked(w, host);
    EXPECT_EQ(locks_during_scan, std::vector<int>{1});
    EXPECT_EQ(host.lock_calls, (std::vector<int>{1, 0}));
    EXPECT_EQ(w.dw_2.rowcount(), 1);
    EXPECT_EQ(results_lines().size(), 2u);
}

#ifndef _WIN32
// A working folder removed before the start leaves no program folder: the scan
// and the scan-folder list write nothing, neither there nor at the root.
TEST_F(scan_driver, AWorkingFolderThatIsGoneGetsNoFiles) {
    // Noted beforehand because such files may already lie at the root of the machine. The test
    // compares before and after instead of demanding that they be absent.
    const bool dat_at_root = fs::exists("/dupsweeper.dat");
    const bool list_at_root = fs::exists("/dupsweeper_scanpath.dll");
    const fs::path old_cwd = fs::current_path();
    tree.dir("gone");
    fs::current_path(tree.path("gone"));
    // POSIX systems let a process remove the folder it is working in, leaving it without a valid
    // current path. That is the state init_program_path has to meet.
    fs::remove(tree.path("gone"));
    init_program_path();
    // Restored at once, so the rest of the test and the tests after it run in a folder that
    // exists.
    fs::current_path(old_cwd);
    EXPECT_EQ(is_program_path, u"");

    tree.file("d/a.txt", "a");
    add_row(tree.u16("d"));
    scan();
    // The scan itself still works without a program folder; only the writing of files falls away.
    EXPECT_EQ(w.dw_2.rowcount(), 1);
    EXPECT_FALSE(save_scan_folders(w));
    main_state loaded;
    (void)load_scan_folders(loaded);
    // Loading is tried as well: with no program folder it must not pick up a list from elsewhere,
    // so the new window state stays without rows.
    EXPECT_EQ(loaded.dw_1.rowcount(), 0);
    EXPECT_EQ(fs::exists("/dupsweeper.dat"), dat_at_root);
    EXPECT_EQ(fs::exists("/dupsweeper_scanpath.dll"), list_at_root);
}
#endif

}  // namespace
}  // namespace ds::testing
