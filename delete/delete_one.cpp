// Deleting the file of one row after one warning; only marked rows.
#include "delete/delete_one.h"

#include <cmath>
#include <string>

#include "app/globals.h"
#include "delete/delete_all.h"
#include "delete/protocol.h"

namespace ds {

void b_delfile_clicked(main_state& w, host& h, long row, std::u16string_view ls_filepath) {
    grid& dw_2 = w.dw_2;
    if (row < 1 || row > dw_2.rowcount()) return;

    // The mark as a whole number, fraction cut off; no value counts as not 0.
    const auto mark = dw_2.getitemnumber(row, icol_dupsweeper);
    const bool li_repeat_zero = mark && std::trunc(*mark) == 0.0;
    if (li_repeat_zero) {
        (void)h.messagebox(u"提示",
                           u"本软件不会在重复校验前删除文件"
                           u"\n标记为不重复的文件或者原始参考文件是不可以删除的!",
                           mb_icon::information, mb_buttons::ok);
        return;
    }

    const std::u16string text = u"你将把该行的文件从磁盘上删除: \n" + std::u16string(ls_filepath) +
                                std::u16string(delete_warning_tail);
    // Only an explicit Yes goes on: deleting is not undone.
    if (h.messagebox(u"警告", text, mb_icon::exclamation, mb_buttons::yes_no, mb_default::no) != 1)
        return;

    const reference_rows refs(dw_2);
    // The comparison yields: nothing else may start meanwhile.
    h.ue_lock_buttom(1);
    const delete_result outcome = delete_checked(w, h, refs, row, ls_filepath);
    h.ue_lock_buttom(0);
    if (outcome.outcome == delete_outcome::deleted) {
        (void)dw_2.deleterow(row);
    } else if (outcome.outcome != delete_outcome::stopped) {
        (void)dw_2.setitem(row, icol_note, note_for(outcome));
    }
}

}  // namespace ds
