// The empty files' groups and the renumbering after them.
#include "dedup/empty_groups.h"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "app/globals.h"
#include "dedup/file_same.h"
#include "fs/file_set.h"
#include "fs/platform.h"

namespace ds {
namespace {

// Group numbers from 1 in the order of each group's first row, after a step
// that numbered its groups apart.
void renumber_groups(grid& dw, long rows) {
    // Old number to new one. Rows numbered 5, 2, 5 from the top become 1, 2, 1.
    std::unordered_map<std::int64_t, std::int64_t> number;
    for (long i = 1; i <= rows; ++i) {
        const std::int64_t g = dw.getitemint(i, icol_filegroup).value_or(0);
        if (g <= 0) continue;
        // The argument is worked out before the insertion, so the first group gets 0 + 1; a number
        // met before keeps its entry.
        const auto [at, added] =
            number.try_emplace(g, static_cast<std::int64_t>(number.size()) + 1);
        if (at->second != g) (void)dw.setitem(i, icol_filegroup, at->second);
    }
}

}  // namespace

void group_empty_files(main_state& w, host& h, long rows, check_result& r,
                       std::vector<long>& unreadable) {
    const std::int32_t before = r.groups;
    grid& dw = w.dw_2;
    file_set seen;
    std::vector<long> members;
    std::u16string ext, run_ext;
    std::byte probe[1];
    // A lone file makes no group. The first member's repeat mark is left as it is, so a run of
    // four adds three copies.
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
        // A size that is null counts as 0, so such a row is probed too.
        if (dw.getitemint(i, icol_filesizebyte).value_or(0) != 0) continue;
        h.yield();
        // Stop only leaves the loop: the members gathered so far are still grouped and renumbered
        // below.
        if (h.ib_stop()) {
            r.stopped = true;
            break;
        }
        dw.itemview(i, icol_fileext).assign_to(ext);
        // Rows with a size are skipped before this, so they never end a run; only another
        // extension among the empty rows does.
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
        // A file that has grown since the scan is left out without a note.
        if (got == 0 && info.regular && info.size == 0 && seen.insert(info)) members.push_back(i);
    }
    close_run();
    // With three groups before, the first empty one is 4, yet becomes 1 if its first row leads the
    // list.
    if (r.groups != before) renumber_groups(w.dw_2, rows);
}

}  // namespace ds
