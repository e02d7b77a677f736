// The complete duplicate check: every set of files with identical bytes within a
// run of rows of equal size (and extension) is one group, not only neighbours.
#pragma once

#include <cstdint>

#include "app/host.h"
#include "app/main_state.h"
#include "dedup/partition.h"

namespace ds {

// Runs the complete check over rows 1..ll_rows of w.dw_2, which the grouping pass
// has sorted and cleared, and writes the marks as that pass writes them: groups
// numbered from 1 in the order of their first rows, the first row of a group its
// reference (repeat 0), every other row repeat 1, "读取错误!" on the rows of a file
// that could not be read; empty files, other rows of a file already in the run
// and rows of a file grouped in an earlier run take part in no group. The progress
// window is open. Returns the number of groups.
//
// On w.check_threads threads (0: the machine's). With one, everything runs here:
// one yield per row and one per block read, with the pass's progress texts. With
// more, the rows are walked here (a yield each) while the other threads read the
// runs: those small enough side by side, each in its share of the memory and of
// the open files, a larger one with all threads and all the memory; here the
// window is yielded to every few milliseconds with the text of a recent read,
// Stop is passed on and the marks are written, in the list's order. The marks are
// the same for every number of threads. On Stop keeps the groups whose files were
// read to their end.
[[nodiscard]] std::int32_t complete_check(main_state& w, host& h, long ll_rows);
// The same within other limits (memory and open files for all threads together),
// on `threads` threads (for tests and benchmarks).
[[nodiscard]] std::int32_t complete_check(main_state& w, host& h, long ll_rows,
                                          const partition_limits& limits, unsigned threads = 1);

}  // namespace ds
