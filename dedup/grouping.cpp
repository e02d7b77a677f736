// The duplicate check: sorts the file list so candidates become neighbours,
// compares each candidate with the row before it and numbers the groups.
#include "dedup/grouping.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/complete.h"
#include "dedup/file_same.h"
#include "fs/file_set.h"
#include "fs/platform.h"
#include "view/views.h"

namespace ds {
namespace {

// The row before in the chain of comparisons, as the pass sees it. Its file's
// identity comes from the first comparison that opened it.
struct row_file {
    long row = 0;
    std::uint64_t size = 0;
    std::u16string ext;  // empty: there is no row before
    std::u16string path;
    std::optional<plat::file_info> id;
};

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

void cb_preprogress_clicked(main_state& w, host& h) {
    cb_showall_clicked(w.dw_2);
    if (w.ib_checked_repeat) (void)of_reset_repeat(w);
    h.ue_lock_buttom(1);
    ue_preprogress(w, h);
    h.ue_lock_buttom(0);
}

void ue_preprogress(main_state& w, host& h) {
    grid& dw = w.dw_2;
    (void)dw.setsort(w.cbx_sizecheckonly ? "#7 A, #5 A, #9 A" : "#6 A, #7 A, #5 A, #9 A");
    (void)dw.sort();
    (void)dw.setredraw(false);
    const long ll_rows = dw.rowcount();
    if (ll_rows < 1) {
        (void)dw.setredraw(true);
        return;
    }
    h.progress_open();
    h.of_setmessage(u"文件排重...开始");

    std::int32_t ll_group = 0;
    row_file last, cur;
    // Rows that name one file (a hard link, a folder listed twice or inside
    // another, one file through two mounts) take part once: a row whose file
    // already took part in the current run of equal size (and extension), or is
    // in a group of an earlier run, is passed over. It keeps no group and no mark
    // and does not become the row before, so the chain goes on without it; one
    // file never starts a second group nor is a copy twice.
    file_set run_ids, grouped_ids;
    file_same_cache cache;
    long pairs = 0;
    const std::u16string of_rows = u"/" + to_u16(ll_rows);
    std::u16string label;
    const pair_filter filter = [&](const pair_files& p) {
        pass_over v = pass_over::none;
        if (!last.id && p.first) {
            // The row before is the first of its run: only now is its file known.
            last.id = p.first;
            if (grouped_ids.contains(*p.first))
                v = pass_over::first;
            else
                run_ids.insert(*p.first);
        }
        if (!p.second) return v;
        if (v == pass_over::first) return grouped_ids.contains(*p.second) ? pass_over::both : v;
        return run_ids.contains(*p.second) || grouped_ids.contains(*p.second) ? pass_over::second
                                                                              : v;
    };
    // This row starts a run: it is the row before for the next row.
    auto start_run = [&](row_file& r) {
        std::swap(last, r);
        run_ids.clear();
    };

    // The complete check takes the place of the neighbour loop.
    if (w.cbx_complete) ll_group = complete_check(w, h, ll_rows);
    for (long i = 1; i <= (w.cbx_complete ? 0 : ll_rows); ++i) {
        h.yield();
        if (h.ib_stop()) break;
        cur.row = i;
        cur.size = static_cast<std::uint64_t>(dw.getitemint(i, icol_filesizebyte).value_or(0));
        dw.itemview(i, icol_fileext).assign_to(cur.ext);
        dw.itemview(i, icol_filepath).assign_to(cur.path);
        cur.id.reset();
        if (i % 100 == 0) {
            (void)dw.setrow(i);
            (void)dw.scrolltorow(i);
            (void)dw.setredraw(true);
            (void)dw.setredraw(false);
        }
        if (cur.size == 0) {
            // An empty file is never compared and ends the run.
            last.ext.clear();
            last.path.clear();
            last.id.reset();
            run_ids.clear();
            continue;
        }
        const bool candidate = !last.ext.empty() &&
                               (w.cbx_sizecheckonly ? last.size == cur.size
                                                    : last.ext == cur.ext && last.size == cur.size);
        if (!candidate) {
            start_run(cur);
            continue;
        }
        label.assign(to_u16(i));
        label.append(of_rows);
        pair_files files;
        files.first = last.id;  // known once the row took part: not looked up again
        const std::int16_t li_same_rtn = of_file_same(w, h, last.path, cur.path, cur.size, label,
                                                      cache, ++pairs, filter, &files);
        if (li_same_rtn == 0) {
            switch (files.verdict) {
                case pass_over::second:
                    continue;  // the chain goes on from the row before
                case pass_over::first:
                    // The row before goes as if never listed; this row takes its place.
                    cur.id = files.second;
                    std::swap(last, cur);
                    if (last.id) run_ids.insert(*last.id);
                    continue;
                case pass_over::both:
                    last.ext.clear();  // no row before
                    last.id.reset();
                    continue;
                case pass_over::none:
                    break;
            }
        }
        cur.id = files.second;
        if (cur.id) run_ids.insert(*cur.id);
        switch (li_same_rtn) {
            case 1: {
                const std::int64_t ll_group_lastrow =
                    dw.getitemint(last.row, icol_filegroup).value_or(0);
                // Row i joins the group of the row before, or both start one.
                const std::int64_t group = ll_group_lastrow > 0 ? ll_group_lastrow : ++ll_group;
                (void)dw.setitem(last.row, icol_filegroup, group);
                (void)dw.setitem(i, icol_filegroup, group);
                (void)dw.setitem(i, icol_dupsweeper, 1);
                if (last.id) grouped_ids.insert(*last.id);
                if (cur.id) grouped_ids.insert(*cur.id);
                break;
            }
            case -1:
                (void)dw.setitem(last.row, icol_note, note_read_error);
                break;
            case -2:
                (void)dw.setitem(i, icol_note, note_read_error);
                break;
            default:
                break;  // 100: different
        }
        std::swap(last, cur);
    }
    (void)dw.setredraw(true);

    if (ll_group == 0) {
        (void)h.messagebox(u"提示", u"检查完毕!不存在重复分组!", mb_icon::information,
                           mb_buttons::ok);
    } else {
        const std::u16string text =
            u"检查完毕!存在重复分组: " + to_u16(ll_group) + u"组\n是否把重复的分组过滤出来?";
        if (h.messagebox(u"提示", text, mb_icon::information, mb_buttons::yes_no) == 1) {
            grid* dw_2 = &w.dw_2;
            h.post([dw_2] { cb_repeat_clicked(*dw_2); });
        }
    }
    w.ib_checked_repeat = true;
    h.progress_close();
}

}  // namespace ds
