// The complete duplicate check over the sorted file list: each run of rows of
// equal size (and extension) goes through the partition refinement, and its
// groups are numbered in the order of their first rows.
#include "dedup/complete.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/file_same.h"
#include "dedup/partition.h"

namespace ds {

complete_outcome complete_check(main_state& w, host& h, long ll_rows,
                                const partition_limits& limits, work_progress* rec) {
    grid& dw = w.dw_2;
    complete_outcome result;
    work_progress quiet;
    work_progress& meter = rec ? *rec : quiet;
    auto at_row = [&](long row) {
        meter.item = static_cast<std::uint64_t>(row);
        if (rec) h.set_progress(meter);
    };
    run_partitioner partitioner(limits);
    // The bytes of the run being checked: what was read of them so far counts,
    // and all of them once the run is settled.
    struct {
        std::uint64_t base = 0, read_before = 0, bytes = 0;
    } now;
    const std::u16string of_rows = u"/" + to_u16(ll_rows);
    std::u16string label, text;
    // The comparison's own texts: one yield and one text per block of a file.
    const before_read_fn before_read = [&](long row, int cycle, std::u16string_view path) {
        h.yield();
        if (h.ib_stop()) return false;
        label.assign(to_u16(row));
        label.append(of_rows);
        compare_progress_text(text, label, cycle, path);
        h.of_setmessage(text);
        meter.bytes_done =
            now.base + std::min(partitioner.bytes_read() - now.read_before, now.bytes);
        at_row(row);
        return true;
    };

    std::int32_t ll_group = 0;
    // A file in a group is passed over in later runs (a hard link under another
    // extension): one file is never a copy twice nor kept in one group and marked
    // in another.
    file_set grouped;
    std::vector<run_entry> run;
    std::u16string ext;
    bool stopped = false;
    for (long i = 1; i <= ll_rows && !stopped;) {
        const std::int64_t size = dw.getitemint(i, icol_filesizebyte).value_or(0);
        dw.itemview(i, icol_fileext).assign_to(ext);
        // The run: rows of this size (and extension), each passed with a yield.
        run.clear();
        long j = i;
        for (; j <= ll_rows; ++j) {
            if (j > i && (dw.getitemint(j, icol_filesizebyte).value_or(0) != size ||
                          (!w.cbx_sizecheckonly && dw.itemview(j, icol_fileext) != ext)))
                break;
            h.yield();
            if (h.ib_stop()) {
                stopped = true;
                break;
            }
            at_row(j);
            if (j % 100 == 0) {
                (void)dw.setrow(j);
                (void)dw.scrolltorow(j);
                (void)dw.setredraw(true);
                (void)dw.setredraw(false);
            }
            // Empty files are never opened.
            if (size > 0) run.push_back({j, std::u16string(dw.itemview(j, icol_filepath))});
        }
        if (!stopped && run.size() >= 2) {
            now = {meter.bytes_done, partitioner.bytes_read(),
                   static_cast<std::uint64_t>(size) * run.size()};
            const run_outcome out = partitioner.check(run, before_read, &grouped);
            for (const auto& f : out.grouped) grouped.insert(f);
            for (const auto& g : out.groups) {
                ++ll_group;
                for (std::size_t k = 0; k < g.size(); ++k) {
                    (void)dw.setitem(g[k], icol_filegroup, ll_group);
                    if (k > 0) (void)dw.setitem(g[k], icol_dupsweeper, 1);
                }
                result.copies += static_cast<long>(g.size()) - 1;
            }
            for (const long row : out.unreadable) {
                (void)dw.setitem(row, icol_note, note_read_error);
                result.unreadable_rows.push_back(row);
            }
            stopped = out.stopped;
            if (!stopped) meter.bytes_done = now.base + now.bytes;
            meter.found = static_cast<std::uint64_t>(ll_group);
        }
        i = j;
    }
    result.groups = ll_group;
    result.stopped = stopped;
    return result;
}

}  // namespace ds
