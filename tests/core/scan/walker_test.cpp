// The directory walker on fixture trees: what it lists and skips, the columns,
// folder rule, depth, the command line's filters, the extension filter and sizes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <stdlib.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grid/definitions.h"
#include "grid/grid.h"
#include "scan/n_filetouch.h"
#include "scan_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"
#include "walker_fixture.h"

namespace ds::testing {
namespace {

namespace fs = std::filesystem;

// Builds small file trees on disk, walks them and checks the rows that land in the list and the
// counters the walker keeps. A test first sets the scan globals (folder rule, depth digit and, in
// one test, an extension), then creates files and calls walk, which reads those globals when it
// runs. Rows are then found by path or sorted, so that the order the file system lists entries in
// does not matter. Tests that walk the same tree under several settings reset the list before each
// walk, so that row counts belong to one walk.
TEST_F(walker, fills_the_seven_columns_of_each_file) {
    scan_globals::set(1, 4);
    tree.file("top/SONG.MP3", "abc");
    tree.file("top/README");
    tree.file("top/archive.tar.gz", "x");
    struct expected {
        const char* rel;
        std::u16string oldname, ext;
        std::int64_t bytes;
    };
    // The name splits at its last dot: archive.tar.gz gives "archive.tar" and ".gz". A name
    // without a dot still gets an extension, ".无", so the column is not left empty.
    std::vector<expected> cases = {{"top/SONG.MP3", u"SONG", u".mp3", 3},
                                   {"top/README", u"README", u".无", 0},
                                   {"top/archive.tar.gz", u"archive.tar", u".gz", 1}};
#ifndef _WIN32
    tree.file("top/name.", "xy");  // Windows drops a trailing dot
    // A dot at the very end gives the extension ".", which is kept apart from the ".无" of a name
    // with no dot.
    cases.push_back({"top/name.", u"name", u".", 2});
#endif

    ASSERT_EQ(walk(tree.u16("top")), 1);
    ASSERT_EQ(list.rowcount(), static_cast<long>(cases.size()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        // Rows count from 1, so a result of 0 or less means the path is not in the list. The
        // assertion stops the test before such a number is used as a row.
        const long r = row_of(c.rel);
        ASSERT_GT(r, 0);
        EXPECT_EQ(list.getitemint(r, icol_machineid), r);
        EXPECT_EQ(list.getitemstring(r, icol_filename), c.oldname);
        EXPECT_EQ(list.getitemstring(r, icol_fileext), c.ext);
        EXPECT_EQ(list.getitemint(r, icol_filesizebyte), c.bytes);
        // Exact comparison of doubles holds here: 1048576 is 2^20, and dividing by a power of two
        // changes only the exponent for sizes like these.
        EXPECT_EQ(list.getitemnumber(r, icol_filesizedec),
                  static_cast<double>(c.bytes) / 1048576.0);
        // The creation time depends on when the test runs, so only its presence and a plausible
        // year are checked.
        const auto created = list.getitemdatetime(r, icol_createdate);
        ASSERT_TRUE(created.has_value());
        EXPECT_GE(created->fields().year, 2000);
        // The walk only lists files. Both duplicate marks start at 0, the value that the grouping
        // commands take as "in no group".
        EXPECT_EQ(list.getitemint(r, icol_dupsweeper), 0);
        EXPECT_EQ(list.getitemint(r, icol_filegroup), 0);
    }
    EXPECT_TRUE(list.is_consistent());
}

// Lower-casing must reach beyond ASCII: Latin with accents, Greek, Cyrillic and full-width letters
// change, while 无, which has no case, stays as it is.
TEST_F(walker, lower_cases_the_extension) {
    scan_globals::set(1, 4);
    struct lower_case {
        const char* name;
        std::u16string ext;
    };
    const lower_case cases[] = {
        {"a.MP3", u".mp3"},     {"b.Jpg", u".jpg"}, {"c.ÄÉÖ", u".äéö"},
        {"d.ΣΩ", u".σω"},       {"e.ДЖЁ", u".джё"}, {"f.ＡＢ", u".ａｂ"},
        {"g.TXT无", u".txt无"}, {"h.ŁŽ", u".łž"},   {"i.mp3", u".mp3"},
    };
    // Each name starts with its own letter, so files such as a.MP3 and i.mp3 stay apart even where
    // the file system ignores case.
    for (const auto& c : cases) tree.file(std::string("x/") + c.name, "1");
    ASSERT_EQ(walk(tree.u16("x")), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long r = row_of(std::string("x/") + c.name);
        ASSERT_GT(r, 0);
        EXPECT_EQ(list.getitemstring(r, icol_fileext), c.ext);
    }
}

// A folder typed with extra separators must give the same paths as one typed without, since the
// path column is built from what the caller passed in.
TEST_F(walker, gives_the_same_rows_with_or_without_trailing_separators) {
    scan_globals::set(1, 4);
    tree.file("m/a.mp3", "1");
    tree.file("m/sub/b.mp3", "22");
    tree.file("m/sub/deeper/c.txt", "333");
    const std::u16string sep(1, path_sep);
    std::vector<std::u16string> endings = {sep, sep + sep, sep + sep + sep};
#ifdef _WIN32
    endings.push_back(u"/");  // typed "D:\x/" or "D:/x/"
    endings.push_back(u"\\/");
#endif
    // Every column of every row, as the export writes them.
    const auto rows = [&] {
        // Each column is read both as text and as a whole number, with "" and -1 for a value that
        // is missing, so a difference in either reading shows up in the line.
        std::vector<std::string> out;
        for (long r = 1; r <= list.rowcount(); ++r) {
            std::string line;
            for (int c = icol_machineid; c <= icol_note; ++c)
                line += to_utf8(list.getitemstring(r, c).value_or(u"")) + "|" +
                        std::to_string(list.getitemint(r, c).value_or(-1)) + "\t";
            out.push_back(line);
        }
        return out;
    };

    ASSERT_EQ(walk(tree.u16("m")), 1);
    const auto paths = row_paths(list, u"");
    const auto columns = rows();
    ASSERT_EQ(paths.size(), 3u);
    // A separator glued onto one that is already there would show as "//" in a path.
    for (const auto& p : paths) EXPECT_EQ(p.find("//"), std::string::npos) << p;
    for (const auto& ending : endings) {
        SCOPED_TRACE(to_utf8(ending));
        list.reset();
        ASSERT_EQ(walk(tree.u16("m") + ending), 1);
        EXPECT_EQ(row_paths(list, u""), paths);
        // The lines are compared in list order and hold the row number too, so the repeated walk
        // must also meet the entries in the same order.
        EXPECT_EQ(rows(), columns);
    }
}

TEST_F(walker, empty_and_missing_folders_add_nothing) {
    scan_globals::set(1, 4);
    tree.dir("empty");
    EXPECT_EQ(walk(tree.u16("empty")), 1);
    EXPECT_EQ(list.rowcount(), 0);
    EXPECT_EQ(host.yields, 2);  // "." and ".."

    // Cleared so that the zero checked below proves that a missing folder fails before the first
    // yield.
    host.yields = 0;
    EXPECT_EQ(walk(tree.u16("missing")), -1);
    // A trailing separator must not turn a missing folder into one that seems to exist.
    EXPECT_EQ(walk(tree.u16("missing") + path_sep), -1);
    EXPECT_EQ(list.rowcount(), 0);
    EXPECT_EQ(host.yields, 0);
    EXPECT_TRUE(host.progress_texts.empty());

    tree.file("plain.txt", "1");  // a file is no folder to search
    EXPECT_EQ(walk(tree.u16("plain.txt")), -1);
    // Failed searches must not leave a handle open either.
    EXPECT_EQ(open_search_handles(), 0);
}

TEST_F(walker, skips_hidden_and_system_entries_and_never_follows_links) {
    scan_globals::set(1, 6);
    tree.file("top/keep.txt", "k");
    tree.file("top/ro.txt", "r");
    tree.set_readonly("top/ro.txt");  // read-only (and archive) is not hidden
    tree.file("top/sub/s.txt", "s");
#ifdef _WIN32
    const char* hidden_or_system[] = {"top/hidden.txt", "top/system.txt", "top/hdir", "top/sdir"};
    tree.file("top/hidden.txt", "h");
    tree.file("top/system.txt", "s");
    tree.file("top/hdir/inside.txt", "i");
    tree.file("top/sdir/inside.txt", "i");
    for (const char* rel : hidden_or_system) {
        // The names are chosen so that "top/h" marks the hidden pair, and the other two get the
        // system attribute. Attributes are set after the files inside the folders exist.
        const bool hidden = std::string_view(rel).find("top/h") == 0;
        tree.set_attributes(rel, hidden ? file_attribute_hidden : file_attribute_system);
    }
    const std::uint32_t skipped = 4;
#else
    // Dot names are hidden; links, FIFOs and devices are system entries.
    tree.file("top/.hidden.txt", "h");
    tree.file("top/.hdir/inside.txt", "i");
    tree.symlink("top/link_file", tree.path("top/keep.txt"));
    tree.symlink("top/link_dir", tree.path("top/sub"));
    tree.symlink("top/dangling", tree.path("top/nothing"));
    tree.fifo("top/pipe");
    // .hidden.txt, .hdir, the three links and the pipe make six. The file inside .hdir adds
    // nothing, because that folder is not entered.
    const std::uint32_t skipped = 6;
#endif

    ASSERT_EQ(walk(tree.u16("top")), 1);
    EXPECT_EQ(sorted_rows("top"), (std::vector<std::string>{"keep.txt", "ro.txt", "sub/s.txt"}));
    // Counted once each, whether file or folder; nothing inside a skipped folder.
    EXPECT_EQ(ft.hidden_or_system_skipped, skipped);
    // A skipped folder counts only as hidden or system, not also as too deep or unsearchable.
    EXPECT_EQ(ft.folders_beyond_depth, 0u);
    EXPECT_EQ(ft.subfolders_unsearchable, 0u);
}

TEST_F(walker, folder_rule_two_enters_only_paths_holding_two_hashes) {
    // Under rule 2, pop is entered because ##music is already in its path. photos/##in is not
    // reached, because photos itself is refused first. In x#/#y a separator stands between the
    // hashes, so they do not count as two together.
    const char* files[] = {"data/a.txt",
                           "data/##music/m.mp3",
                           "data/##music/pop/p.mp3",
                           "data/photos/ph.jpg",
                           "data/photos/##in/i.txt",
                           "data/a##b/w.txt",
                           "data/x#/#y/z.txt",
                           "data/#/t.txt"};
    for (const char* f : files) tree.file(f, "1");
    struct rule_case {
        std::int16_t rule;
        std::vector<std::string> rows;
    };
    const rule_case cases[] = {
        {1,
         {"##music/m.mp3", "##music/pop/p.mp3", "#/t.txt", "a##b/w.txt", "a.txt",
          "photos/##in/i.txt", "photos/ph.jpg", "x#/#y/z.txt"}},
        {2, {"##music/m.mp3", "##music/pop/p.mp3", "a##b/w.txt", "a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        // Depth digit 6 sets no limit, so a row can be absent only because of the folder rule.
        scan_globals::set(c.rule, 6);
        list.reset();
        ASSERT_EQ(walk(tree.u16("data")), 1);
        EXPECT_EQ(sorted_rows("data"), c.rows);
    }
}

TEST_F(walker, scan_folder_itself_is_not_tested_by_the_folder_rule) {
    // "plain" holds no hashes, yet f.txt must be listed under rule 2: the rule applies to
    // subfolders, not to the folder the user chose.
    tree.file("plain/f.txt", "1");
    tree.file("plain/##sub/g.txt", "1");
    scan_globals::set(2, 4);
    ASSERT_EQ(walk(tree.u16("plain")), 1);
    EXPECT_EQ(sorted_rows("plain"), (std::vector<std::string>{"##sub/g.txt", "f.txt"}));
}

TEST_F(walker, each_depth_entry_lists_its_levels_and_all_levels_has_no_limit) {
    // Level k (1 = the scan folder) holds the file fk.txt; nine levels in all.
    std::string rel = "top";
    // The file goes in before the path grows, giving top/f1.txt, top/d2/f2.txt and so on. The d10
    // appended in the last round is never created.
    for (int k = 1; k <= 9; ++k) {
        tree.file(rel + "/f" + std::to_string(k) + ".txt", "1");
        rel += "/d" + std::to_string(k + 1);
    }
    struct depth_case {
        std::int16_t digit;
        int deepest_level;
    };
    // Digits 1 to 5 list one level more than the digit, since the scan folder is level 1: digit 3
    // reaches f4.txt. Digit 6 lists all nine.
    const depth_case cases[] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digit);
        scan_globals::set(1, c.digit);
        list.reset();
        ASSERT_EQ(walk(tree.u16("top")), 1);
        int deepest = 0;
        for (const auto& p : row_paths(list, tree.u16("top") + path_sep)) {
            const auto at = p.rfind("/f");
            // The scan folder's own file has no "/f" before it, so its number starts at position
            // 1. In d2/f2.txt the number starts two characters after the slash.
            deepest = std::max(deepest, std::stoi(p.substr(at == std::string::npos ? 1 : at + 2)));
        }
        // With one file on each level, a row count equal to the deepest level also proves that no
        // level in between was missed.
        EXPECT_EQ(list.rowcount(), c.deepest_level);
        EXPECT_EQ(deepest, c.deepest_level);
    }
}

TEST_F(walker, a_plain_level_count_lists_that_many_levels_and_counts_the_folders_left_out) {
    // Level k (1 = the scan folder) holds fk.txt and, below level 9, the folder
    // d(k+1); level 2 also holds a second folder e2 with a file.
    std::string rel = "top";
    for (int k = 1; k <= 9; ++k) {
        tree.file(rel + "/f" + std::to_string(k) + ".txt", "1");
        rel += "/d" + std::to_string(k + 1);
    }
    tree.file("top/d2/e3/g.txt", "1");
    struct levels_case {
        std::int32_t levels;
        long rows;
        std::uint32_t beyond;
    };
    // Two levels give f1 and f2 and leave out d3 and e3, so 2 rows and 2 folders. Three levels add
    // f3 and g.txt and leave out only d4. Folders inside one that was left out are not counted, so
    // one level gives 1, for d2 alone. A count far above the real depth acts as no limit.
    const levels_case cases[] = {{1, 1, 1}, {2, 2, 2},  {3, 4, 1},
                                 {8, 9, 1}, {9, 10, 0}, {7000, 10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        scan_globals::set(1, 1);  // the depth choice does not count beside a level count
        // Set after scan_globals::set, because that call also clears the level count: the last
        // walk of this test follows the depth digit again after 7000.
        gi_scan_levels = c.levels;
        list.reset();
        // A new walker for each case, so its count of left-out folders belongs to this walk alone.
        n_filetouch fresh;
        ASSERT_EQ(fresh.of_directory(tree.u16("top"), u"*.*", list, 1, host), 1);
        EXPECT_EQ(list.rowcount(), c.rows);
        EXPECT_EQ(fresh.folders_beyond_depth, c.beyond);
    }
    // The depth choice counts the folders it leaves out the same way.
    scan_globals::set(1, 1);
    list.reset();
    ASSERT_EQ(walk(tree.u16("top")), 1);
    EXPECT_EQ(list.rowcount(), 2);
    EXPECT_EQ(ft.folders_beyond_depth, 2u);  // d3 and e3
}

TEST_F(walker, counts_a_subfolder_whose_search_cannot_start) {
    scan_globals::set(1, 6);
    tree.file("v/a.txt", "1");
    tree.file("v/gone/b.txt", "1");
    tree.file("v/stays/c.txt", "1");
    // The folder goes after its parent's search has listed it.
    host.on_yield = [&](long long n, scripted_host&) {
        // Only the first yield removes the folder: by then its name has been listed, but its own
        // search has not begun.
        if (n == 1) fs::remove_all(tree.path("v/gone"));
    };
    // A subfolder that cannot be searched does not fail the walk. It is recorded with its path and
    // reason, and its sibling is still listed.
    ASSERT_EQ(walk(tree.u16("v")), 1);
    EXPECT_EQ(sorted_rows("v"), (std::vector<std::string>{"a.txt", "stays/c.txt"}));
    EXPECT_EQ(ft.subfolders_unsearchable, 1u);
    ASSERT_EQ(ft.unsearchable_subfolders.size(), 1u);
    EXPECT_EQ(ft.unsearchable_subfolders[0].path, tree.u16("v/gone"));
    EXPECT_EQ(ft.unsearchable_subfolders[0].why, plat::folder_error::missing);
    EXPECT_EQ(open_search_handles(), 0);
}

// The command line's filters: each left out what it says, counted apart.
TEST_F(walker, the_command_lines_filters_list_what_they_say_and_count_what_they_leave_out) {
    scan_globals::set(1, 6);
    tree.file("f/a.txt", "12345");
    tree.file("f/big.bin", std::string(3000, 'b'));
    tree.file("f/empty.txt", "");
    tree.file("f/tmp/t.txt", "t");
    tree.file("f/keep/x.tmp", "x");
#ifdef _WIN32
    tree.file("f/hid.txt", "h");
    tree.set_attributes("f/hid.txt", file_attribute_hidden);
    tree.file("f/hdir/in.txt", "i");
    tree.set_attributes("f/hdir", file_attribute_hidden);
    const char* hidden_file = "hid.txt";
#else
    tree.file("f/.hid.txt", "h");
    tree.file("f/.hdir/in.txt", "i");
    const char* hidden_file = ".hid.txt";
#endif
    // The hidden folder is named to match the platform's hidden file, so one table of expected
    // rows serves both.
    const std::string hdir = std::string(hidden_file) == "hid.txt" ? "hdir" : ".hdir";
    const struct {
        const char* name;
        walk_options o;
        std::vector<std::string> rows;
        std::uint32_t hidden, excluded, outside;
    } cases[] = {
        {"the window's walk",
         {},
         {"a.txt", "big.bin", "empty.txt", "keep/x.tmp", "tmp/t.txt"},
         2,
         0,
         0},
        {"hidden entries",
         {.hidden = true},
         {hdir + "/in.txt", hidden_file, "a.txt", "big.bin", "empty.txt", "keep/x.tmp",
          "tmp/t.txt"},
         0,
         0,
         0},
        {"a size range",
         {.min_size = 1, .max_size = 5},
         {"a.txt", "keep/x.tmp", "tmp/t.txt"},
         2,
         0,
         2},
        {"exclusions by name, path and folder",
         {.excludes = {u"*.tmp", u"tmp/", u"/big.bin"}},
         {"a.txt", "empty.txt"},
         2,
         3,
         0},
        // Matched before anything else: an excluded hidden entry counts as excluded.
        {"an exclusion that matches hidden entries too",
         {.hidden = true, .excludes = {u"*h[id]*"}},
         {"a.txt", "big.bin", "empty.txt", "keep/x.tmp", "tmp/t.txt"},
         0,
         2,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list.reset();
        // The new walker clears the counters of the last case. The filter goes in afterwards,
        // since the assignment would replace it.
        ft = n_filetouch{};
        ft.filter = walk_filter(c.o);
        ASSERT_EQ(walk(tree.u16("f")), 1);
        // Sorted here because ".hdir" and "hdir" take different places in the order.
        auto want = c.rows;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sorted_rows("f"), want);
        EXPECT_EQ(ft.hidden_or_system_skipped, c.hidden);
        // x.tmp, the folder tmp and big.bin make three: t.txt is not counted on its own, because
        // its folder is left out as a whole.
        EXPECT_EQ(ft.excluded, c.excluded);
        // Both limits are inclusive: the 1-byte and 5-byte files stay, while the empty one and the
        // 3000-byte one are outside.
        EXPECT_EQ(ft.outside_sizes, c.outside);
    }
}

// A file named by itself is one row with the path as given, whatever the
// filters; anything else is refused.
TEST_F(walker, a_file_named_by_itself_is_listed_as_one_row) {
    tree.file("g/song.MP3", "12345");
    // Either condition alone would drop this 5-byte file during a walk: it is under 100 bytes, and
    // "*" matches its name.
    ft.filter = walk_filter(walk_options{.min_size = 100, .excludes = {u"*"}});
    EXPECT_EQ(ft.of_file(tree.u16("g/song.MP3"), list), 1);
    ASSERT_EQ(list.rowcount(), 1);
    EXPECT_EQ(list.getitemstring(1, icol_filepath), tree.u16("g/song.MP3"));
    EXPECT_EQ(list.getitemstring(1, icol_filename), u"song");
    EXPECT_EQ(list.getitemstring(1, icol_fileext), u".mp3");
    EXPECT_EQ(list.getitemint(1, icol_filesizebyte), 5);
    EXPECT_TRUE(list.getitemdatetime(1, icol_createdate).has_value());
    EXPECT_EQ(ft.of_file(tree.u16("g"), list), -1);
    EXPECT_EQ(ft.of_file(tree.u16("g/none"), list), -1);
#ifndef _WIN32
    // The link is refused although its target is a regular file that was accepted above.
    tree.symlink("g/link", tree.path("g/song.MP3"));
    tree.fifo("g/pipe");
    EXPECT_EQ(ft.of_file(tree.u16("g/link"), list), -1);
    EXPECT_EQ(ft.of_file(tree.u16("g/pipe"), list), -1);
#endif
    // Still the one row from the first call: a refusal adds nothing.
    EXPECT_EQ(list.rowcount(), 1);
}

TEST_F(walker, extension_filter_is_exact_on_the_lower_cased_extension) {
    tree.file("e/SONG.MP3", "1");
    tree.file("e/other.mp3", "1");  // not song.mp3: names may ignore case
    tree.file("e/song.wav", "1");
    tree.file("e/README", "1");
    struct filter_case {
        std::u16string filter;  // "" = no filter
        std::vector<std::string> rows;
    };
    // The filter text is compared as it stands, so ".MP3" matches nothing, while ".mp3" also finds
    // SONG.MP3. ".无" selects the files without an extension.
    const filter_case cases[] = {
        {u"", {"README", "SONG.MP3", "other.mp3", "song.wav"}},
        {u".mp3", {"SONG.MP3", "other.mp3"}},
        {u".MP3", {}},
        {u".无", {"README"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.filter));
        scan_globals::set(1, 4, c.filter);
        list.reset();
        ASSERT_EQ(walk(tree.u16("e")), 1);
        EXPECT_EQ(sorted_rows("e"), c.rows);
    }
    // Two wanted extensions, and a count that leaves the second one out.
    gs_filetype = {u".wav", u".mp3"};
    for (std::int16_t upper : {2, 1}) {
        // The bound says how many entries of gs_filetype count. With 2, song.wav and both mp3
        // files match; with 1, only song.wav does, though ".mp3" is still in the list.
        gi_filetype_upperbound = upper;
        list.reset();
        ASSERT_EQ(walk(tree.u16("e")), 1);
        EXPECT_EQ(list.rowcount(), upper == 2 ? 3 : 1);
    }
}

TEST_F(walker, sizes_in_bytes_and_megabytes) {
    scan_globals::set(1, 4);
    tree.file("s/zero");
    tree.file("s/one", "1");
    struct size_case {
        const char* rel;
        std::int64_t bytes;
        double mb;
    };
    std::vector<size_case> cases = {{"s/zero", 0, 0.0}, {"s/one", 1, 1.0 / 1048576.0}};
#ifndef _WIN32
    // A sparse file: high half 1, low half 2^30 (on Windows it would take the space).
    fs::resize_file(tree.file("s/big"), 5ull * 1073741824ull);
    // 5368709120 / 1048576 = 5120. A size cut to its low 32 bits would come out as 1024 MB
    // instead.
    cases.push_back({"s/big", 5368709120LL, 5120.0});
#endif

    ASSERT_EQ(walk(tree.u16("s")), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        const long r = row_of(c.rel);
        ASSERT_GT(r, 0);
        EXPECT_EQ(list.getitemint(r, icol_filesizebyte), c.bytes);
        EXPECT_EQ(list.getitemnumber(r, icol_filesizedec), c.mb);
    }
}

}  // namespace
}  // namespace ds::testing
