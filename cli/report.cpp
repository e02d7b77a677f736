// The actions on the marked copies as the command line runs them: the question,
// the dry run, and the report of what was done and why copies stayed.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "cli/run.h"
#include "delete/protocol.h"
#include "delete/stay_reasons.h"
#include "fs/os_error.h"

namespace ds::cli {

const char* reason_text(delete_reason r) { return stay_row_of(r).english; }

namespace {

// What an action does, for the question and the summary.
const char* action_verb(copy_action a) {
    switch (a) {
        case copy_action::trash:
            return "Move %ld marked cop%s to the trash?";
        case copy_action::hardlink:
            return "Replace %ld marked cop%s with hard links to the kept files?";
        case copy_action::reflink:
            return "Let %ld marked cop%s share the kept files' extents?";
        case copy_action::remove:
            break;
    }
    return "Delete %ld marked cop%s from disk?";
}

const char* action_done(copy_action a) {
    switch (a) {
        case copy_action::trash:
            return "moved to the trash";
        case copy_action::hardlink:
            return "replaced with hard links";
        case copy_action::reflink:
            return "sharing extents";
        case copy_action::remove:
            break;
    }
    return "deleted";
}

// One question on the terminal (answered_yes).
// With lint to remove too, the question names it: "Delete 2 marked copies from
// disk, and remove 1 empty folder and 3 broken links?"; without copies, only it.
bool confirm_delete(long marked, copy_action action, long empty_folders = 0,
                    long broken_links = 0) {
    std::string lint;
    if (empty_folders > 0) lint = count(empty_folders, "empty folder", "empty folders");
    if (broken_links > 0)
        lint += (lint.empty() ? "" : " and ") + count(broken_links, "broken link", "broken links");
    if (marked > 0) {
        char question[160];
        std::snprintf(question, sizeof question, action_verb(action), marked,
                      marked == 1 ? "y" : "ies");
        std::string q(question);
        if (!lint.empty()) q = q.substr(0, q.size() - 1) + ", and remove " + lint + "?";
        std::fprintf(stderr, "%s The kept file of each group stays. [y/N] ", q.c_str());
    } else {
        std::fprintf(stderr, "Remove %s? [y/N] ", lint.c_str());
    }
    return answered_yes();
}

}  // namespace

void stayed_line(std::u16string_view note, std::u16string_view path, delete_reason why,
                 const std::error_code& cause) {
    const std::string os = plat::cause_english(cause);
    std::fprintf(stderr, "%s\t%s\t%s%s\n", to_utf8(note).c_str(), to_utf8(path).c_str(),
                 reason_text(why), os.empty() ? "" : (": " + os).c_str());
}

// The copies that stayed with their notes and why, and the count line; the exit
// bit. Copies already gone are counted apart: another program removed them,
// and nothing of them is left on disk to free.
int report_deletion(const cli_run& r, const deletion_result& d) {
    if (d.not_started != deletion_result::refusal::none) {
        const std::string cause = plat::cause_english(d.start_error);
        error_line(
            std::string("nothing ") + action_done(d.action) + ": the " +
            (d.not_started == deletion_result::refusal::action_log ? "action log" : "journal") +
            " cannot be written" + (cause.empty() ? "" : ": " + cause));
        return exit_not_done;
    }
    for (const stayed_copy& s : d.stayed)
        stayed_line(s.note, s.path, s.result.reason, s.result.cause);
    if (r.opt.verbose)
        for (const stayed_copy& s : d.gone)
            std::fprintf(stderr, "already gone\t%s\n", to_utf8(s.path).c_str());
    if (!r.opt.quiet) {
        const std::string gone =
            d.gone.empty() ? "" : ", " + std::to_string(d.gone.size()) + " already gone";
        std::fprintf(stderr, "%ld %s, %ld stayed%s%s\n", d.deleted, action_done(d.action),
                     static_cast<long>(d.stayed.size()), gone.c_str(),
                     d.stopped ? ", stopped" : "");
        if (d.deleted > 0) {
            std::string bytes = "  " + cli::human_bytes(d.bytes_acted) + " of copies";
            if (d.action == copy_action::trash)
                bytes += " in the trash (freed when it is emptied)";
            else
                bytes += ", " + cli::human_bytes(d.disk_freed) + " freed on disk";
            if (d.without_guard > 0)
                bytes += "\n  " + std::to_string(d.without_guard) +
                         " of them on a FUSE, network or overlay file system, where no other "
                         "program could be kept from writing them (the trash keeps their content)";
            std::fprintf(stderr, "%s\n", bytes.c_str());
        }
        // The copies that stayed, counted by why.
        std::vector<std::pair<delete_reason, long>> by_reason;
        for (const stayed_copy& s : d.stayed) {
            auto it = by_reason.begin();
            while (it != by_reason.end() && it->first != s.result.reason) ++it;
            if (it == by_reason.end())
                by_reason.emplace_back(s.result.reason, 1);
            else
                ++it->second;
        }
        for (const auto& [reason, n] : by_reason)
            std::fprintf(stderr, "  stayed: %ld, %s\n", n, reason_text(reason));
        if (!d.log_path.empty())
            std::fprintf(stderr, "action log: %s (dupsweeper-cli --undo brings the copies back)\n",
                         to_utf8(d.log_path).c_str());
    }
    if (d.log_failed) {
        const std::string cause = plat::cause_english(d.log_error);
        error_line("the action log could not be written in full" +
                   (cause.empty() ? std::string() : ": " + cause));
    }
    return d.stayed.empty() && !d.log_failed ? 0 : exit_not_done;
}

// --dry-run: what --delete or --action would do. On stdout each copy that
// would go on to its proof (the action's word, a tab, the path; or one line
// with -m), on stderr those that would stay, as the run reports them, and a
// count line.
void dry_run_phase(cli_run& r) {
    const deletion_plan plan = plan_deletion(r.w, r.h);
    const std::string word(word_of(r.w.action));
    long acted = 0, stay = 0, gone = 0;
    std::uint64_t bytes = 0;
    const char end = r.opt.null_separated ? '\0' : '\n';
    // The copies of a plan that changed since it was made stay first.
    for (const stayed_copy& s : r.plan_changed) {
        ++stay;
        stayed_line(s.note, s.path, s.result.reason);
    }
    for (const planned_copy& c : plan.copies) {
        if (c.reason == delete_reason::none) {
            ++acted;
            bytes += c.size;
            if (r.opt.summarize) continue;
            r.out.put(word + "\t");
            r.out.put(to_utf8(c.path));
            r.out.put(end);
        } else if (c.reason == delete_reason::already_gone) {
            ++gone;
            if (r.opt.verbose) std::fprintf(stderr, "already gone\t%s\n", to_utf8(c.path).c_str());
        } else {
            ++stay;
            stayed_line(c.note, c.path, c.reason);
        }
    }
    const std::string found = count(acted, "copy", "copies") + " to " + word + ", " +
                              bytes_text(bytes) + "; " + std::to_string(stay) + " would stay" +
                              (gone > 0 ? ", " + std::to_string(gone) + " already gone" : "");
    // What --delete would remove beside the copies, listed as without it.
    if (r.lint.empty_folders_asked || r.lint.broken_links_asked)
        (void)write_lint(r.lint, r.opt.null_separated, r.out);
    // The -m line's shape, with what the dry run found in place of the marks.
    if (r.opt.summarize)
        r.out.put(count(r.duplicates.groups, "duplicate group", "duplicate groups") + ", " +
                  count(acted, "copy", "copies") + " to " + word + ", " + bytes_text(bytes) +
                  " in the copies, " + std::to_string(stay) + " would stay" +
                  (gone > 0 ? ", " + std::to_string(gone) + " already gone" : "") + "\n");
    if (!r.out.flush()) {
        r.status |= exit_not_done;
        error_line("cannot write the output: " + plat::cause_english(r.out.error()));
    }
    if (plan.stopped) r.stopped = true;
    if (!r.opt.quiet)
        std::fprintf(stderr, "dry run, nothing changed: %s%s\n", found.c_str(),
                     plan.stopped ? ", stopped" : "");
}

// 删除所有重复文件: one question here stands for the two warnings.
// Returns false when the run ends here (Ctrl-C at the question).
bool delete_phase(cli_run& r) {
    const long marked = r.duplicates.copies;
    // Lint goes only with the deletion itself.
    const bool lint = r.opt.action == copy_action::remove;
    const long folders = lint ? static_cast<long>(r.lint.empty_folders.size()) : 0;
    const long links = lint ? static_cast<long>(r.lint.broken_links.size()) : 0;
    if (marked <= 0 && folders + links == 0) {
        // A plan whose every copy changed since: what stayed, and why.
        if (!r.plan_changed.empty()) {
            deletion_result d;
            d.action = r.w.action;
            d.stayed = r.plan_changed;
            r.status |= report_deletion(r, d);
        }
        return true;
    }
    if (!r.opt.yes && !confirm_delete(marked, r.w.action, folders, links)) {
        if (cli::interrupted()) return false;
        if (!r.opt.quiet) std::fprintf(stderr, "nothing %s\n", action_done(r.w.action));
        return true;
    }
    // Ctrl-C, SIGTERM and SIGHUP only set Stop now: the run ends after the
    // current file, deleted or given its name back.
    cli::install_interrupt_handler(false);
    if (marked > 0) {
        deletion_result d;
        delete_marked(r.w, r.h, d);
        d.stayed.insert(d.stayed.begin(), r.plan_changed.begin(), r.plan_changed.end());
        if (d.stopped) r.stopped = true;
        r.status |= report_deletion(r, d);
    }
    if (folders + links > 0 && !r.stopped) remove_lint_phase(r);
    if (!r.stopped) remove_emptied_folders(r);
    return true;
}

}  // namespace ds::cli
