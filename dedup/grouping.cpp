// The duplicate check: sorts the file list so candidates become neighbours,
// compares each candidate with the row before it and numbers the groups.
#include "dedup/grouping.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/complete.h"
#include "dedup/file_same.h"
#include "dedup/marks.h"
#include "fs/file_set.h"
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

// The row before in the chain of comparisons, as the pass sees it. Its file's
// identity comes from the first comparison that opened it.
struct row_file {
    long row = 0;
    std::uint64_t size = 0;
    std::u16string ext;  // empty: there is no row before
    std::u16string path;
    std::optional<plat::file_info> id;
};

// Whether the neighbour pass compares a row with the row before it, by the
// cells of the two rows alone (passing over a second name of one file aside):
// fed the rows in order, it answers for each.
class candidate_rows {
  public:
    explicit candidate_rows(bool size_only) : size_only_(size_only) {}
    bool next(std::uint64_t size, std::u16string_view ext) {
        if (size == 0) {
            prev_ext_.clear();  // an empty file ends the run
            return false;
        }
        const bool candidate =
            !prev_ext_.empty() && prev_size_ == size && (size_only_ || prev_ext_ == ext);
        prev_size_ = size;
        prev_ext_.assign(ext);
        return candidate;
    }

  private:
    bool size_only_;
    std::uint64_t prev_size_ = 0;
    std::u16string prev_ext_;
};

// The bytes the check settles (see progress in app/host.h), before it starts.
std::uint64_t bytes_to_settle(const main_state& w, long rows) {
    const grid& dw = w.dw_2;
    std::uint64_t total = 0;
    if (!w.cbx_complete) {
        candidate_rows candidates(w.cbx_sizecheckonly);
        std::u16string ext;
        for (long i = 1; i <= rows; ++i) {
            const auto size =
                static_cast<std::uint64_t>(dw.getitemint(i, icol_filesizebyte).value_or(0));
            dw.itemview(i, icol_fileext).assign_to(ext);
            if (candidates.next(size, ext)) total += size;
        }
        return total;
    }
    // Every file of every run of two or more non-empty rows of one size (and extension).
    std::uint64_t size = 0, run = 0;
    std::u16string ext;
    for (long i = 1; i <= rows; ++i) {
        const auto s = static_cast<std::uint64_t>(dw.getitemint(i, icol_filesizebyte).value_or(0));
        const cell_text e = dw.itemview(i, icol_fileext);
        if (i == 1 || s != size || (!w.cbx_sizecheckonly && e != ext)) {
            if (run >= 2) total += size * run;
            size = s;
            e.assign_to(ext);
            run = 0;
        }
        ++run;
    }
    if (run >= 2) total += size * run;
    return total;
}

// The neighbour pass over rows 1..rows of the sorted list: each row compared
// with the row before it when their sizes (and extensions) agree.
class neighbour_pass {
  public:
    neighbour_pass(main_state& w, host& h, long rows, work_progress& rec, check_result& r)
        : w_(w),
          h_(h),
          dw_(w.dw_2),
          rows_(rows),
          rec_(rec),
          r_(r),
          of_rows_(u"/" + to_u16(rows)),
          counted_(w.cbx_sizecheckonly) {
        filter_ = [this](const pair_files& p) { return pass_over_verdict(p); };
    }
    neighbour_pass(const neighbour_pass&) = delete;
    neighbour_pass& operator=(const neighbour_pass&) = delete;

    // Rows noted "读取错误!", in the order noted (a row may come twice).
    [[nodiscard]] std::vector<long> take_unreadable() { return std::move(unreadable_); }

    // Returns the number of groups.
    std::int32_t run() {
        for (long i = 1; i <= rows_; ++i) {
            h_.yield();
            if (h_.ib_stop()) {
                r_.stopped = true;
                break;
            }
            read_row(i);
            show_row(dw_, i);
            // Whatever happens to the row, its pair is settled with it.
            const std::uint64_t settles = counted_.next(cur_.size, cur_.ext) ? cur_.size : 0;
            check_row(i);
            settled_ += settles;
            rec_.bytes_done = settled_;
        }
        return ll_group_;
    }

  private:
    void read_row(long i) {
        cur_.row = i;
        cur_.size = static_cast<std::uint64_t>(dw_.getitemint(i, icol_filesizebyte).value_or(0));
        dw_.itemview(i, icol_fileext).assign_to(cur_.ext);
        dw_.itemview(i, icol_filepath).assign_to(cur_.path);
        cur_.id.reset();
        rec_.item = static_cast<std::uint64_t>(i);
        h_.set_progress(rec_);
    }

    void check_row(long i) {
        if (cur_.size == 0) {
            // An empty file is never compared and ends the run.
            last_.ext.clear();
            last_.path.clear();
            last_.id.reset();
            run_ids_.clear();
            return;
        }
        const bool candidate =
            !last_.ext.empty() &&
            (w_.cbx_sizecheckonly ? last_.size == cur_.size
                                  : last_.ext == cur_.ext && last_.size == cur_.size);
        if (!candidate) {
            start_run();
            return;
        }
        label_.assign(to_u16(i));
        label_.append(of_rows_);
        pair_files files;
        files.first = last_.id;  // known once the row took part: not looked up again
        const compare_meter meter{&rec_, settled_, cur_.size};
        const std::int16_t li_same_rtn =
            of_file_same(w_, h_, last_.path, cur_.path, cur_.size, label_, cache_, ++pairs_,
                         filter_, &files, &meter);
        if (li_same_rtn == 0 && pass_over_pair(files)) return;
        cur_.id = files.second;
        if (cur_.id) run_ids_.insert(*cur_.id);
        switch (li_same_rtn) {
            case 1:
                mark_same(i);
                break;
            case -1:
                note_unreadable(last_.row);
                break;
            case -2:
                note_unreadable(i);
                break;
            default:
                break;  // 100: different
        }
        std::swap(last_, cur_);
    }

    // Rows that name one file (a hard link, a folder listed twice or inside
    // another, one file through two mounts) take part once: a row whose file
    // already took part in the current run of equal size (and extension), or is
    // in a group of an earlier run, is passed over. It keeps no group and no mark
    // and does not become the row before, so the chain goes on without it; one
    // file never starts a second group nor is a copy twice.
    pass_over pass_over_verdict(const pair_files& p) {
        pass_over v = pass_over::none;
        if (!last_.id && p.first) {
            // The row before is the first of its run: only now is its file known.
            last_.id = p.first;
            if (grouped_ids_.contains(*p.first))
                v = pass_over::first;
            else
                run_ids_.insert(*p.first);
        }
        if (!p.second) return v;
        if (v == pass_over::first) return grouped_ids_.contains(*p.second) ? pass_over::both : v;
        return run_ids_.contains(*p.second) || grouped_ids_.contains(*p.second) ? pass_over::second
                                                                                : v;
    }

    // A pair the filter passed over; false when it was compared after all.
    bool pass_over_pair(const pair_files& files) {
        switch (files.verdict) {
            case pass_over::second:
                return true;  // the chain goes on from the row before
            case pass_over::first:
                // The row before goes as if never listed; this row takes its place.
                cur_.id = files.second;
                std::swap(last_, cur_);
                if (last_.id) run_ids_.insert(*last_.id);
                return true;
            case pass_over::both:
                last_.ext.clear();  // no row before
                last_.id.reset();
                return true;
            case pass_over::none:
                break;
        }
        return false;
    }

    // This row starts a run: it is the row before for the next row.
    void start_run() {
        std::swap(last_, cur_);
        run_ids_.clear();
    }

    // Row i joins the group of the row before, or both start one.
    void mark_same(long i) {
        const std::int64_t ll_group_lastrow = dw_.getitemint(last_.row, icol_filegroup).value_or(0);
        const std::int64_t group = ll_group_lastrow > 0 ? ll_group_lastrow : ++ll_group_;
        if (ll_group_lastrow <= 0) group_rows_.assign({last_.row});
        group_rows_.push_back(i);
        (void)dw_.setitem(last_.row, icol_filegroup, group);
        (void)dw_.setitem(i, icol_filegroup, group);
        (void)dw_.setitem(i, icol_dupsweeper, 1);
        ++r_.copies;
        rec_.found = static_cast<std::uint64_t>(ll_group_);
        if (last_.id) grouped_ids_.insert(*last_.id);
        if (cur_.id) grouped_ids_.insert(*cur_.id);
    }

    // A file that cannot be read now is no copy of anything, whatever it
    // compared equal to before: it leaves its group (a group of one is none).
    void note_unreadable(long row) {
        (void)dw_.setitem(row, icol_note, note_read_error);
        unreadable_.push_back(row);
        if (ll_group_ <= 0 || dw_.getitemint(row, icol_filegroup).value_or(0) != ll_group_) return;
        // Only the newest group grows, so a row in a group when its next
        // comparison fails is in that one.
        const auto at = std::find(group_rows_.begin(), group_rows_.end(), row);
        if (at == group_rows_.end()) return;
        const bool was_reference = at == group_rows_.begin();
        group_rows_.erase(at);
        leave_group(row);
        if (group_rows_.size() < 2) {
            for (const long other : group_rows_) leave_group(other);
            group_rows_.clear();
            --ll_group_;
            rec_.found = static_cast<std::uint64_t>(ll_group_);
        } else if (was_reference) {
            (void)dw_.setitem(group_rows_.front(), icol_dupsweeper, 0);
            --r_.copies;
        }
    }

    void leave_group(long row) {
        if (dw_.getitemint(row, icol_dupsweeper).value_or(0) == 1) --r_.copies;
        (void)dw_.setitem(row, icol_filegroup, 0);
        (void)dw_.setitem(row, icol_dupsweeper, 0);
    }

    main_state& w_;
    host& h_;
    grid& dw_;
    long rows_;
    work_progress& rec_;
    check_result& r_;
    std::int32_t ll_group_ = 0;
    std::vector<long> group_rows_;  // the rows of group ll_group_, its reference first
    row_file last_, cur_;
    file_set run_ids_, grouped_ids_;
    file_same_cache cache_;
    pair_filter filter_;
    long pairs_ = 0;
    const std::u16string of_rows_;
    std::u16string label_;
    candidate_rows counted_;
    std::uint64_t settled_ = 0;
    std::vector<long> unreadable_;
};

// With main_state::group_empty, after the pass: the empty files of each
// extension (of the whole list when extensions are ignored) that are still
// empty regular files when opened form one group, one row per file; the rows of
// the list are sorted, so each such run stands together.
void group_empty_files(main_state& w, host& h, long rows, check_result& r,
                       std::vector<long>& unreadable) {
    grid& dw = w.dw_2;
    file_set seen;
    std::vector<long> members;
    std::u16string ext, run_ext;
    std::byte probe[1];
    auto close_run = [&] {
        if (members.size() >= 2) {
            ++r.groups;
            for (std::size_t k = 0; k < members.size(); ++k) {
                (void)dw.setitem(members[k], icol_filegroup, r.groups);
                if (k > 0) (void)dw.setitem(members[k], icol_dupsweeper, 1);
            }
            r.copies += static_cast<long>(members.size()) - 1;
        }
        members.clear();
        seen.clear();
    };
    for (long i = 1; i <= rows; ++i) {
        if (dw.getitemint(i, icol_filesizebyte).value_or(0) != 0) continue;
        h.yield();
        if (h.ib_stop()) {
            r.stopped = true;
            break;
        }
        dw.itemview(i, icol_fileext).assign_to(ext);
        if (!w.cbx_sizecheckonly && ext != run_ext) close_run();
        run_ext = ext;
        const std::u16string path(dw.itemview(i, icol_filepath));
        plat::file_info info;
        const std::int32_t f = plat::open_read(path.c_str(), &info);
        if (f < 1) {
            (void)dw.setitem(i, icol_note, note_read_error);
            unreadable.push_back(i);
            continue;
        }
        // Still empty: reading finds the end at once.
        const std::int64_t got = plat::read_file(f, probe, sizeof probe);
        (void)plat::close_read(f);
        if (got < 0) {
            (void)dw.setitem(i, icol_note, note_read_error);
            unreadable.push_back(i);
            continue;
        }
        if (got == 0 && info.regular && info.size == 0 && seen.insert(info)) members.push_back(i);
    }
    close_run();
}

// Group numbers from 1 in the order of each group's first row, after a step
// that numbered its groups apart.
void renumber_groups(grid& dw, long rows) {
    std::unordered_map<std::int64_t, std::int64_t> number;
    for (long i = 1; i <= rows; ++i) {
        const std::int64_t g = dw.getitemint(i, icol_filegroup).value_or(0);
        if (g <= 0) continue;
        const auto [at, added] =
            number.try_emplace(g, static_cast<std::int64_t>(number.size()) + 1);
        if (at->second != g) (void)dw.setitem(i, icol_filegroup, at->second);
    }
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
        neighbour_pass pass(w, h, ll_rows, rec, r);
        r.groups = pass.run();
        unreadable = pass.take_unreadable();
    }
    if (w.group_empty && !r.stopped) {
        const std::int32_t before = r.groups;
        group_empty_files(w, h, ll_rows, r, unreadable);
        if (r.groups != before) renumber_groups(w.dw_2, ll_rows);
    }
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
