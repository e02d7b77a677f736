// The duplicate check: sorts the file list, compares neighbours and numbers the groups.
#pragma once

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// Click of cb_preprogress: show all, reset old marks, lock, pass, unlock.
void cb_preprogress_clicked(main_state& w, host& h);
// The grouping pass.
void ue_preprogress(main_state& w, host& h);
// Clears filegroup, repeat and note of every row. Returns 1.
int of_reset_repeat(main_state& w);

}  // namespace ds
