// The directory walker on fixture trees: the order of its rows, its progress
// texts and repaints, its counter across walks, Stop and trees as deep as paths go.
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

// The same walk written as plain recursion over the platform's search.
void recursive_walk(const std::u16string& dir, int level, int layers,
                    std::vector<std::u16string>& out) {
    // The entries are taken in the order the platform's search delivers them, and `dir` has to end
    // in a separator because names are appended to it directly.
    for (const auto& e : list_folder(dir)) {
        // The search delivers these two like other entries; following them would recurse without
        // end.
        if (e.name == u"." || e.name == u"..") continue;
        if (e.attributes & (file_attribute_hidden | file_attribute_system)) continue;
        if (e.attributes & file_attribute_directory) {
            // The test is on the level of the folder being read, so one more level than `layers`
            // is read. With `layers` 2, level 1 enters level 2 and level 2 enters level 3, but the
            // folders found in level 3 are left out.
            if (level <= layers) recursive_walk(dir + e.name + path_sep, level + 1, layers, out);
            continue;
        }
        out.push_back(dir + e.name);
    }
}

TEST_F(walker, rows_come_depth_first_in_delivery_order) {
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        tree.file("o/f" + n, "1");
        tree.file("o/d" + n + "/g" + n, "1");
        tree.file("o/d" + n + "/e/h" + n, "1");
        tree.file("o/d" + n + "/e/f/deep" + n, "1");
    }
    // Two layers reach `o`, `d0` and `d0/e`, but not `d0/e/f`, so the `deep` files must give no
    // rows.
    scan_globals::set(1, 2);
    ASSERT_EQ(walk(tree.u16("o")), 1);
    std::vector<std::u16string> expected;
    recursive_walk(tree.u16("o") + path_sep, 1, 2, expected);
    ASSERT_EQ(list.rowcount(), static_cast<long>(expected.size()));
    // Six each of the `f`, `g` and `h` files. The fixed number checks the reference walk itself,
    // so that two equally short lists cannot pass as agreement.
    ASSERT_EQ(expected.size(), 18u);
    for (long r = 1; r <= list.rowcount(); ++r) {
        EXPECT_EQ(list.itemview(r, icol_filepath), expected[static_cast<std::size_t>(r - 1)]);
        EXPECT_EQ(list.getitemint(r, icol_machineid), r);
    }
}

// Records each switch of redrawing in order, so the test can compare the whole sequence and not
// just the final state.
class redraw_log : public grid_listener {
  public:
    std::vector<bool> calls;
    void setredraw(bool on) override { calls.push_back(on); }
};

std::u16string last15(std::u16string_view s) {
    return std::u16string(s.substr(s.size() > 15 ? s.size() - 15 : 0));
}

TEST_F(walker, progress_text_and_repaint_every_1000_entries) {
    // Long names in a folder with a long path, and (on POSIX) short names in a
    // folder whose path is shorter than 15: both parts are cut or taken whole.
    struct progress_case {
        std::u16string folder;
        std::size_t texts;
    };
    // With "." and ".." the folder has 2102 entries, which gives texts at 1000 and 2000. All these
    // names end in "r-long-name.dat", so the cut name is the same for each file; the short names
    // of the other case tell the entries apart.
    for (int i = 0; i < 2100; ++i)
        tree.file("long/" + std::to_string(i) + "-a-rather-long-name.dat");
    std::vector<progress_case> cases = {{tree.u16("long") + path_sep, 2}};
#ifndef _WIN32
    // `mkdtemp` writes the final name into this array, so it cannot be a literal. Path and
    // separator make 14 characters, one below the cut at 15.
    char short_dir[] = "/tmp/dsXXXXXX";
    ASSERT_NE(mkdtemp(short_dir), nullptr);
    struct cleanup {
        fs::path p;
        ~cleanup() {
            std::error_code ec;
            fs::remove_all(p, ec);
        }
    } guard{short_dir};
    for (int i = 0; i < 1100; ++i) std::ofstream(fs::path(short_dir) / std::to_string(i));
    cases.push_back({from_utf8(short_dir) + path_sep, 1});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.folder));
        scan_globals::set(1, 4);
        // The counter belongs to the object and is not reset by a walk, so a shared one would
        // start the second case at 2102 and put its text at another entry.
        n_filetouch fresh;
        redraw_log log;
        list.set_listener(&log);
        host.progress_texts.clear();
        ASSERT_EQ(fresh.of_directory(c.folder, u"*.*", list, 1, host), 1);
        // The log ends with this round while the list lives on, so the list must not keep pointing
        // to it.
        list.set_listener(nullptr);

        // Listing the unchanged folder again gives the order the walk saw; the entry that brings
        // the count to `k * 1000` has index `k * 1000 - 1`.
        const auto entries = list_folder(c.folder);
        ASSERT_EQ(host.progress_texts.size(), c.texts);
        for (std::size_t k = 1; k <= c.texts; ++k) {
            const std::u16string expected = u"扫描: " + to_u16(static_cast<long long>(k * 1000)) +
                                            u"次  " + c.folder.substr(0, 15) + u"..." +
                                            last15(entries[k * 1000 - 1].name);
            EXPECT_EQ(host.progress_texts[k - 1], expected);
        }
        std::vector<bool> repaint;
        // Around each text redrawing goes on once and off again, and there are no other switches
        // during the walk.
        for (std::size_t k = 0; k < c.texts; ++k) repaint.insert(repaint.end(), {true, false});
        EXPECT_EQ(log.calls, repaint);
        EXPECT_EQ(fresh.lul_find_qty, entries.size());
    }
#ifndef _WIN32
    EXPECT_EQ(host.progress_texts.front().find(u"扫描: 1000次  /tmp/ds"), 0u);
#endif
}

// Each folder has 598 files plus "." and "..", so 600 entries. The first walk stays below 1000;
// the second passes it at its own 400th entry, which shows that the count was carried over.
TEST_F(walker, counter_runs_on_across_walks_of_one_object) {
    scan_globals::set(1, 4);
    for (int i = 0; i < 598; ++i) {
        tree.file("p/" + std::to_string(i));
        tree.file("q/" + std::to_string(i));
    }
    ASSERT_EQ(walk(tree.u16("p")), 1);
    EXPECT_EQ(ft.lul_find_qty, 600u);
    EXPECT_TRUE(host.progress_texts.empty());
    ASSERT_EQ(walk(tree.u16("q")), 1);
    EXPECT_EQ(ft.lul_find_qty, 1200u);
    ASSERT_EQ(host.progress_texts.size(), 1u);
    EXPECT_EQ(host.progress_texts[0].find(u"扫描: 1000次  "), 0u);
}

// Whether the entry `name` of a folder is followed by further entries.
bool has_entries_after(const std::u16string& folder, std::u16string_view name) {
    const auto entries = list_folder(folder);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name) return i + 1 < entries.size();
    ADD_FAILURE() << "no entry " << to_utf8(name);
    return false;
}

TEST_F(walker, stop_unwinds_every_level_and_closes_every_search) {
    // top/a/b: Stop comes while b is being read. b returns -100; a and top return
    // -100 when their own search still has entries (after yielding once more),
    // 1 when it has none.
    struct stop_case {
        const char* name;
        int top_files;
    };
    const stop_case cases[] = {{"top_holds_only_a", 0}, {"top_holds_more", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_tree t;
        for (int i = 0; i < c.top_files; ++i) t.file("top/t" + std::to_string(i), "1");
        t.file("top/a/fa", "1");
        // Several files make sure that `b` still has entries after its first row, so the next
        // yield, where Stop is set, comes while `b` is being read.
        for (int i = 0; i < 5; ++i) t.file("top/a/b/fb" + std::to_string(i), "1");
        const std::u16string top = t.u16("top") + path_sep;
        const std::u16string a = top + u"a" + path_sep;

        scan_globals::set(1, 6);
        grid g{d_rename_file()};
        scripted_host h;
        n_filetouch f;
        long rows_at_stop = -1;
        std::uint32_t count_at_stop = 0;
        long long yield_at_stop = 0;
        const std::u16string in_b = a + u"b" + path_sep;
        h.on_yield = [&](long long n, scripted_host& self) {
            // Keeps the figures of the first yield that saw a row from `b`; later yields during
            // the unwinding must not overwrite them.
            if (self.stop) return;
            for (long r = 1; r <= g.rowcount(); ++r) {
                if (g.itemview(r, icol_filepath).starts_with(in_b)) {
                    self.stop = true;
                    rows_at_stop = g.rowcount();
                    count_at_stop = f.lul_find_qty;
                    yield_at_stop = n;
                    return;
                }
            }
        };
        const std::int16_t result = f.of_directory(t.u16("top"), u"*.*", g, 1, h);

        // Where `b` and `a` come among their neighbours depends on the file system, so the
        // expected result and number of texts are worked out from the actual order.
        const bool a_goes_on = has_entries_after(a, u"b");
        const bool top_goes_on = has_entries_after(top, u"a");
        EXPECT_EQ(result, top_goes_on ? -100 : 1);
        // One text from `b`, and one more from each folder above that still has entries. If `a`
        // goes on and `top` does not, that makes 2, and the walk returns 1.
        const long long stop_texts = 1 + (a_goes_on ? 1 : 0) + (top_goes_on ? 1 : 0);
        ASSERT_GT(rows_at_stop, 0);
        EXPECT_EQ(g.rowcount(), rows_at_stop);
        EXPECT_EQ(f.lul_find_qty, count_at_stop);
        // The yield at which Stop was set counts as the first of these, hence the 1 added.
        EXPECT_EQ(h.yields - yield_at_stop + 1, stop_texts);
        ASSERT_EQ(h.progress_texts.size(), static_cast<std::size_t>(stop_texts));
        for (const auto& text : h.progress_texts) EXPECT_EQ(text, u"正从递归扫描中退出,请稍候...");
        EXPECT_EQ(open_search_handles(), 0);
    }
}

// Stop is looked at after a yield but before an entry is counted, so there is one yield and the
// count stays 0.
TEST_F(walker, stop_before_the_first_entry_returns_at_once) {
    scan_globals::set(1, 4);
    tree.file("s/f", "1");
    host.stop = true;
    EXPECT_EQ(walk(tree.u16("s")), -100);
    EXPECT_EQ(list.rowcount(), 0);
    EXPECT_EQ(ft.lul_find_qty, 0u);
    EXPECT_EQ(host.yields, 1);
    EXPECT_EQ(open_search_handles(), 0);
}

TEST_F(walker, walks_a_tree_as_deep_as_the_path_limit_allows) {
    // One-letter folders as deep as the search specification fits the platform's
    // path limit: 2000 levels (about 4000 characters) on POSIX, MAX_PATH on
    // Windows. Made and removed one level at a time: the library's recursive
    // helpers stop short of such paths.
    std::vector<fs::path> dirs{tree.path("t")};
#ifdef _WIN32
    // Each level adds two characters, a separator and "d". A path of 55 characters for `t` gives
    // 100 levels.
    const int levels = static_cast<int>((255 - tree.u16("t").size()) / 2);
#else
    const int levels = 2000;
#endif
    for (int k = 2; k <= levels; ++k) dirs.push_back(dirs.back() / "d");
    std::vector<fs::path> files;
    for (int k = 1; k <= levels; ++k) {
        ASSERT_TRUE(fs::create_directory(dirs[k - 1])) << k;
        // Files at the first three levels serve the depth-limited walk below; the others show that
        // the walk gets all the way down.
        if (k % 250 == 0 || k <= 3 || k == levels) {
            files.push_back(dirs[k - 1] / ("f" + std::to_string(k)));
            std::ofstream(files.back()) << "1";
        }
    }
    struct cleanup {
        const std::vector<fs::path>& dirs;
        const std::vector<fs::path>& files;
        ~cleanup() {
            std::error_code ec;
            for (const auto& f : files) fs::remove(f, ec);
            // `fs::remove` takes only empty folders, so the files go first and then the folders
            // from the deepest up.
            for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) fs::remove(*it, ec);
        }
    } guard{dirs, files};

    std::vector<std::string> expected;
    for (const auto& f : files) expected.push_back(f.lexically_relative(dirs[0]).generic_string());
    std::sort(expected.begin(), expected.end());

    // As a layer setting, 6 puts no limit on the depth here: the files at the deepest level are
    // expected too.
    scan_globals::set(1, 6);
    ASSERT_EQ(walk(tree.u16("t")), 1);
    EXPECT_EQ(sorted_rows("t"), expected);
    EXPECT_EQ(open_search_handles(), 0);

    scan_globals::set(1, 1);
    // A walk appends to the list, so the rows of the first one have to go before counting.
    list.reset();
    ASSERT_EQ(walk(tree.u16("t")), 1);
    // One layer reads `t` and the folder below it, giving `f1` and `f2`; `f3` lies one level too
    // deep.
    EXPECT_EQ(list.rowcount(), 2);
}

}  // namespace
}  // namespace ds::testing
