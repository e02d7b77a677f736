// The complete duplicate check over the sorted file list: each run of rows of
// equal size (and extension) goes through the partition refinement, and its
// groups are numbered in the order of their first rows. On several threads the
// runs are read by a team while this thread yields to the window (check_team.h).
#include "dedup/complete.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/check_team.h"
#include "dedup/file_same.h"
#include "dedup/known_files.h"
#include "dedup/parallel.h"
#include "dedup/partition.h"
#include "dedup/run_marks.h"
#include "dedup/run_walk.h"

namespace ds {

void show_row(grid& dw, long i) {
    if (i % 100 != 0) return;
    (void)dw.setrow(i);
    (void)dw.scrolltorow(i);
    (void)dw.setredraw(true);
    (void)dw.setredraw(false);
}

namespace {

// The runs one after another on this thread: one yield per row and one per
// block read, with the pass's progress texts.
complete_outcome check_here(main_state& w, host& h, long ll_rows, const partition_limits& limits,
                            work_progress* rec) {
    complete_outcome result;
    meter m{h, rec, {}};
    run_partitioner partitioner(limits);
    // The bytes of the run being checked: what was read of them so far counts,
    // and all of them once the run is settled.
    struct {
        std::uint64_t base = 0, read_before = 0, bytes = 0;
    } now;
    const std::u16string of_rows = u"/" + to_u16(ll_rows);
    std::u16string label, text;
    const before_read_fn before_read = [&](long row, int cycle, std::u16string_view path) {
        h.yield();
        if (h.ib_stop()) return false;
        label.assign(to_u16(row));
        label.append(of_rows);
        compare_progress_text(text, label, cycle, path);
        h.of_setmessage(text);
        m.p().bytes_done =
            std::max(m.p().bytes_done,
                     now.base + std::min(partitioner.bytes_read() - now.read_before, now.bytes));
        m.show(row);
        return true;
    };

    known_files grouped;
    run_marks marks;
    run_span run;
    run_walk walk(w, h, m, ll_rows);
    bool stopped = false;
    while (!stopped && walk.next(run)) {
        if (!run.checked()) continue;
        now = {m.p().bytes_done, partitioner.bytes_read(), run.size * run.count};
        run_outcome out = partitioner.check(list_run(w.dw_2, icol_filepath, run.first, run.count),
                                            before_read, run.size);
        marks.clear();
        (void)settle_run(w.dw_2, out, grouped, h, marks);
        write_marks(w.dw_2, marks, result);
        stopped = out.stopped;
        if (!stopped) m.p().bytes_done = std::max(m.p().bytes_done, now.base + now.bytes);
        m.p().found = static_cast<std::uint64_t>(result.groups);
    }
    result.stopped = stopped || walk.stopped();
    return result;
}

}  // namespace

complete_outcome complete_check(main_state& w, host& h, long ll_rows,
                                const partition_limits& limits, work_progress* rec) {
    const unsigned threads =
        std::min(w.check_threads > 0 ? w.check_threads : machine_threads(), max_check_threads);
    w.check_threads_started = 1;
    if (threads > 1)
        if (auto out = check_on_team(w, h, ll_rows, limits, threads, rec)) return *out;
    // A machine that lets no thread start (a process limit) gets the check here.
    w.check_threads_started = 1;
    return check_here(w, h, ll_rows, limits, rec);
}

}  // namespace ds
