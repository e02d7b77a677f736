// The complete check on a team of threads: this thread walks the sorted list
// into runs, a team reads them (small runs a batch at a time by each thread, a
// large one by the whole team), and this thread yields to the window, passes
// Stop on, settles the runs in the list's order and writes the marks.
#pragma once

#include <optional>

#include "app/host.h"
#include "app/main_state.h"
#include "dedup/check_limits.h"
#include "dedup/complete.h"

namespace ds {

// nullopt when not even the team's coordinator could start (a process limit):
// nothing was read then. w.check_threads_started: the threads that took part,
// fewer than asked where no more could start.
[[nodiscard]] std::optional<complete_outcome> check_on_team(main_state& w, host& h, long ll_rows,
                                                            const partition_limits& limits,
                                                            unsigned threads, work_progress* rec);

}  // namespace ds
