// The complete duplicate check: every set of files with identical bytes within a
// run of rows of equal size (and extension) is one group, not only neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "dedup/check_limits.h"

namespace ds {

// Every 100th row of a pass: the list scrolls to it and repaints once.
void show_row(grid& dw, long i);

// What the complete check marked.
struct complete_outcome {
    std::int32_t groups = 0;
    long copies = 0;                    // rows marked repeat 1
    std::vector<long> unreadable_rows;  // rows noted "读取错误!"
    bool stopped = false;
};

// Runs the complete check over rows 1..ll_rows of w.dw_2, which the grouping pass
// has sorted and cleared, and writes the marks as that pass writes them: groups
// numbered from 1 in the order of their first rows, the first row of a group its
// reference (repeat 0), every other row repeat 1, "读取错误!" on the rows of a file
// that could not be read; empty files, other rows of a file already in the run
// and rows of a file grouped in an earlier run take part in no group. The progress
// window is open. On Stop keeps the groups whose files were read to their end.
//
// On w.check_threads threads (0: the machine's). With one, everything runs here:
// one yield per row and one per block read, with the pass's progress texts. With
// more, the rows are walked here first (a yield each), then a team of threads
// reads the runs: small ones a batch at a time by each thread, on as many threads
// as pay for the opening of small files, each in a chunk of the memory and its
// share of the open files; a larger one with the team and all the memory. Here
// the window is yielded to every few milliseconds with the text of a recent read,
// Stop is passed on, and the marks are written in the list's order once the team
// is done (the team reads the list meanwhile). The marks are the same for every
// number of threads.
//
// limits bound memory and open files for all threads together (tests set them
// lower); rec, when given, is the pass's structured progress, which never goes
// back: item follows the rows walked (on a team: the last row of the runs settled
// in order), bytes_done the bytes read of the run being checked, and each run
// counts whole once settled (on a team: the larger of the bytes read so far and
// those of the runs settled).
[[nodiscard]] complete_outcome complete_check(main_state& w, host& h, long ll_rows,
                                              const partition_limits& limits = tuned_limits(),
                                              work_progress* rec = nullptr);

}  // namespace ds
