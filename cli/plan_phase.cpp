// Review, then apply, as fclones users run "group" then "remove" and rmlint
// users read rmlint.sh first: --plan writes the check's decision, --apply does
// exactly what it says through the proof.
#include <cstdio>

#include "app/globals.h"
#include "base/text.h"
#include "cli/run.h"
#include "dedup/file_same.h"
#include "delete/plan.h"
#include "fs/file_writer.h"
#include "fs/os_error.h"

namespace ds::cli {

void plan_phase(cli_run& r) {
    // The caller must have made sure that plan_file is set.
    const std::string& file = *r.opt.plan_file;
    if (r.stopped) {
        error_line("stopped, " + file + " not written");
        return;
    }
    const plan_made made = make_plan(r.w.dw_2, r.w.scanned, r.opt.action, r.h);
    // Named before the stop is tested, so a stopped run reports them too. They only add a status
    // bit; the plan is still written.
    for (const std::u16string& p : made.unreadable)
        std::fprintf(stderr, "%s\t%s\n", to_utf8(note_read_error).c_str(), to_utf8(p).c_str());
    if (!made.unreadable.empty()) r.status |= exit_unread;
    // A plan cut short would cover only part of the groups, so none is written.
    if (made.stopped) {
        r.stopped = true;
        error_line("stopped, " + file + " not written");
        return;
    }
    write_options owner_only;
    owner_only.owner_only = true;  // --apply takes a plan only from its own user
    const write_status written = write_file(from_utf8(file), plan_json(made.plan), owner_only);
    if (!written.ok()) {
        error_line("cannot write the plan " + file + ": " + write_reason_english(written));
        r.status |= exit_not_done;
        return;
    }
    long copies = 0;
    std::uint64_t bytes = 0;
    // Kept files are not counted: a group of three files of 10 bytes with one kept adds 2 copies
    // and 20 bytes.
    for (const plan_group& g : made.plan.groups)
        for (const plan_file& f : g.files)
            if (!f.keep) {
                ++copies;
                bytes += f.size;
            }
    if (!r.opt.quiet)
        std::fprintf(
            stderr, "plan: %s, %s to %s, %s in the copies, written to %s (--apply %s does it)\n",
            count(static_cast<long long>(made.plan.groups.size()), "group", "groups").c_str(),
            count(copies, "copy", "copies").c_str(), std::string(word_of(made.plan.action)).c_str(),
            bytes_text(bytes).c_str(), file.c_str(), file.c_str());
}

int apply_run(const options& opt) {
    std::string why;
    // An unreadable plan ends the run before any cli_run exists.
    const auto plan = read_plan(from_utf8(*opt.apply_file), &why);
    if (!plan) {
        error_line("cannot apply " + *opt.apply_file + ": " + why);
        return exit_not_done;
    }
    cli_run r(opt);
    // Has to come before show_duplicates, which reads the dw_2 that belongs to r.w; delete_phase
    // then takes its number of marked copies from r.duplicates. Copies that changed since the plan
    // are kept in plan_changed and reported as stayed.
    r.plan_changed = prepare_plan(r.w, r.h, *plan);
    r.checked = true;
    r.duplicates = show_duplicates(r.w.dw_2);
    install_interrupt_handler();
    if (opt.dry_run) {
        dry_run_phase(r);
    } else if (!delete_phase(r)) {
        // False means Ctrl-C at the question; a stop during the deletion itself shows in r.stopped
        // below.
        return r.status | exit_stopped;
    }
    if (r.stopped) r.status |= exit_stopped;
    return r.status;
}

}  // namespace ds::cli
