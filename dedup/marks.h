// The window's choices of what stays, made on the marks every action reads: a
// copy spared or marked again, several files of a group kept, the files under
// reference folders kept, and one keep order for every group at once. Mark 1 is
// a copy to act on, mark 0 a file that stays (the proof compares each copy with
// one of them); every group keeps at least one file.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/main_state.h"
#include "dedup/keep.h"
#include "grid/grid.h"

namespace ds {

// Why a choice was not made.
enum class mark_refusal {
    none,          // done, or nothing to change
    not_in_group,  // the row is in no duplicate group
    last_kept,     // it is the only file its group keeps
    reference,     // it lies under a reference folder, whose files are always kept
};

// The message of a refusal for the window; empty for none.
[[nodiscard]] std::u16string refusal_text(mark_refusal why);

// Ticks (marked) or unticks a row's 重复标志. Unticked, the copy is spared: it
// stays, is not acted on, and its group stays as it is. Ticking the only file
// its group keeps, or one under a reference folder, is refused.
[[nodiscard]] mark_refusal set_row_mark(grid& dw_2, long row, bool marked,
                                        const folder_list& reference);

// "设为保留文件" on rows on show: in each of their groups those rows and the
// files under reference folders are kept, and the group's other files become
// its copies. Rows in no group are passed over. Returns the groups changed
// (with `dry_run`, those that would change, and nothing is written).
long keep_rows(grid& dw_2, std::span<const long> rows, const folder_list& reference,
               bool dry_run = false);

// The reference folders on the marks: in each group with a file at or below one
// of them, those files are kept; with `others_become_copies`, the group's other
// files become its copies (a group entirely below them keeps every file). Returns
// the groups changed.
long apply_reference_folders(grid& dw_2, const folder_list& reference,
                             bool others_become_copies = true);

// "按规则选择保留文件": one kept file for every group by the order (with
// `by_scan_folders`, the file under the first scan folder that holds one, the
// order choosing among those), then the reference folders. Returns the groups
// changed.
long choose_kept_by_rule(main_state& w, keep_order order, bool by_scan_folders);

// The reference folders of the scan-folder list, ready to match rows.
[[nodiscard]] folder_list reference_list(const main_state& w);

}  // namespace ds
