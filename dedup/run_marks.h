// What the complete check makes of one run's findings: the files grouped before
// are passed over, so are the files another view of them shows, and the marks
// wait, compact, until they are written in the list's order.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "dedup/complete.h"
#include "dedup/known_files.h"
#include "dedup/partition.h"
#include "grid/grid.h"

namespace ds {

// Whether the files at two paths hold the same bytes now, read to their ends;
// false when either cannot be read. One yield per block.
[[nodiscard]] bool same_bytes(std::u16string_view a, std::u16string_view b, host& h);

// The marks of runs settled and not yet written.
struct run_marks {
    std::vector<std::uint32_t> rows;  // the rows of every group, group after group
    std::vector<std::uint32_t> ends;  // where each group ends in rows
    std::vector<long> unreadable;
    void clear() {
        rows.clear();
        ends.clear();
        unreadable.clear();
    }
};

// Settles what a run found against `grouped` (the files of the groups of the runs
// before it): a file in such a group is passed over, as if it were another row of
// one file (one file is never a copy twice nor kept in one group and marked in
// another); so is a file that may be such a file seen through another view
// (known_files::may_be) and holds its bytes. A group left with one file is none.
// The rest joins `grouped` and `marks`; returns the groups it added.
std::int32_t settle_run(const grid& dw, run_outcome& out, known_files& grouped, host& h,
                        run_marks& marks);

// Writes settled marks: their groups numbered on from result.groups, the first
// row of each its reference (repeat 0), every other row repeat 1, the notes.
void write_marks(grid& dw, const run_marks& marks, complete_outcome& result);

}  // namespace ds
