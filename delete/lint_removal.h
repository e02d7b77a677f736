// The removal of what --empty-folders and --broken-links found (found by scan/lint.h):
// each folder or link judged as a copy's folder is (its folder opened below the
// scan folder through no link, the one the walk saw; the protected area) and
// removed only while it is still an empty folder or a link that leads nowhere.
#pragma once

#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "delete/protection.h"

namespace ds {

struct lint_stayed {
    std::u16string path;
    delete_reason why = delete_reason::none;  // none: the removal itself failed (cause)
    std::error_code cause;
};

struct lint_removal {
    std::vector<std::u16string> folders_removed;  // in the order removed
    long links_removed = 0;
    std::vector<lint_stayed> stayed;
};

// Removes the empty folders (in the order given: the deepest first) and the
// broken links, their folders opened as the walk that found them (`seen`) saw them.
[[nodiscard]] lint_removal remove_lint(const plat::scanned_folders& seen,
                                       std::span<const std::u16string> empty_folders,
                                       std::span<const std::u16string> broken_links);

}  // namespace ds
