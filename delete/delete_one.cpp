// Deleting the file of one row after one warning; only marked rows.
#include "delete/delete_one.h"

#include <cmath>
#include <string>

#include "app/globals.h"
#include "delete/delete_all.h"
#include "delete/protocol.h"
#include "fs/copy_acts.h"
#include "fs/platform.h"

namespace ds {
namespace {

// The mark as a whole number, fraction cut off, is 0; no value counts as not 0.
bool mark_is_zero(const grid& dw_2, long row) {
    const auto mark = dw_2.getitemnumber(row, icol_dupsweeper);
    return mark && std::trunc(*mark) == 0.0;
}

}  // namespace

deletion_result delete_row(main_state& w, host& h, long row, std::u16string_view ls_filepath) {
    deletion_result r;
    grid& dw_2 = w.dw_2;
    if (row < 1 || row > dw_2.rowcount() || mark_is_zero(dw_2, row)) return r;
    r.marked = 1;
    const reference_rows refs(dw_2);
    // The comparison yields: nothing else may start meanwhile.
    action_log log;
    if (!ready_to_act(log, r)) return r;
    h.ue_lock_buttom(1);
    std::uint64_t free_before = 0;
    std::int32_t on_fs = -1;
    if (w.action == copy_action::reflink) {
        // The space shared extents give back shows only on the file system.
        on_fs = plat::open_read(ls_filepath);
        if (const auto f = on_fs >= 1 ? plat::free_space(on_fs) : std::nullopt) free_before = *f;
    }
    (void)delete_and_record(w, h, refs, row, ls_filepath, r, log);
    log.close();
    if (log.failed()) {
        r.log_failed = true;
        r.log_error = log.error();
    }
    if (!r.log_path.empty()) w.last_action_log = r.log_path;
    if (on_fs >= 1) {
        const auto after = r.deleted > 0 ? plat::free_space(on_fs) : std::nullopt;
        if (after && *after > free_before) r.disk_freed = *after - free_before;
        (void)plat::close_read(on_fs);
    }
    h.ue_lock_buttom(0);
    return r;
}

void b_delfile_clicked(main_state& w, host& h, long row, std::u16string_view ls_filepath) {
    grid& dw_2 = w.dw_2;
    if (row < 1 || row > dw_2.rowcount()) return;

    if (mark_is_zero(dw_2, row)) {
        (void)h.messagebox(u"提示",
                           u"本软件不会在重复校验前删除文件"
                           u"\n标记为不重复的文件或者原始参考文件是不可以删除的!",
                           mb_icon::information, mb_buttons::ok);
        return;
    }

    const std::u16string text = action_row_warning(w.action, ls_filepath);
    // Only an explicit Yes goes on: deleting is not undone.
    if (h.messagebox(u"警告", text, mb_icon::exclamation, mb_buttons::yes_no, mb_default::no) != 1)
        return;
    (void)delete_row(w, h, row, ls_filepath);
}

}  // namespace ds
