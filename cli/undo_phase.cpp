// --undo LOG on the command line: what it would bring back listed and asked
// for, then each copy and what became of it.
#include <cstdio>
#include <string>

#include "base/text.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "delete/undo.h"

namespace ds::cli {
namespace {

// The line of one copy the undo would bring back, or would not, on stderr.
void planned_undo_line(const undo_item& i) {
    const std::string path = to_utf8(i.record.copy);
    switch (i.outcome) {
        case undo_outcome::from_trash:
            std::fprintf(stderr, "restore\t%s\tfrom the trash\n", path.c_str());
            break;
        case undo_outcome::rewritten:
            std::fprintf(stderr, "restore\t%s\tfrom the kept file %s\n", path.c_str(),
                         to_utf8(i.record.kept).c_str());
            break;
        case undo_outcome::already_there:
        case undo_outcome::in_place:
            break;
        case undo_outcome::failed:
            std::fprintf(stderr, "not restored\t%s\t%s\n", path.c_str(), i.why.c_str());
            break;
    }
}

// Lists what the undo of the log would bring back and asks, as --delete does
// (--yes does not ask); false when the answer is no.
bool confirm_undo(const options& opt, const undo_report& plan) {
    for (const undo_item& i : plan.items) planned_undo_line(i);
    if (opt.yes || plan.restored == 0) return true;
    std::fprintf(stderr, "Restore %ld cop%s? [y/N] ", plan.restored,
                 plan.restored == 1 ? "y" : "ies");
    return answered_yes();
}

}  // namespace

// Each copy the log names and what became of it on stdout; the ones that could
// not be brought back on stderr with why.

int undo_phase(const options& opt) {
    const undo_report plan = plan_undo(from_utf8(*opt.undo_log));
    if (!plan.error.empty()) {
        error_line("cannot undo " + *opt.undo_log + ": " + plan.error);
        return exit_not_done;
    }
    if (!confirm_undo(opt, plan)) {
        if (!opt.quiet) std::fprintf(stderr, "nothing restored\n");
        return exit_done;
    }
    const undo_report rep = undo_actions(from_utf8(*opt.undo_log));
    if (!rep.error.empty()) {
        error_line("cannot undo " + *opt.undo_log + ": " + rep.error);
        return exit_not_done;
    }
    long there = 0;
    for (const undo_item& i : rep.items) {
        const std::string path = to_utf8(i.record.copy);
        switch (i.outcome) {
            case undo_outcome::from_trash:
                (void)write_stdout("restored from the trash\t" + path + "\n");
                break;
            case undo_outcome::rewritten:
                (void)write_stdout("restored from the kept file\t" + path + "\n");
                break;
            case undo_outcome::already_there:
            case undo_outcome::in_place:
                ++there;
                (void)write_stdout("already there\t" + path + "\n");
                break;
            case undo_outcome::failed:
                std::fprintf(stderr, "not restored\t%s\t%s\n", path.c_str(), i.why.c_str());
                break;
        }
    }
    std::fflush(stdout);
    if (!opt.quiet)
        std::fprintf(stderr, "%s restored, %ld already there, %ld not restored\n",
                     count(rep.restored, "copy", "copies").c_str(), there, rep.failed);
    return rep.failed > 0 ? exit_not_done : exit_done;
}

}  // namespace ds::cli
