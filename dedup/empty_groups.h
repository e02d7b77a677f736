// The empty files' groups, after a check that groups them: the empty files of
// each extension that are still empty when opened make one group.
#pragma once

#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "dedup/grouping.h"

namespace ds {

// With main_state::group_empty, after the pass: the empty files of each
// extension (of the whole list when extensions are ignored) that are still
// empty regular files when opened form one group, one row per file; the rows of
// the list are sorted, so each such run stands together. Rows that cannot be
// opened or read go into unreadable; the groups are numbered on from r.groups,
// then every group is renumbered in the order of its first row.
void group_empty_files(main_state& w, host& h, long rows, check_result& r,
                       std::vector<long>& unreadable);

}  // namespace ds
