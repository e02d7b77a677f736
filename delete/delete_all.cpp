// Deleting every marked duplicate: two warnings, the duplicate view, then one
// checked deletion per marked row with the row taken out of the list.
#include "delete/delete_all.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "app/globals.h"
#include "base/text.h"
#include "delete/journal.h"
#include "delete/protocol.h"
#include "delete/stay_reasons.h"
#include "fs/copy_acts.h"
#include "grid/format.h"
#include "view/views.h"

namespace ds {
namespace {

// The size the list holds, not one read from the disk. A null cell counts as 0, and a negative
// value is raised to 0 before the cast, since -1 turned unsigned would be a huge number and spoil
// each total it is added to.
std::uint64_t listed_size(const grid& g, long row) {
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, g.getitemint(row, icol_filesizebyte).value_or(0)));
}

// What the action does, in the middle of the warnings' heads.
std::u16string_view what_it_does(copy_action action) {
    // Removal leaves the switch and takes the return below it, so a value that matches no case
    // still gets a text.
    switch (action) {
        case copy_action::trash:
            return u"移到回收站";
        case copy_action::hardlink:
            return u"替换为指向保留文件的硬链接";
        case copy_action::reflink:
            return u"与保留文件共享数据块(文件都保留, 只释放重复的数据块)";
        case copy_action::remove:
            break;
    }
    return u"从磁盘上删除";
}

// The tail of the warnings with the last line naming the action.
std::u16string warning_tail(copy_action action) {
    // The last line is cut off by its length alone, without comparing the text. So `last` has to
    // equal the end of delete_warning_tail: when one is reworded the other must follow, or the cut
    // lands in the wrong place.
    std::u16string tail(delete_warning_tail);
    if (action == copy_action::remove) return tail;
    constexpr std::u16string_view last = u"\n\n确定删除请点[yes],取消删除请点[no]";
    tail.resize(tail.size() - last.size());
    return tail + u"\n\n确定" + std::u16string(label_of(action)) + u"请点[yes],取消请点[no]";
}

// The free space of each file system whose copies share extents, measured
// before the first and after the last, through a file on it.
class space_meter {
  public:
    // Called before each copy is acted on, but only the first successful reading per device is
    // kept. A later copy on that device must not replace it, or the space gained up to then would
    // be lost from the total. A file that cannot be opened or measured leaves no entry, so the
    // next copy on its device tries again.
    void before(std::u16string_view path) {
        const std::int32_t f = plat::open_read(path);
        if (f < 1) return;
        const auto info = plat::stat_handle(f);
        if (info && !seen_.count(info->device)) {
            if (const auto free_bytes = plat::free_space(f))
                seen_[info->device] = {std::u16string(path), *free_bytes};
        }
        (void)plat::close_read(f);
    }
    // Opens the remembered path of each device again and adds up the growth. With 1000 bytes free
    // before, 1500 after gives 500, and 900 after gives 0: the comparison keeps the unsigned
    // subtraction from wrapping. The figure is for the whole file system, so what other programs
    // write or delete meanwhile is in it too.
    [[nodiscard]] std::uint64_t freed() const {
        std::uint64_t total = 0;
        for (const auto& [device, m] : seen_) {
            const std::int32_t f = plat::open_read(std::u16string_view(m.path));
            if (f < 1) continue;
            const auto after = plat::free_space(f);
            if (after && *after > m.free_before) total += *after - m.free_before;
            (void)plat::close_read(f);
        }
        return total;
    }

  private:
    struct mark {
        std::u16string path;
        std::uint64_t free_before = 0;
    };
    std::map<std::uint64_t, mark> seen_;
};

std::u16string files(long n) { return to_u16(n) + u"个文件"; }

// The summary's lines for copies another program deleted after the check (they
// are not left on disk) and for those a Stop left unvisited.
std::u16string gone_and_unreached_lines(const deletion_result& r) {
    std::u16string text;
    if (!r.gone.empty())
        text += u"\n已不存在: " + files(static_cast<long>(r.gone.size())) + u"(排重后已被删除)";
    // What is left after the three known fates: of 10 marked with 4 deleted, 2 stayed and 1 gone,
    // 3 were not reached. A copy stopped in the middle of its proof is put in none of the lists,
    // so it is counted here as well.
    const long not_reached = r.marked - r.deleted - static_cast<long>(r.stayed.size()) -
                             static_cast<long>(r.gone.size());
    if (not_reached > 0)
        text += u"\n未处理: " + files(not_reached) + u"(停止时尚未处理, 仍标记为重复)";
    return text;
}

// After a run of another action than the trash where copies stayed for want
// of a writer guard: the trash would take them.
std::u16string trash_hint_of(const deletion_result& r) {
    if (r.action == copy_action::trash) return {};
    const bool unguarded = std::any_of(r.stayed.begin(), r.stayed.end(), [](const stayed_copy& s) {
        return s.result.reason == delete_reason::unguarded_fs;
    });
    return unguarded ? u"\n" + std::u16string(trash_hint) : std::u16string();
}

// The progress text's head: what is being done to the copies ("正在删除: ").
std::u16string progress_verb(copy_action action) {
    return u"正在" + std::u16string(label_of(action)) + u": ";
}

// The note of a copy that stays for a reason found before the proof.
std::u16string note_before_proof(delete_reason reason, copy_action action) {
    // Builds a result as if the act had failed, so that the wording comes from note_for, the
    // function delete_and_record uses too. The outcome is set apart for protected areas because
    // stay_reason_of looks at the outcome before the reason.
    const delete_outcome o = stay_row_of(reason).line == stay_reason::protected_area
                                 ? delete_outcome::protected_area
                                 : delete_outcome::failed;
    return note_for(delete_result(o, {}, reason), action);
}

}  // namespace

// Rows without a mark of 1 or without a positive group number are passed over, null cells
// included. Protected copies are counted apart and their bytes left out, so the warning states
// what can be expected to go. delete_marked counts by the mark alone, so its total may be higher
// than this one.
marked_copies count_marked(const grid& dw_2) {
    marked_copies m;
    const long rows = dw_2.rowcount();
    for (long i = 1; i <= rows; ++i) {
        if (dw_2.getitemint(i, icol_dupsweeper) != 1) continue;
        if (dw_2.getitemint(i, icol_filegroup).value_or(0) <= 0) continue;
        if (protected_by_path(dw_2.itemview(i, icol_filepath).str())) {
            ++m.protected_count;
            continue;
        }
        ++m.count;
        m.bytes += listed_size(dw_2, i);
    }
    return m;
}

std::u16string delete_all_warning(const marked_copies& m, copy_action action) {
    const std::u16string kept =
        m.protected_count > 0
            ? u"\n" + std::u16string(note_drive_c) + u": " + to_u16(m.protected_count) + u"个"
            : std::u16string();
    if (action == copy_action::remove)
        return std::u16string(delete_all_warning_head) + u"\n要删除的重复文件: " + to_u16(m.count) +
               u"个, 共 " + format_size(m.bytes) + kept + std::u16string(delete_warning_tail);
    // ue_del_all searches this text for the label of the count line to place its own lines after
    // it. The label, with its line break and the space at its end, must stay the same in both
    // places.
    return u"你将把所有重复的文件" + std::u16string(what_it_does(action)) + u": " +
           u"\n要处理的重复文件: " + to_u16(m.count) + u"个, 共 " + format_size(m.bytes) + kept +
           warning_tail(action);
}

// The outcome decides first: a protected copy is listed as such whatever its reason says. For the
// rest the table row of the reason gives the line.
stay_reason stay_reason_of(const delete_result& r) {
    if (r.outcome == delete_outcome::protected_area) return stay_reason::protected_area;
    return stay_row_of(r.reason).line;
}

namespace {

// A run that could not start says why: nothing was done.
std::u16string not_started_text(const deletion_result& r) {
    std::u16string text = r.not_started == deletion_result::refusal::action_log
                              ? u"操作记录无法写入"
                              : u"删除日志无法写入";
    if (const std::u16string cause = plat::cause_note(r.start_error); !cause.empty())
        text += u" (" + cause + u")";
    return text + u", 没有处理任何文件。";
}

}  // namespace

std::u16string deletion_summary_text(const deletion_result& r) {
    // Asked first, because a refused run already has its marked count set but nothing deleted or
    // listed. The ordinary summary would report all its copies as not reached instead of giving
    // the cause.
    if (r.not_started != deletion_result::refusal::none) return not_started_text(r);
    if (r.action != copy_action::remove) return action_summary_text(r);
    std::u16string text = r.stopped ? u"删除已停止!" : u"删除完毕!";
    if (r.marked == 0) return text + u"\n没有标记为重复的文件, 没有删除任何文件。";
    text += u"\n已删除: " + files(r.deleted) + u", 释放空间 " + format_size(r.bytes_freed);
    if (!r.stayed.empty()) {
        text += u"\n未删除: " + files(static_cast<long>(r.stayed.size()));
        // Goes through the table and not through the copies, so the lines keep the table's order
        // from run to run. A reason that no copy has gives no line.
        for (const auto& [reason, label] : stay_lines) {
            const auto n = std::count_if(
                r.stayed.begin(), r.stayed.end(),
                [&](const stayed_copy& s) { return stay_reason_of(s.result) == reason; });
            if (n > 0)
                text += u"\n    " + std::u16string(label) + u": " + to_u16(static_cast<long>(n)) +
                        u"个";
        }
    }
    text += gone_and_unreached_lines(r);
    // A copy that could not get its name back must be findable from here.
    std::u16string moved;
    long moved_count = 0;
    // The list of names is cut at ten while the count goes on: with 12 such files, ten are shown
    // and the closing line says 12.
    constexpr long moved_shown = 10;
    for (const stayed_copy& s : r.stayed) {
        if (s.result.outcome != delete_outcome::failed_moved) continue;
        if (++moved_count <= moved_shown) moved += u"\n" + s.path + u" → " + s.result.moved_to;
    }
    if (moved_count > 0) {
        text += u"\n\n以下文件未能恢复原名:" + moved;
        if (moved_count > moved_shown) text += u"\n……共 " + files(moved_count);
    }
    if (!r.stayed.empty() || !r.gone.empty())
        text += u"\n\n未删除的文件留在列表中, 原因见其\"提示\"列。";
    text += trash_hint_of(r);
    if (!r.log_path.empty() || r.log_failed) text += u"\n\n" + action_summary_lines(r);
    return text;
}

std::u16string action_summary_text(const deletion_result& r) {
    const std::u16string label(label_of(r.action));
    std::u16string text = label + (r.stopped ? u"已停止!" : u"完毕!");
    if (r.marked == 0) return text + u"\n没有标记为重复的文件, 没有处理任何文件。";
    // Gives the listed sizes of the copies acted on, not space released: a trashed or
    // block-sharing copy adds nothing to bytes_freed. What the disk gained is told by
    // action_summary_lines.
    text += u"\n已" + label + u": " + files(r.deleted) + u", 共 " + format_size(r.bytes_acted);
    if (r.without_guard > 0)
        text += u"\n    其中 " + files(r.without_guard) + u"在 FUSE/网络文件系统上, " +
                std::u16string(note_unguarded) + u", 内容保留在回收站中";
    if (!r.stayed.empty()) {
        text += u"\n未" + label + u": " + files(static_cast<long>(r.stayed.size()));
        // By note: the notes of the actions name their reasons.
        std::vector<std::pair<std::u16string, long>> by_note;
        for (const stayed_copy& s : r.stayed) {
            // The current name differs from file to file, so it is cut off before counting;
            // otherwise each moved file would get a line of its own. Where a note has no such
            // part, find gives npos and substr keeps the whole note.
            const std::u16string note = s.note.substr(0, s.note.find(u" (文件现名: "));
            auto it = std::find_if(by_note.begin(), by_note.end(),
                                   [&](const auto& e) { return e.first == note; });
            if (it == by_note.end())
                by_note.emplace_back(note, 1);
            else
                ++it->second;
        }
        for (const auto& [note, n] : by_note) text += u"\n    " + note + u": " + to_u16(n) + u"个";
    }
    text += gone_and_unreached_lines(r);
    if (!r.stayed.empty() || !r.gone.empty())
        text += u"\n\n未处理的文件留在列表中, 原因见其\"提示\"列。";
    text += trash_hint_of(r);
    return text + u"\n\n" + action_summary_lines(r);
}

std::u16string action_row_warning(copy_action action, std::u16string_view path) {
    return u"你将把该行的文件" + std::u16string(what_it_does(action)) + u": \n" +
           std::u16string(path) + warning_tail(action);
}

// For plain removal the disk line appears only with a figure above zero, since that summary
// already states the space freed. For the other actions it is shown even at zero.
std::u16string action_summary_lines(const deletion_result& r) {
    std::u16string text = u"处理方式: " + std::u16string(label_of(r.action));
    if (r.action != copy_action::remove || r.disk_freed > 0)
        text += u"\n磁盘释放空间: " + format_size(r.disk_freed) +
                (r.action == copy_action::trash ? u" (清空回收站后释放)" : u"");
    if (!r.log_path.empty()) text += u"\n操作记录: " + r.log_path;
    if (r.log_failed) {
        text += u"\n操作记录未能完整写入!";
        if (const std::u16string cause = plat::cause_note(r.log_error); !cause.empty())
            text += u" (" + cause + u")";
    }
    return text;
}

// The lock is set and lifted here, around the call, because ue_del_all returns early at several
// points, such as a No to either warning.
void cb_delall_clicked(main_state& w, host& h) {
    h.ue_lock_buttom(1);
    ue_del_all(w, h);
    h.ue_lock_buttom(0);
}

// Returns true only when the row has left the list, which the caller needs for its index; it does
// not tell whether the copy was dealt with. In the other cases the row stays, and a note goes into
// it unless the run was stopped.
bool delete_and_record(main_state& w, host& h, const reference_rows& refs, long row,
                       std::u16string_view path, deletion_result& r, action_log& log,
                       fs_abilities* abilities) {
    grid& dw_2 = w.dw_2;
    const std::uint64_t size = listed_size(dw_2, row);
    r.action = w.action;
    const delete_result outcome = act_checked(w, h, refs, row, path, w.action, abilities);
    if (outcome.outcome == delete_outcome::deleted) {
        ++r.deleted;
        r.bytes_acted += size;
        // Only these two actions add the listed size to the space freed. A trashed copy of 4096
        // bytes adds 4096 to bytes_acted and 0 to bytes_freed.
        if (w.action == copy_action::remove || w.action == copy_action::hardlink)
            r.bytes_freed += size;
        r.disk_freed += outcome.disk_freed;
        if (outcome.without_guard) ++r.without_guard;
        // The act is already done at this point, so a line that cannot be written is noted for the
        // summary and neither ends the run nor keeps the row.
        if (!log.add(outcome.record)) {
            r.log_failed = true;
            r.log_error = log.error();
        }
        if (r.log_path.empty()) r.log_path = log.path();
        return dw_2.deleterow(row) == 1;
    }
    if (outcome.outcome == delete_outcome::stopped) {
        // No note and no entry in a list: the row keeps its mark, and the summary counts it among
        // those not reached.
        r.stopped = true;  // in the middle of its proof: it has its name back
        return false;
    }
    std::u16string note = note_for(outcome, w.action);
    (void)dw_2.setitem(row, icol_note, std::u16string_view(note));
    auto& list = outcome.reason == delete_reason::already_gone ? r.gone : r.stayed;
    list.push_back({std::u16string(path), size, outcome, std::move(note)});
    return false;
}

// Both records must be ready before the first copy is touched. The log is opened first; if the
// journal then refuses, closing the log removes its file again, as it holds no line yet.
bool ready_to_act(action_log& log, deletion_result& r) {
    if (!log.open()) {
        r.not_started = deletion_result::refusal::action_log;
        r.start_error = log.error();
        return false;
    }
    if (const plat::result ready = journal_ready(); !ready) {
        r.not_started = deletion_result::refusal::journal;
        r.start_error = ready.error();
        log.close();
        return false;
    }
    return true;
}

void delete_marked(main_state& w, host& h, deletion_result& r) {
    // Clears what an earlier run left in r. An empty list returns a few lines below with marked at
    // 0 and no log made, which the summary reports as nothing marked.
    r = deletion_result{};
    r.action = w.action;
    action_log log;
    space_meter meter;
    fs_abilities abilities;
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
    // Nothing is done that could not be undone or recovered.
    if (r.marked > 0 && !ready_to_act(log, r)) return;

    // Reference rows are never removed here and the list is locked, so one index holds.
    const reference_rows refs(dw_2);
    // The temporary names of the copies ahead are noted in the journal a batch
    // at a time: one flush to the disk for many files.
    constexpr std::size_t reserve_batch = 256;
    std::size_t reserved_ahead = 0;
    h.progress_open();
    h.set_progress(rec);
    for (std::int32_t i = 1; i <= ll_rows; ++i) {
        h.yield();
        // Between two files: what was done stays done, the rest keeps its marks.
        if (h.ib_stop()) {
            r.stopped = true;
            break;
        }
        if (dw_2.getitemint(i, icol_dupsweeper) != 1) continue;
        // The copy dealt with among all of them: the count does not shrink as rows go.
        h.of_setmessage(progress_verb(w.action) + to_u16(static_cast<long long>(rec.item + 1)) +
                        u"/" + to_u16(static_cast<long long>(rec.items)));
        // Row i is marked, so the batch starts with it and is never empty; the decrement below
        // therefore cannot go under zero. For 600 marked copies the batches are 256, 256 and 88.
        if (reserved_ahead == 0) {
            std::vector<std::u16string> ahead;
            for (std::int32_t j = i; j <= ll_rows && ahead.size() < reserve_batch; ++j)
                if (dw_2.getitemint(j, icol_dupsweeper) == 1)
                    ahead.emplace_back(dw_2.itemview(j, icol_filepath));
            journal_reserve(ahead);
            reserved_ahead = ahead.size();
        }
        --reserved_ahead;

        // An own copy of the path, because delete_and_record still uses it after writing to the
        // row, and the row itself may be removed.
        const std::u16string ls_path(dw_2.itemview(i, icol_filepath));
        // Read before the act: once the row is gone, index i belongs to the next file, and the
        // progress would add the wrong size.
        const std::uint64_t size = listed_size(dw_2, i);
        ++rec.item;
        h.set_progress(rec);
        if (w.action == copy_action::reflink) meter.before(ls_path);
        const bool removed = delete_and_record(w, h, refs, i, ls_path, r, log, &abilities);
        rec.bytes_done += size;
        rec.found = static_cast<std::uint64_t>(r.deleted);
        if (removed) {
            // The row below moves up into place i and is visited next.
            --i;
            // The end moves along with the index. With 5 rows and row 3 removed, i goes to 2 and
            // the end to 4; the loop then visits row 3, the former row 4, and does not run past
            // the last row.
            --ll_rows;
        }
        if (r.stopped) break;
    }
    // A Stop can leave names of the current batch noted but unused, up to 255 of them, so the rest
    // is given back however the loop ended.
    journal_release_reserved();
    // Closed before failed() is asked, so that a failure noted while flushing and closing still
    // reaches the summary.
    log.close();
    if (log.failed()) {
        r.log_failed = true;
        r.log_error = log.error();
    }
    if (!r.log_path.empty()) w.last_action_log = r.log_path;
    // Replaces the sum of the single copies' figures by the measured growth in free space. It has
    // to come after the last copy, since the meter compares with the reading taken before the
    // first.
    if (w.action == copy_action::reflink && r.deleted > 0) r.disk_freed = meter.freed();
    h.set_progress(rec);
    h.progress_close();
}

// Calls cb_repeat_clicked first, as delete_marked does. plan_rows_on_show alone takes the marks as
// they stand.
deletion_plan plan_deletion(main_state& w, host& h) {
    cb_repeat_clicked(w.dw_2);
    return plan_rows_on_show(w, h);
}

// A trial run over the marked rows: it checks each copy and collects the reasons, but writes
// nothing to the list, the log or the journal. As no row is removed, the index needs no stepping
// back. After a Stop the plan holds the copies seen so far and is flagged as stopped.
deletion_plan plan_rows_on_show(main_state& w, host& h) {
    deletion_plan plan;
    grid& dw_2 = w.dw_2;
    const long rows = dw_2.rowcount();
    if (rows < 1) return plan;
    work_progress rec{work_phase::deletion};
    for (long i = 1; i <= rows; ++i) {
        if (dw_2.getitemint(i, icol_dupsweeper) != 1) continue;
        ++rec.items;
        rec.bytes_total += listed_size(dw_2, i);
    }
    const reference_rows refs(dw_2);
    fs_abilities abilities;
    h.progress_open();
    h.set_progress(rec);
    for (long i = 1; i <= rows; ++i) {
        h.yield();
        if (h.ib_stop()) {
            plan.stopped = true;
            break;
        }
        if (dw_2.getitemint(i, icol_dupsweeper) != 1) continue;
        planned_copy c;
        dw_2.itemview(i, icol_filepath).assign_to(c.path);
        c.size = listed_size(dw_2, i);
        checked_pair pair;
        // A failed check leaves its reason in c.reason. When it passes, the reason is replaced by
        // what the action itself cannot do with this pair. That question needs the whole pair, so
        // the reference path is moved out of it only afterwards.
        if (check_copy(dw_2, w.scanned, refs, i, c.path, &pair, &c.reason) == delete_check::ok) {
            c.reason = refusal_before_proof(pair, w.action, abilities);
            c.reference = std::move(pair.ref_path);
        }
        if (c.reason != delete_reason::none) c.note = note_before_proof(c.reason, w.action);
        ++rec.item;
        rec.bytes_done += c.size;
        if (c.reason == delete_reason::none) ++rec.found;
        h.set_progress(rec);
        plan.copies.push_back(std::move(c));
    }
    h.progress_close();
    return plan;
}

plan_verdict verdict_of(const deletion_plan& plan, copy_action action) {
    plan_verdict v;
    // A stopped plan covers part of the copies, so no verdict is drawn from it and the text stays
    // empty.
    if (plan.stopped) return v;
    v.copies = static_cast<long>(plan.copies.size());
    std::vector<std::pair<std::u16string, long>> by_note;
    for (const planned_copy& c : plan.copies) {
        if (c.reason == delete_reason::none) continue;
        ++v.staying;
        // One copy staying for want of a writer guard is enough to set this, whatever keeps the
        // others.
        v.trash_would = v.trash_would || c.reason == delete_reason::unguarded_fs;
        auto it = std::find_if(by_note.begin(), by_note.end(),
                               [&](const auto& e) { return e.first == c.note; });
        if (it == by_note.end())
            by_note.emplace_back(c.note, 1);
        else
            ++it->second;
    }
    if (v.staying == 0) return v;
    const std::u16string label(label_of(action));
    v.text = v.none_possible()
                 ? u"无法" + label + u": 标记的重复文件都不能" + label + u", 没有处理任何文件。"
                 : u"其中 " + to_u16(v.staying) + u" 个重复文件不能" + label + u", 将保留:";
    for (const auto& [note, n] : by_note) v.text += u"\n    " + note + u": " + to_u16(n) + u"个";
    return v;
}

void ue_del_all(main_state& w, host& h) {
    // What the file systems cannot do is known before a question is asked.
    plan_verdict cannot;
    if (w.action != copy_action::remove) {
        cannot = verdict_of(plan_rows_on_show(w, h), w.action);
        if (cannot.none_possible()) {
            (void)h.messagebox(u"提示",
                               cannot.text + u"\n" +
                                   (cannot.trash_would ? std::u16string(trash_hint)
                                                       : std::u16string(u"请选择另一种处理方式。")),
                               mb_icon::information, mb_buttons::ok);
            return;
        }
    }
    std::u16string warning = delete_all_warning(count_marked(w.dw_2), w.action);
    // The search steps one past the line break that opens the label, so the next break found is
    // the end of the count line. The inserted text brings its own break and so stands on a line of
    // its own, ahead of the line on protected files if there is one.
    if (!cannot.text.empty()) {
        // After the count, before the tail.
        const std::size_t line = warning.find(u'\n', warning.find(u"\n要处理的重复文件: ") + 1);
        warning.insert(line == std::u16string::npos ? warning.size() : line, u"\n" + cannot.text);
    }
    // Only an explicit Yes goes on: deleting is not undone.
    if (h.messagebox(u"警告1", warning, mb_icon::exclamation, mb_buttons::yes_no, mb_default::no) !=
        1)
        return;
    // The same text is asked a second time, again with No as the default. Up to here no file has
    // been touched.
    if (h.messagebox(u"警告2", warning, mb_icon::exclamation, mb_buttons::yes_no, mb_default::no) !=
        1)
        return;
    deletion_result r;
    delete_marked(w, h, r);
    (void)h.messagebox(u"提示", deletion_summary_text(r), mb_icon::information, mb_buttons::ok);
}

}  // namespace ds
