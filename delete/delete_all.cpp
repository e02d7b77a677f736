// Deleting every marked duplicate: two warnings, the duplicate view, then one
// checked deletion per marked row with the row taken out of the list.
#include "delete/delete_all.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/globals.h"
#include "base/text.h"
#include "delete/protocol.h"
#include "view/views.h"

namespace ds {
namespace {

std::uint64_t listed_size(const grid& g, long row) {
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, g.getitemint(row, icol_filesizebyte).value_or(0)));
}

}  // namespace

void cb_delall_clicked(main_state& w, host& h) {
    h.ue_lock_buttom(1);
    ue_del_all(w, h);
    h.ue_lock_buttom(0);
}

bool delete_and_record(main_state& w, host& h, const reference_rows& refs, long row,
                       std::u16string_view path, deletion_result& r) {
    grid& dw_2 = w.dw_2;
    const std::uint64_t size = listed_size(dw_2, row);
    const delete_result outcome = delete_checked(w, h, refs, row, path);
    if (outcome.outcome == delete_outcome::deleted) {
        ++r.deleted;
        r.bytes_freed += size;
        return dw_2.deleterow(row) == 1;
    }
    std::u16string note = note_for(outcome);
    (void)dw_2.setitem(row, icol_note, std::u16string_view(note));
    r.stayed.push_back({std::u16string(path), size, outcome, std::move(note)});
    return false;
}

void delete_marked(main_state& w, host& h, deletion_result& r) {
    r = deletion_result{};
    grid& dw_2 = w.dw_2;
    cb_repeat_clicked(dw_2);
    std::int32_t ll_rows = static_cast<std::int32_t>(dw_2.rowcount());
    if (ll_rows < 1) return;

    // The marked copies and their sizes, known before the first is dealt with.
    work_progress rec{work_phase::deletion};
    for (long i = 1; i <= ll_rows; ++i) {
        if (dw_2.getitemint(i, icol_dupsweeper) != 1) continue;
        ++rec.items;
        rec.bytes_total += listed_size(dw_2, i);
    }
    r.marked = static_cast<long>(rec.items);

    // Reference rows are never removed here and the list is locked, so one index holds.
    const reference_rows refs(dw_2);
    h.progress_open();
    h.set_progress(rec);
    for (std::int32_t i = 1; i <= ll_rows; ++i) {
        h.yield();
        h.of_setmessage(u"正在删除: " + to_u16(i) + u"/" + to_u16(ll_rows));
        if (dw_2.getitemint(i, icol_dupsweeper) != 1) continue;

        const std::u16string ls_path(dw_2.itemview(i, icol_filepath));
        const std::uint64_t size = listed_size(dw_2, i);
        ++rec.item;
        h.set_progress(rec);
        const bool removed = delete_and_record(w, h, refs, i, ls_path, r);
        rec.bytes_done += size;
        rec.found = static_cast<std::uint64_t>(r.deleted);
        if (removed) {
            // The row below moves up into place i and is visited next.
            --i;
            --ll_rows;
        }
    }
    h.set_progress(rec);
    h.progress_close();
}

void ue_del_all(main_state& w, host& h) {
    const std::u16string warning =
        std::u16string(delete_all_warning_head) + std::u16string(delete_warning_tail);
    // Only an explicit Yes goes on: deleting is not undone.
    if (h.messagebox(u"警告1", warning, mb_icon::exclamation, mb_buttons::yes_no, mb_default::no) !=
        1)
        return;
    if (h.messagebox(u"警告2", warning, mb_icon::exclamation, mb_buttons::yes_no, mb_default::no) !=
        1)
        return;
    deletion_result r;
    delete_marked(w, h, r);
}

}  // namespace ds
