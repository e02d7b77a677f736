// What the command line's listing habits do to the check's groups: names of one
// file (hard links) listed as duplicates of each other (jdupes -H), and only the
// groups that span two scan folders kept (jdupes -I).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>

#include "grid/grid.h"

namespace ds {

// Rows (on show) whose file another row names too, by another path: each joins
// the group of that file with mark 0 (kept, never a copy, so no action touches
// it), or, when none of the names is in a group, the names form a group of
// their own (the first kept). Returns the rows' machine ids (icol_machineid).
// Call it after the kept files are chosen.
[[nodiscard]] std::unordered_set<std::int64_t> join_hard_links(grid& dw_2);

// Dissolves every group (among the rows on show) whose files all lie under one
// of `folders` (a file belongs to the longest folder it lies under, or is one
// of them): its rows lose their group and mark. The groups left are numbered
// again from 1 in the list's order; returns how many were dissolved.
long isolate_groups(grid& dw_2, std::span<const std::u16string> folders);

}  // namespace ds
