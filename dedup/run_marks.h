// What the complete check writes of one run: its groups numbered on, its copies
// marked, its notes, once the files another view of a grouped file shows are
// left out.
#pragma once

#include <string_view>

#include "app/host.h"
#include "dedup/complete.h"
#include "dedup/known_files.h"
#include "dedup/partition.h"
#include "grid/grid.h"

namespace ds {

// Whether the files at two paths hold the same bytes now, read to their ends;
// false when either cannot be read. One yield per block.
[[nodiscard]] bool same_bytes(std::u16string_view a, std::u16string_view b, host& h);

// Leaves out of each group of `out` the files that may be a file grouped before
// (known_files::may_be) and hold its bytes: that file through another view, or
// its copy, which no number can tell from it. A group left with one file is none.
void drop_views_of_grouped(const grid& dw, run_outcome& out, const known_files& grouped, host& h);

// Writes what a run found (after drop_views_of_grouped): its groups numbered on
// from result.groups, its copies marked, its notes; its grouped files join `grouped`.
void write_marks(grid& dw, const run_outcome& out, complete_outcome& result, known_files& grouped);

}  // namespace ds
