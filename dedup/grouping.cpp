// The duplicate check: sorts the file list so candidates become neighbours,
// compares each candidate with the row before it and numbers the groups.
#include "dedup/grouping.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/complete.h"
#include "dedup/file_same.h"
#include "view/views.h"
#include "fs/platform.h"

namespace ds {
namespace {

constexpr std::u16string_view read_error_note = u"读取错误!";

struct file_id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const file_id&) const = default;
};

struct file_id_hash {
    std::size_t operator()(const file_id& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

using id_set = std::unordered_set<file_id, file_id_hash>;

// A row's file as the pass sees it; its identity is looked up once, when the
// row first takes part in a comparison.
struct row_file {
    std::uint64_t size = 0;
    std::u16string ext;
    std::u16string path;
    bool looked_up = false;
    std::optional<file_id> id;

    const std::optional<file_id>& identity() {
        if (!looked_up) {
            looked_up = true;
            if (auto fi = plat::stat_file(path.c_str())) id = file_id{fi->device, fi->inode};
        }
        return id;
    }
    void clear_identity() {
        looked_up = false;
        id.reset();
    }
};

bool in(const id_set& s, const std::optional<file_id>& id) { return id && s.count(*id) > 0; }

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
    // Identities in the group of the row before (valid while group_row is that row),
    // and the reference files of every group so far: a file is never marked as a
    // copy inside a group that holds it already, nor while it is kept as the
    // first file of some group, so at least one file of every group stays.
    id_set group_ids, kept_ids;
    long group_row = 0;
    file_same_cache cache;
    const std::u16string of_rows = u"/" + to_u16(ll_rows);
    std::u16string label;

    // The complete check takes the place of the neighbour loop.
    if (w.cbx_complete) ll_group = complete_check(w, h, ll_rows);
    for (long i = 1; i <= (w.cbx_complete ? 0 : ll_rows); ++i) {
        h.yield();
        if (h.ib_stop()) break;
        cur.size = static_cast<std::uint64_t>(dw.getitemint(i, icol_filesizebyte).value_or(0));
        cur.ext.assign(dw.itemview(i, icol_fileext));
        cur.path.assign(dw.itemview(i, icol_filepath));
        cur.clear_identity();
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
            last.clear_identity();
            continue;
        }
        if (!last.ext.empty()) {
            const bool candidate = w.cbx_sizecheckonly
                                       ? last.size == cur.size
                                       : last.ext == cur.ext && last.size == cur.size;
            if (candidate) {
                const std::int64_t ll_group_lastrow =
                    dw.getitemint(i - 1, icol_filegroup).value_or(0);
                const auto& id_this = cur.identity();
                const auto& id_last = last.identity();
                bool same_file = id_this && id_last && *id_this == *id_last;
                if (ll_group_lastrow > 0) {
                    same_file = same_file || (group_row == i - 1 ? in(group_ids, id_this) : false);
                }
                same_file = same_file || in(kept_ids, id_this);
                // Two names of one file count as different files.
                std::int16_t li_same_rtn = 100;
                if (!same_file) {
                    label.assign(to_u16(i));
                    label.append(of_rows);
                    li_same_rtn =
                        of_file_same(w, h, last.path, cur.path, cur.size, label, cache, i);
                }
                switch (li_same_rtn) {
                    case 1:
                        if (ll_group_lastrow > 0) {
                            (void)dw.setitem(i - 1, icol_filegroup, ll_group_lastrow);
                            (void)dw.setitem(i, icol_filegroup, ll_group_lastrow);
                            if (group_row != i - 1) {
                                group_ids.clear();
                                if (id_last) group_ids.insert(*id_last);
                            }
                        } else {
                            ++ll_group;
                            (void)dw.setitem(i - 1, icol_filegroup, ll_group);
                            (void)dw.setitem(i, icol_filegroup, ll_group);
                            group_ids.clear();
                            if (id_last) {
                                group_ids.insert(*id_last);
                                kept_ids.insert(*id_last);
                            }
                        }
                        if (id_this) group_ids.insert(*id_this);
                        group_row = i;
                        (void)dw.setitem(i, icol_dupsweeper, 1);
                        break;
                    case -1:
                        (void)dw.setitem(i - 1, icol_note, read_error_note);
                        break;
                    case -2:
                        (void)dw.setitem(i, icol_note, read_error_note);
                        break;
                    default:
                        break;  // 100: different
                }
            }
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
