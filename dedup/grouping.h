// The duplicate check: sorts the file list, compares candidates and numbers the groups.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// What one check did.
struct check_result {
    long rows = 0;  // rows checked; 0 when the list was empty and nothing ran
    std::int32_t groups = 0;
    long copies = 0;  // rows marked as copies (repeat 1)
    // Paths of the rows noted "读取错误!", in the list's order, each once, and
    // beside each why it cannot be opened where the system says so (none when
    // it opens now, as after a read that failed midway).
    std::vector<std::u16string> unreadable;
    std::vector<std::error_code> unreadable_causes;
    bool stopped = false;  // Stop ended it; the groups found so far stay marked
};

// The check's work as the button does it, without its closing message: every
// row shown, old marks cleared, the list sorted, and the pass (the complete
// check when cbx_complete is set, otherwise the neighbour pass) under the
// progress window. The controls are the caller's to lock.
check_result check_files(main_state& w, host& h);

// Click of cb_preprogress: show all, reset old marks, lock, ue_preprogress, unlock.
void cb_preprogress_clicked(main_state& w, host& h);
// The pass with its closing message; the list is shown in full and cleared.
void ue_preprogress(main_state& w, host& h);
// Clears filegroup, repeat and note of every row. Returns 1.
int of_reset_repeat(main_state& w);

}  // namespace ds
