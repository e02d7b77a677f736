// The walk with folders listed ahead on helper threads gives what the walk on
// one thread gives: the same rows in the same order, the same counts, texts and
// yields, the same folders recorded for the actions, under every rule, depth and
// filter, and when stopped.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fs/folders.h"
#include "grid/definitions.h"
#include "grid/grid.h"
#include "scan/n_filetouch.h"
#include "scan_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"

namespace ds::testing {
namespace {

// A tree of nested folders, some holding "##", hidden entries and files of a
// few extensions and sizes.
void random_tree(temp_tree& t, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> folders = {"top"};
    for (int i = 0; i < 60; ++i) {
        const std::string& up = folders[rng() % folders.size()];
        if (std::count(up.begin(), up.end(), '/') >= 5) continue;
        const unsigned kind = rng() % 8;
        const std::string name = kind == 0   ? "a##b" + std::to_string(i)
                                 : kind == 1 ? ".hidden" + std::to_string(i)
                                 : kind == 2 ? "tmp"
                                             : "d" + std::to_string(i);
        folders.push_back(up + "/" + name);
        t.dir(folders.back());
    }
    const char* exts[] = {".txt", ".MP3", ".tmp", "", ".bin"};
    for (int i = 0; i < 300; ++i) {
        const std::string& in = folders[rng() % folders.size()];
        const std::string name = (rng() % 10 == 0 ? "." : "") + std::string("f") +
                                 std::to_string(i) + exts[rng() % std::size(exts)];
        t.file(in + "/" + name, std::string(rng() % 50, 'x'));
    }
}

struct walked {
    std::vector<std::tuple<std::u16string, std::u16string, std::u16string, std::int64_t>> rows;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint64_t> exclusion_hits;
    // The folders the scan records for the actions: of every row, the scan
    // folder's part of its folder and the folder's identity as its search saw it.
    std::vector<std::tuple<std::size_t, std::uint64_t, std::uint64_t>> folders;
    std::size_t folders_seen = 0;
    std::vector<std::u16string> texts;
    long long yields = 0;
    std::int16_t result = 0;
    bool operator==(const walked&) const = default;
};

walked walk(const temp_tree& t, unsigned threads, const walk_options& o, long long stop_at) {
    grid list{d_rename_file()};
    scripted_host h;
    h.on_yield = [&](long long n, scripted_host& host) {
        if (n == stop_at) host.stop = true;
    };
    n_filetouch ft;
    plat::scanned_folders seen;
    ft.seen = &seen;
    ft.walk_threads = threads;
    ft.filter = walk_filter(o);
    walked w;
    w.result = ft.of_directory(t.u16("top"), u"*.*", list, 1, h);
    for (long r = 1; r <= list.rowcount(); ++r)
        w.rows.emplace_back(list.getitemstring(r, icol_filepath).value_or(u""),
                            list.getitemstring(r, icol_filename).value_or(u""),
                            list.getitemstring(r, icol_fileext).value_or(u""),
                            list.getitemint(r, icol_filesizebyte).value_or(-1));
    w.counts = {ft.lul_find_qty,  ft.hidden_or_system_skipped, ft.folders_beyond_depth, ft.excluded,
                ft.outside_sizes, ft.subfolders_unsearchable,  ft.folders_other_device};
    w.exclusion_hits = ft.filter.exclusion_hits();
    w.folders_seen = seen.size();
    for (const auto& row : w.rows) {
        const auto* e = seen.find(plat::folder_part(std::get<0>(row)));
        w.folders.emplace_back(e ? e->root_len : 0, e && e->id ? e->id->device : 0,
                               e && e->id ? e->id->inode : 0);
    }
    w.texts = h.progress_texts;
    w.yields = h.yields;
    return w;
}

TEST(WalkThreads, GiveTheRowsAndCountsOfTheWalkOnOneThread) {
    scan_globals saved;
    const struct {
        const char* name;
        std::int16_t rule, layers;
        walk_options o;
        long long stop_at = 0;
    } cases[] = {
        {"every level", 1, 6, {}},
        {"three levels", 1, 3, {}},
        {"folders holding two hashes", 2, 6, {}},
        {"hidden entries and one file system", 1, 6, {.hidden = true, .one_file_system = true}},
        {"exclusions and a size range",
         1,
         6,
         {.min_size = 3, .max_size = 40, .excludes = {u"tmp/", u"*.bin", u"d1*/f*"}}},
        {"stopped early", 1, 6, {}, 40},
        {"stopped late", 1, 6, {}, 300},
    };
    for (const unsigned seed : {1u, 2u}) {
        temp_tree t;
        random_tree(t, seed);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(seed));
            scan_globals::set(c.rule, c.layers);
            const walked one = walk(t, 1, c.o, c.stop_at);
            EXPECT_FALSE(one.rows.empty());
            for (const unsigned threads : {2u, 5u}) {
                SCOPED_TRACE(threads);
                EXPECT_EQ(walk(t, threads, c.o, c.stop_at), one);
            }
        }
    }
}

}  // namespace
}  // namespace ds::testing
