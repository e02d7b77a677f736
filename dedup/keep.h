// Which file of a duplicate group is kept: the check keeps the first in its
// order; a rule or the user's choice of a row makes another the kept file (mark
// 0) and its former kept file a copy (mark 1). One kept file per group, the
// group numbers as they were. The proof before every action compares against
// whichever row is kept.
#pragma once

#include <string>
#include <vector>

#include "grid/grid.h"

namespace ds {

enum class keep_order { first, oldest, newest, shortest_path, longest_path };

struct keep_rule {
    keep_order order = keep_order::first;
    // Folders in priority order: a group keeps a file at or below the first of
    // them that holds one of its files (by the text as listed, or the folder
    // resolved); the order chooses among those. None there: the order alone.
    std::vector<std::u16string> under;
};

// Applies the rule to every duplicate group among the rows on show; returns the
// groups whose kept file changed.
long apply_keep_rule(grid& dw_2, const keep_rule& rule);

// Makes row `row` (on show) the kept file of its group: false, and nothing
// changed, for a row in no group or one that is kept already.
bool set_kept_row(grid& dw_2, long row);

}  // namespace ds
