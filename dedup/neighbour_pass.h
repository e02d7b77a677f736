// The neighbour pass, the specified check: the sorted list walked row by row,
// each row compared with the row before it when their sizes (and extensions)
// agree, and the groups numbered as they come.
#pragma once

#include <cstdint>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "dedup/grouping.h"

namespace ds {

// The bytes the check settles (see progress in app/host.h), before it starts:
// the neighbour pass's pairs, or every file of every run of the complete check.
[[nodiscard]] std::uint64_t bytes_to_settle(const main_state& w, long rows);

// The neighbour pass over rows 1..rows of the sorted list (the progress window
// is open): its groups; the rows noted "读取错误!" go into unreadable, in the
// order noted (a row may come twice), and what it did into r.
std::int32_t run_neighbour_pass(main_state& w, host& h, long rows, work_progress& rec,
                                check_result& r, std::vector<long>& unreadable);

}  // namespace ds
