// The sorted list walked into runs of one size (and extension).
#include "dedup/run_walk.h"

#include "app/globals.h"
#include "dedup/complete.h"

namespace ds {

// Cuts the sorted list into runs: from i_ it takes rows while size and, unless only sizes are
// checked, extension stay the same, then leaves i_ on the next run's first row. Sizes 10, 10, 7
// give first 1 with count 2, then first 3 with count 1. After a Stop, run is only partly filled
// and later calls return false.
bool run_walk::next(run_span& run) {
    grid& dw = w_.dw_2;
    if (stopped_ || i_ > rows_) return false;
    const std::int64_t listed = dw.getitemint(i_, icol_filesizebyte).value_or(0);
    dw.itemview(i_, icol_fileext).assign_to(ext_);
    run.first = i_;
    run.size = static_cast<std::uint64_t>(listed);
    long j = i_;
    for (; j <= rows_; ++j) {
        // The first row is taken untested, so a run has at least one row and the walk moves on.
        if (j > i_ && (dw.getitemint(j, icol_filesizebyte).value_or(0) != listed ||
                       (!w_.cbx_sizecheckonly && dw.itemview(j, icol_fileext) != ext_)))
            break;
        h_.yield();
        if (h_.ib_stop()) {
            stopped_ = true;
            return false;
        }
        m_.show(follow_ ? j : 0);
        show_row(dw, j);
    }
    run.count = static_cast<std::size_t>(j - i_);
    i_ = j;
    return true;
}

}  // namespace ds
