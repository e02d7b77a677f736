// The duplicate check as the button runs it: every row on show, old marks
// cleared, the check's sort, the pass (the complete check or the neighbour
// pass), the empty files' groups, the notes of unreadable files with their
// cause, and the closing message.
#include "dedup/grouping.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/complete.h"
#include "dedup/empty_groups.h"
#include "dedup/file_same.h"
#include "dedup/marks.h"
#include "dedup/neighbour_pass.h"
#include "fs/os_error.h"
#include "fs/platform.h"
#include "view/views.h"

namespace ds {
namespace {

// Why the file at path cannot be opened for reading now; none when it opens.
std::error_code open_failure(const std::u16string& path) {
    std::error_code why;
    const std::int32_t h = plat::open_read(std::u16string_view(path), nullptr, &why);
    if (h < 1) return why;
    (void)plat::close_read(h);
    return {};
}

// Steps 1 and 2 of the command: every row on show, and old marks cleared.
void prepare_check(main_state& w) {
    // Every row is checked: a search of the window narrows nothing here.
    (void)w.dw_2.setsearch(icol_filepath, u"");
    cb_showall_clicked(w.dw_2);
    if (w.ib_checked_repeat) (void)of_reset_repeat(w);
}

// Steps 1 to 3 of the pass: the check's sort, painting off; the number of rows
// (painting on again when there are none).
long sort_for_check(main_state& w) {
    grid& dw = w.dw_2;
    (void)dw.setsort(w.cbx_sizecheckonly ? "#7 A, #5 A, #9 A" : "#6 A, #7 A, #5 A, #9 A");
    (void)dw.sort();
    (void)dw.setredraw(false);
    const long ll_rows = dw.rowcount();
    if (ll_rows < 1) (void)dw.setredraw(true);
    return ll_rows;
}

// The pass proper over the sorted list (the progress window is open).
check_result grouping_pass(main_state& w, host& h, long ll_rows) {
    check_result r;
    r.rows = ll_rows;
    work_progress rec{work_phase::check, 0, static_cast<std::uint64_t>(ll_rows)};
    rec.bytes_total = bytes_to_settle(w, ll_rows);
    h.set_progress(rec);
    std::vector<long> unreadable;
    if (w.cbx_complete) {
        // The complete check takes the place of the neighbour loop.
        const complete_outcome c = complete_check(w, h, ll_rows, tuned_limits(), &rec);
        r.groups = c.groups;
        r.copies = c.copies;
        r.stopped = c.stopped;
        unreadable = c.unreadable_rows;
    } else {
        r.groups = run_neighbour_pass(w, h, ll_rows, rec, r, unreadable);
    }
    if (w.group_empty && !r.stopped) group_empty_files(w, h, ll_rows, r, unreadable);
    // A check that ran to its end has checked every row.
    if (!r.stopped) rec.item = rec.items;
    std::sort(unreadable.begin(), unreadable.end());
    unreadable.erase(std::unique(unreadable.begin(), unreadable.end()), unreadable.end());
    for (const long row : unreadable) {
        r.unreadable.emplace_back(w.dw_2.itemview(row, icol_filepath));
        r.unreadable_causes.push_back(open_failure(r.unreadable.back()));
        // The note keeps its text first; the system's cause follows it.
        if (const std::u16string why = plat::cause_note(r.unreadable_causes.back()); !why.empty())
            (void)w.dw_2.setitem(row, icol_note,
                                 std::u16string(note_read_error) + u" (" + why + u")");
    }
    (void)w.dw_2.setredraw(true);
    rec.found = static_cast<std::uint64_t>(r.groups);
    h.set_progress(rec);
    return r;
}

// Step 7: the closing message; Yes posts the duplicate view. A stopped check
// says so, with the groups found until then, instead of the words of a finished one.
void report_check(main_state& w, host& h, const check_result& r) {
    const std::int32_t ll_group = r.groups;
    // The scan that the depth cut short: the groups are those of a partial list.
    std::u16string partial = beyond_depth_text(w.scan_beyond_depth);
    if (!partial.empty()) partial = u"\n" + partial;
    if (ll_group == 0) {
        (void)h.messagebox(
            u"提示",
            (r.stopped ? u"排重已停止!到停止时不存在重复分组!" : u"检查完毕!不存在重复分组!") +
                partial,
            mb_icon::information, mb_buttons::ok);
        return;
    }
    const std::u16string found = r.stopped
                                     ? u"排重已停止!到停止时存在重复分组: " + to_u16(ll_group) +
                                           u"组(重复文件" + to_u16(r.copies) + u"个)"
                                     : u"检查完毕!存在重复分组: " + to_u16(ll_group) + u"组";
    const std::u16string text = found + partial + u"\n是否把重复的分组过滤出来?";
    if (h.messagebox(u"提示", text, mb_icon::information, mb_buttons::yes_no) == 1) {
        grid* dw_2 = &w.dw_2;
        h.post([dw_2] { cb_repeat_clicked(*dw_2); });
    }
}

long count_copies(const grid& g) {
    long n = 0;
    for (long r = 1; r <= g.rowcount(); ++r) n += g.getitemint(r, icol_dupsweeper) == 1;
    return n;
}

// The pass from its sort to its end, with or without the closing message.
check_result sort_and_pass(main_state& w, host& h, bool closing_message) {
    const long ll_rows = sort_for_check(w);
    if (ll_rows < 1) return {};
    h.progress_open();
    h.of_setmessage(u"文件排重...开始");
    check_result r = grouping_pass(w, h, ll_rows);
    // Stop during the last comparison counts too: the command was asked to stop.
    r.stopped = r.stopped || h.ib_stop();
    // The files under reference folders stay, and their groups' others are copies.
    if (apply_reference_folders(w.dw_2, reference_list(w)) > 0) r.copies = count_copies(w.dw_2);
    w.ib_checked_repeat = true;
    // The question stands alone: the progress window with its Stop is gone by then.
    h.progress_close();
    if (closing_message) report_check(w, h, r);
    return r;
}

}  // namespace

int of_reset_repeat(main_state& w) {
    grid& dw = w.dw_2;
    const long ll_rows = dw.rowcount();
    for (long i = 1; i <= ll_rows; ++i) {
        (void)dw.setitem(i, icol_filegroup, 0);
        (void)dw.setitem(i, icol_dupsweeper, 0);
        (void)dw.setitem(i, icol_note, u"");
    }
    return 1;
}

check_result check_files(main_state& w, host& h) {
    prepare_check(w);
    return sort_and_pass(w, h, false);
}

void cb_preprogress_clicked(main_state& w, host& h) {
    prepare_check(w);
    h.ue_lock_buttom(1);
    ue_preprogress(w, h);
    h.ue_lock_buttom(0);
}

void ue_preprogress(main_state& w, host& h) { (void)sort_and_pass(w, h, true); }

}  // namespace ds
