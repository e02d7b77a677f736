// The complete check on a team of threads: this thread walks the sorted list
// into runs, a team reads them (small runs a batch at a time by each thread, a
// large one by the whole team), and this thread yields to the window, passes
// Stop on, settles the runs in the list's order and writes the marks.
#pragma once

#include "app/host.h"
#include "app/main_state.h"
#include "dedup/check_limits.h"
#include "dedup/complete.h"

namespace ds {

[[nodiscard]] complete_outcome check_on_team(main_state& w, host& h, long ll_rows,
                                             const partition_limits& limits, unsigned threads,
                                             work_progress* rec);

}  // namespace ds
