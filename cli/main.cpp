// dupsweeper-cli: the window's commands without the window. Each FOLDER is one
// scan-folder row; the options stand for the window's drop-down lists, its check
// box and its buttons. Scan, check, views, export and deletion are the core's
// functions; this file runs them in turn and says what they did.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/globals.h"
#include "app/main_state.h"
#include "base/text.h"
#include "cli/cli_host.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/run.h"
#include "cli/terminal.h"
#include "dedup/file_same.h"
#include "dedup/group_filters.h"
#include "dedup/grouping.h"
#include "dedup/keep.h"
#include "dedup/parallel.h"
#include "delete/delete_all.h"
#include "delete/journal.h"
#include "dupsweeper_version.h"
#include "fs/os_error.h"
#include "fs/path_rules.h"
#include "fs/platform.h"
#include "scan/scan_driver.h"
#include "view/views.h"

namespace ds::cli {
namespace {

// Subfolders named on stderr when they could not be searched: the first few,
// or all of them with --verbose.
constexpr std::size_t folders_named = 3;

// Files an interrupted deletion left under a temporary name get their names back;
// each one that cannot is named, with both names.
void restore_interrupted_deletions() {
    const restore_report rep = restore_interrupted();
    if (rep.restored > 0)
        std::fprintf(stderr, "dupsweeper-cli: restored %s hidden by an interrupted deletion\n",
                     count(rep.restored, "file", "files").c_str());
    if (!rep.finished.empty())
        std::fprintf(
            stderr,
            "dupsweeper-cli: removed %s that an interrupted hard link left (the name "
            "holds the same bytes)\n",
            count(static_cast<long long>(rep.finished.size()), "hidden name", "hidden names")
                .c_str());
    for (const auto& s : rep.stuck) {
        const std::u16string temp = join_path(s.entry.folder, s.entry.temp);
        std::fprintf(stderr, "dupsweeper-cli: cannot restore %s: it is still named %s (%s)\n",
                     to_utf8(s.entry.original).c_str(), to_utf8(temp).c_str(),
                     to_utf8(s.why).c_str());
    }
}

// The progress line of a terminal, from the command's structured progress.
std::string progress_text(const work_progress& p, double secs) {
    const auto n = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    char buf[160];
    switch (p.phase) {
        case work_phase::check:
            std::snprintf(buf, sizeof buf, "check: row %llu/%llu, %s compared, %.1f s", n(p.item),
                          n(p.items), cli::human_bytes(p.bytes_done).c_str(), secs);
            break;
        case work_phase::export_list:
            std::snprintf(buf, sizeof buf, "export: row %llu/%llu, %.1f s", n(p.item), n(p.items),
                          secs);
            break;
        case work_phase::deletion:
            std::snprintf(buf, sizeof buf, "delete: copy %llu/%llu, %s of %s, %.1f s", n(p.item),
                          n(p.items), cli::human_bytes(p.bytes_done).c_str(),
                          cli::human_bytes(p.bytes_total).c_str(), secs);
            break;
        default:
            std::snprintf(buf, sizeof buf, "scan: %llu entries read, %llu files listed, %.1f s",
                          n(p.item), n(p.found), secs);
            break;
    }
    return buf;
}

// The scan-folder rows and the option controls from the command line.
// One scan-folder row.
void add_scan_folder(main_state& w, std::string_view folder) {
    const long row = w.dw_1.insertrow(0);
    const std::u16string path = from_utf8(folder);
    (void)w.dw_1.setitem(row, icol_diskarea, std::u16string_view(path));
    (void)w.dw_1.setitem(row, icol_2fileext, u".*");  // the filter is w.filetypes
}

// The names of --stdin0 as scan-folder rows, each ended by a NUL (the last one
// may lack it); empty ones are passed over. Read as they come, so a million
// names are never held twice. False on a read error.
bool add_stdin_names(main_state& w) {
    std::string part;  // a name not yet ended
    const bool read = cli::read_stdin([&](std::string_view in) {
        for (std::size_t at = 0; at < in.size();) {
            const std::size_t end = in.find('\0', at);
            if (end == std::string_view::npos) {
                part.append(in.substr(at));
                break;
            }
            part.append(in.substr(at, end - at));
            if (!part.empty()) add_scan_folder(w, part);
            part.clear();
            at = end + 1;
        }
    });
    if (!part.empty()) add_scan_folder(w, part);
    return read;
}

// The options into the window's state: the controls, the walk's filters and
// the scan-folder rows of the command line.
void set_up(cli_run& r) {
    const cli::options& opt = r.opt;
    main_state& w = r.w;
    w.ddlb_1_text = ddlb_1_entries[opt.rule - 1];
    // Every level unless --depth or --levels says otherwise.
    w.ddlb_2_text = ddlb_2_entries[(opt.depth > 0 ? opt.depth : 6) - 1];
    w.scan_levels = opt.levels;
    w.cbx_sizecheckonly = opt.ignore_ext;
    w.cbx_complete = !opt.neighbours;
    w.check_threads = static_cast<std::uint32_t>(opt.threads);
    w.group_empty = opt.empty;
    w.walk.hidden = opt.hidden;
    w.walk.min_size = opt.min_size;
    w.walk.max_size = opt.max_size;
    for (const auto& g : opt.excludes) w.walk.excludes.push_back(from_utf8(g));
    w.walk.one_file_system = opt.one_file_system;
    w.walk.file_rows = true;  // a FILE given is compared with the rest
    w.action = opt.action;
    w.filetypes = opt.extensions;
    w.save_results = opt.results_file.has_value();
    if (opt.results_file) w.results_path = from_utf8(*opt.results_file);
    for (const auto& folder : opt.folders) add_scan_folder(w, folder);
    r.h.progress_line = progress_text;
}

// 2.扫描文件: the folders that could not be searched and the results file.
void scan_phase(cli_run& r) {
    r.scanned = scan_files(r.w, r.h);
    r.stopped = r.scanned.stopped;
    for (const unsearchable_folder& f : r.scanned.unsearchable) {
        r.status |= exit_unread;
        error_line("cannot search " + to_utf8(f.path) + ": " + folder_reason(f.why));
    }
    if (r.scanned.subfolders_unsearchable > 0) r.status |= exit_unread;
    const auto& shut = r.scanned.unsearchable_subfolders;
    const std::size_t named = r.opt.verbose ? shut.size() : std::min(shut.size(), folders_named);
    for (std::size_t i = 0; i < named; ++i)
        error_line("cannot search " + to_utf8(shut[i].path) + ": " + folder_reason(shut[i].why));
    if (named < shut.size())
        error_line(
            "and " +
            count(static_cast<long long>(shut.size() - named), "more folder", "more folders") +
            " that could not be searched (--verbose names them all)");
    // A pattern that left nothing out is most often one written for another
    // rule (a path where a name was meant, another spelling of the FOLDER).
    for (std::size_t i = 0; !r.stopped && i < r.scanned.exclusion_hits.size(); ++i)
        if (r.scanned.exclusion_hits[i] == 0 && i < r.opt.excludes.size())
            error_line("--exclude '" + r.opt.excludes[i] + "' matched nothing");
    if (r.scanned.save_tried && !r.scanned.saved) {
        r.status |= exit_not_done;
        error_line("cannot write the results file " + *r.opt.results_file + ": " +
                   write_reason_english(r.scanned.save_status));
    }
}

// 3.排重, without its closing question: the command line picks its own view.
void check_phase(cli_run& r) {
    const check_result c = check_files(r.w, r.h);
    r.h.run_posted();
    r.checked = true;
    r.stopped = c.stopped;
    for (std::size_t i = 0; i < c.unreadable.size(); ++i) {
        const std::string cause = plat::cause_english(c.unreadable_causes[i]);
        std::fprintf(stderr, "%s\t%s%s\n", to_utf8(note_read_error).c_str(),
                     to_utf8(c.unreadable[i]).c_str(), cause.empty() ? "" : ("\t" + cause).c_str());
    }
    if (!c.unreadable.empty()) r.status |= exit_unread;
    const unsigned asked =
        r.opt.threads > 0 ? static_cast<unsigned>(r.opt.threads) : machine_threads();
    if (!r.opt.neighbours && r.w.check_threads_started > 0 && r.w.check_threads_started < asked)
        error_line("only " + std::to_string(r.w.check_threads_started) + " of " +
                   count(asked, "thread", "threads") + " could be started; the check ran on " +
                   std::to_string(r.w.check_threads_started));
    keep_rule rule = r.opt.keep;
    // --keep args: the FOLDERs of --stdin0 come after those of the command line.
    if (r.opt.keep_args)
        for (long i = static_cast<long>(r.opt.folders.size()) + 1; i <= r.w.dw_1.rowcount(); ++i)
            rule.under.push_back(r.w.dw_1.getitemstring(i, icol_diskarea).value_or(u""));
    if (r.opt.keep_order_given || !rule.under.empty()) (void)apply_keep_rule(r.w.dw_2, rule);
    // The listing habits that change the groups, after the kept files are chosen.
    if (r.opt.hard_links) r.hard_links = join_hard_links(r.w.dw_2);
    if (r.opt.isolate) {
        std::vector<std::u16string> folders;
        for (long i = 1; i <= r.w.dw_1.rowcount(); ++i)
            folders.push_back(r.w.dw_1.getitemstring(i, icol_diskarea).value_or(u""));
        (void)isolate_groups(r.w.dw_2, folders);
    }
}

// The whole list on stdout (--format tsv, tsv16) and 导出文件列表 (--export),
// with the file named instead of chosen in the dialog: its extension decides the
// format. A stopped scan or check has an incomplete list, which is not exported.
void list_phase(cli_run& r) {
    if (r.opt.format == cli::out_format::tsv || r.opt.format == cli::out_format::tsv16)
        (void)cli::write_tsv(r.w.dw_2, r.opt.format == cli::out_format::tsv16, r.out);
    if (!r.opt.export_file) return;
    if (r.stopped) {
        std::fprintf(stderr, "dupsweeper-cli: stopped, %s not written\n",
                     r.opt.export_file->c_str());
        return;
    }
    const export_place place = export_place_of(*r.opt.export_file);
    if (!place.format) {
        error_line("cannot export to " + *r.opt.export_file + ": " + place.why);
        r.status |= exit_not_done;
        return;
    }
    (void)r.out.flush();  // what came before goes first
    const export_outcome e = export_as(r.w.dw_2, r.h, place.target, *place.format);
    if (e.stopped) {
        // A long export shows progress, and Ctrl-C abandons it with the file untouched.
        std::fprintf(stderr, "dupsweeper-cli: export stopped, %s not written\n",
                     r.opt.export_file->c_str());
        r.stopped = true;
    } else if (!e.written) {
        error_line("cannot export to " + *r.opt.export_file + ": " + e.reason_english);
        r.status |= exit_not_done;
    }
}

}  // namespace
}  // namespace ds::cli

int main(int argc, char** argv) {
    using namespace ds;
    using namespace ds::cli;
#if defined(__GLIBC__)
    // The check's threads allocate little each: a heap for every thread (glibc
    // makes up to eight per core) only adds resident pages, not speed.
    (void)mallopt(M_ARENA_MAX, 8);
#endif
    std::string error;
    cli::prepare_console();
    auto parsed = cli::parse_options(cli::utf8_arguments(argc, argv), error);
    if (!parsed) return usage_error(error);
    const cli::options& opt = *parsed;
    if (opt.help) {
        (void)cli::write_stdout(cli::usage());
        return exit_done;
    }
    if (opt.version) {
        std::printf("dupsweeper-cli %s\n", ds::version);
        return exit_done;
    }
    if ((opt.do_delete || opt.apply_file) && !opt.dry_run && !opt.plan_file && !opt.yes &&
        !cli::is_terminal(0))
        return usage_error(opt.apply_file
                               ? "--apply asks on the terminal; without one it needs --yes"
                           : opt.action == copy_action::remove
                               ? "--delete asks on the terminal; without one it needs --yes"
                               : "--action asks on the terminal; without one it needs --yes");
    if (opt.undo_log && !opt.yes && !cli::is_terminal(0))
        return usage_error("--undo asks on the terminal; without one it needs --yes");
    if (opt.undo_log) {
        restore_interrupted_deletions();
        return with_output_written(undo_phase(opt));
    }
    if (opt.apply_file) {
        restore_interrupted_deletions();
        init_program_path();
        return with_output_written(apply_run(opt));
    }
    if (const int refused = refuse_before_scan(opt); refused != exit_done) return refused;
    cli_run run(opt);
    set_up(run);
    // The names of --stdin0, read before anything is done.
    if (opt.stdin0) {
        if (!add_stdin_names(run.w)) {
            error_line("cannot read the names on stdin");
            return exit_usage;
        }
        if (run.w.dw_1.rowcount() == 0)
            return usage_error("no folder to scan (none on stdin either)");
    }
    restore_interrupted_deletions();
    init_program_path();
    cli::install_interrupt_handler();

    scan_phase(run);
    if (!opt.scan_only && !run.stopped) check_phase(run);
    if (!run.stopped) lint_phase(run);
    list_phase(run);
    groups_phase(run);
    if (run.checked && opt.plan_file) {
        plan_phase(run);
    } else if (run.checked && !run.stopped && opt.dry_run) {
        dry_run_phase(run);
    } else if (run.checked && !run.stopped && opt.do_delete && !delete_phase(run)) {
        return run.status | exit_stopped;
    }
    if (run.stopped) run.status |= exit_stopped;
    return with_output_written(run.status);
}
