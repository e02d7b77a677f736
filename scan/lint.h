// What rmlint calls lint, found for the command line's --empty-folders and
// --broken-links: folders that hold nothing but empty folders, and symbolic
// links that lead nowhere, in the scan folders, with the walk's filters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "fs/folders.h"

namespace ds {

struct lint_options {
    bool empty_folders = false;
    bool broken_links = false;
    // Levels a walk enters (1 = the scan folder alone); 0 = all.
    std::int32_t levels = 0;
};

struct lint_found {
    // The topmost folders of each tree of empty folders (never a scan folder
    // itself), in walk order.
    std::vector<std::u16string> empty_folders;
    // Every folder of those trees, the deepest first: the order to remove them in.
    std::vector<std::u16string> removal_order;
    std::vector<std::u16string> broken_links;
    // Every folder the walk read, with its identity: what the removal opens
    // their parents as.
    plat::scanned_folders seen;
    bool stopped = false;
};

// Walks every folder row of w.dw_1 as the scan does (hidden entries, exclusions
// and one file system by w.walk; the levels as given), under h's yield and Stop.
// A folder holding anything but empty folders (a file, a hidden entry, a link,
// a folder not entered) is not empty.
[[nodiscard]] lint_found find_lint(const main_state& w, host& h, const lint_options& o);

}  // namespace ds
