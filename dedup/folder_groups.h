// Duplicate folders, as rmlint -D and dupeGuru's folder mode report them: groups
// of folders whose whole trees, as listed, are equal, found from the check's
// groups (no byte is read again). The command line's --folders and the
// window's "显示重复文件夹" both ask find_folder_groups.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "grid/grid.h"

namespace ds {

// names: the same relative names and the same content in every file; content:
// the same contents (as many files of each) whatever the names.
enum class folder_rule { names, content };

struct folder_copy {
    std::u16string path;      // as listed (the scan folder's spelling, no trailing separator)
    long files = 0;           // files listed below it
    std::uint64_t bytes = 0;  // their sizes
};

struct folder_group {
    // The kept folder first (the one that holds most of the groups' kept
    // files; ties: the first listed), then its copies.
    std::vector<folder_copy> folders;
};

// The groups among the rows on show whose files lie below the scan folders
// (the folders themselves and every folder below them that holds a listed file
// are candidates). Two files are the same content when they are in one
// duplicate group, or are both empty; any other file is unique. Largest first
// (by bytes, then files); a folder inside a reported folder, or inside another
// folder of its own group, is not reported again, and a group left with one
// folder is not reported.
[[nodiscard]] std::vector<folder_group> find_folder_groups(
    const grid& dw_2, std::span<const std::u16string> scan_folders, folder_rule rule);

// For an action on the folder groups: the rows on show marked so that every
// file of each copy's tree is a copy (mark 1) in a group of its own with its
// counterpart in the kept folder (mark 0): the file of the same relative name
// (names), or a file of the same content (content). Every other row loses its
// group and mark. Returns the number of copies marked.
long mark_folder_copies(grid& dw_2, std::span<const folder_group> groups, folder_rule rule);

}  // namespace ds
