// The neighbour pass: each row compared with the row before it, rows that name
// one file taking part once.
#include "dedup/neighbour_pass.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/complete.h"
#include "dedup/file_same.h"
#include "fs/file_set.h"
#include "fs/platform.h"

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

}  // namespace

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

std::int32_t run_neighbour_pass(main_state& w, host& h, long rows, work_progress& rec,
                                check_result& r, std::vector<long>& unreadable) {
    neighbour_pass pass(w, h, rows, rec, r);
    const std::int32_t groups = pass.run();
    unreadable = pass.take_unreadable();
    return groups;
}

}  // namespace ds
