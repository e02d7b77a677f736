// Deleting every marked duplicate: two warnings, the duplicate view, then one
// checked deletion per marked row with the row taken out of the list.
#include "delete/delete_all.h"

#include <cstdint>
#include <string>

#include "app/globals.h"
#include "base/text.h"
#include "delete/journal.h"
#include "delete/protocol.h"
#include "view/views.h"

namespace ds {

delete_run cb_delall_clicked(main_state& w, host& h) {
    h.ue_lock_buttom(1);
    delete_run run = ue_del_all(w, h);
    h.ue_lock_buttom(0);
    return run;
}

delete_run ue_del_all(main_state& w, host& h) {
    delete_run run;
    const std::u16string warning =
        std::u16string(delete_all_warning_head) + std::u16string(delete_warning_tail);
    // Only an explicit Yes goes on: deleting is not undone.
    if (h.messagebox(u"警告1", warning, mb_icon::exclamation, mb_buttons::yes_no, mb_default::no) !=
        1)
        return run;
    if (h.messagebox(u"警告2", warning, mb_icon::exclamation, mb_buttons::yes_no, mb_default::no) !=
        1)
        return run;

    grid& dw_2 = w.dw_2;
    cb_repeat_clicked(dw_2);
    std::int32_t ll_rows = static_cast<std::int32_t>(dw_2.rowcount());
    if (ll_rows < 1) return run;
    run.started = true;

    // Reference rows are never removed here and the list is locked, so one index holds.
    const reference_rows refs(dw_2);
    // The temporary names of the copies ahead are noted in the journal a batch
    // at a time: one flush to the disk for many files.
    constexpr long reserve_batch = 256;
    long reserved_ahead = 0;
    h.progress_open();
    for (std::int32_t i = 1; i <= ll_rows; ++i) {
        h.yield();
        // Between two files: what was done stays done, the rest keeps its marks.
        if (h.ib_stop()) {
            run.stopped = true;
            break;
        }
        h.of_setmessage(u"正在删除: " + to_u16(i) + u"/" + to_u16(ll_rows));
        if (dw_2.getitemint(i, icol_dupsweeper) != 1) continue;

        if (reserved_ahead == 0) {
            std::vector<std::u16string> ahead;
            for (std::int32_t j = i; j <= ll_rows && static_cast<long>(ahead.size()) < reserve_batch; ++j)
                if (dw_2.getitemint(j, icol_dupsweeper) == 1) ahead.emplace_back(dw_2.itemview(j, icol_filepath));
            journal_reserve(ahead);
            reserved_ahead = static_cast<long>(ahead.size());
        }
        --reserved_ahead;
        const std::u16string ls_path(dw_2.itemview(i, icol_filepath));
        const delete_result outcome = delete_checked(w, h, refs, i, ls_path);
        if (outcome.outcome == delete_outcome::deleted) {
            ++run.deleted;
            // The row below moves up into place i and is visited next.
            if (dw_2.deleterow(i) == 1) {
                --i;
                --ll_rows;
            }
        } else if (outcome.outcome == delete_outcome::stopped) {
            // Stopped in the middle of its proof: the file has its name back.
            run.stopped = true;
            break;
        } else {
            (void)dw_2.setitem(i, icol_note, note_for(outcome));
            run.stayed.push_back({ls_path, outcome});
        }
    }
    journal_release_reserved();
    h.progress_close();
    return run;
}

}  // namespace ds
