// Duplicate folders from the check's groups: by names and content or by content
// alone, largest first, each folder once, the kept folder first; and the marks
// that let an action work on every file of the copies' trees.
#include "dedup/folder_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/main_state.h"
#include "base/text.h"

namespace ds {
namespace {

struct file_row {
    const char* path;
    int group;  // 0: unique
    int mark;
    std::int64_t size;
};

// photos and backup/photos alike; old is photos/2019 under other names; one
// with a unique file in it; single copies of photos/2019 elsewhere.
const file_row tree[] = {
    {"/s/photos/2019/a.jpg", 1, 0, 100},
    {"/s/photos/2019/b.jpg", 2, 0, 200},
    {"/s/photos/2020/c.jpg", 3, 0, 300},
    {"/s/photos/empty.txt", 0, 0, 0},
    {"/s/backup/photos/2019/a.jpg", 1, 1, 100},
    {"/s/backup/photos/2019/b.jpg", 2, 1, 200},
    {"/s/backup/photos/2020/c.jpg", 3, 1, 300},
    {"/s/backup/photos/empty.txt", 0, 0, 0},
    {"/s/old/x.jpg", 1, 1, 100},
    {"/s/old/y.jpg", 2, 1, 200},
    {"/s/copy2019/a.jpg", 1, 1, 100},
    {"/s/copy2019/b.jpg", 2, 1, 200},
    {"/s/mixed/a.jpg", 1, 1, 100},
    {"/s/mixed/b.jpg", 2, 1, 200},
    {"/s/mixed/unique.bin", 0, 0, 999},
};

void fill(grid& g) {
    for (const file_row& f : tree) {
        const long r = g.insertrow(0);
        (void)g.setitem(r, icol_machineid, cell_value{std::int64_t{r}});
        (void)g.setitem(r, icol_filepath, cell_value{from_utf8(f.path)});
        (void)g.setitem(r, icol_filegroup, cell_value{std::int64_t{f.group}});
        (void)g.setitem(r, icol_dupsweeper, cell_value{std::int64_t{f.mark}});
        (void)g.setitem(r, icol_filesizebyte, cell_value{f.size});
    }
}

// Each group as "kept copy ..." of paths, with its first folder's file count and bytes.
std::vector<std::string> shown(const std::vector<folder_group>& groups) {
    std::vector<std::string> out;
    for (const folder_group& g : groups) {
        std::string line = std::to_string(g.folders.front().files) + "/" +
                           std::to_string(g.folders.front().bytes) + ":";
        for (const folder_copy& f : g.folders) line += " " + to_utf8(f.path);
        out.push_back(line);
    }
    return out;
}

const std::vector<std::u16string> scan_folders = {u"/s/"};

TEST(folder_groups, ByNamesLargestFirstEachFolderOnce) {
    main_state w;
    fill(w.dw_2);
    EXPECT_EQ(shown(find_folder_groups(w.dw_2, scan_folders, folder_rule::names)),
              (std::vector<std::string>{
                  "4/600: /s/photos /s/backup/photos",
                  // Inside a reported folder, photos/2019 is the original of the copy
                  // found elsewhere; backup/photos/2019 is not reported again.
                  "2/300: /s/photos/2019 /s/copy2019",
              }));
}

TEST(folder_groups, ByContentTheNamesDoNotCount) {
    main_state w;
    fill(w.dw_2);
    EXPECT_EQ(shown(find_folder_groups(w.dw_2, scan_folders, folder_rule::content)),
              (std::vector<std::string>{
                  "4/600: /s/photos /s/backup",  // backup holds only its photos
                  "2/300: /s/photos/2019 /s/old /s/copy2019",
              }));
}

TEST(folder_groups, TheCopiesTreesAreMarkedAgainstTheirCounterparts) {
    main_state w;
    fill(w.dw_2);
    const auto groups = find_folder_groups(w.dw_2, scan_folders, folder_rule::names);
    EXPECT_EQ(mark_folder_copies(w.dw_2, groups, folder_rule::names), 6);
    // Every copy in a group with the file of its relative name in the kept folder.
    std::map<std::int64_t, std::vector<std::string>> by_group;
    for (long r = 1; r <= w.dw_2.rowcount(); ++r) {
        const auto g = w.dw_2.getitemint(r, icol_filegroup).value_or(0);
        if (g <= 0) continue;
        by_group[g].push_back(
            std::string(w.dw_2.getitemint(r, icol_dupsweeper) == 1 ? "copy " : "kept ") +
            to_utf8(w.dw_2.itemview(r, icol_filepath)));
    }
    std::vector<std::vector<std::string>> got;
    for (auto& [g, rows] : by_group) {
        std::sort(rows.begin(), rows.end());
        got.push_back(rows);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{
                       {"copy /s/backup/photos/2019/a.jpg", "copy /s/copy2019/a.jpg",
                        "kept /s/photos/2019/a.jpg"},
                       {"copy /s/backup/photos/2019/b.jpg", "copy /s/copy2019/b.jpg",
                        "kept /s/photos/2019/b.jpg"},
                       {"copy /s/backup/photos/2020/c.jpg", "kept /s/photos/2020/c.jpg"},
                       {"copy /s/backup/photos/empty.txt", "kept /s/photos/empty.txt"},
                   }));
}

}  // namespace
}  // namespace ds
