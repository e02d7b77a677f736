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
#include "cli/terminal.h"
#include "dedup/file_same.h"
#include "dedup/grouping.h"
#include "dedup/keep.h"
#include "delete/delete_all.h"
#include "delete/journal.h"
#include "delete/stay_reasons.h"
#include "delete/undo.h"
#include "dupsweeper_version.h"
#include "fs/os_error.h"
#include "fs/platform.h"
#include "scan/scan_driver.h"
#include "view/views.h"

namespace {

using namespace ds;

// Exit status: 1 alone, or the sum of the bits below (0 = everything done).
constexpr int exit_done = 0;
constexpr int exit_usage = 1;
constexpr int exit_unread = 2;    // a folder, subfolder or file could not be read
constexpr int exit_not_done = 4;  // a copy stayed, or the export, results file or output failed
constexpr int exit_stopped = 8;

int usage_error(const std::string& why) {
    std::fprintf(stderr, "dupsweeper-cli: %s\ntry 'dupsweeper-cli --help'\n", why.c_str());
    return exit_usage;
}

void error_line(const std::string& what) {
    std::fprintf(stderr, "dupsweeper-cli: %s\n", what.c_str());
}

const char* folder_reason(plat::folder_error why) {
    switch (why) {
        case plat::folder_error::missing:
            return "no such folder";
        case plat::folder_error::not_folder:
            // A regular file is listed: this is a link, a FIFO, a device ...
            return "neither a folder nor a regular file";
        case plat::folder_error::no_access:
            return "permission denied";
        default:
            return "it cannot be read";
    }
}

// "1 file", "2 files".
std::string count(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "; 3 folders not entered (depth limit)" and the like, for what the scan passed over.
std::string passed_over(const scan_result& rep) {
    std::string s;
    auto add = [&](std::uint32_t n, const char* one, const char* many) {
        if (n > 0) s += "; " + count(n, one, many);
    };
    add(rep.folders_beyond_depth, "folder not entered (depth limit)",
        "folders not entered (depth limit)");
    add(rep.hidden_or_system_skipped, "hidden or system entry skipped",
        "hidden or system entries skipped");
    add(rep.subfolders_unsearchable, "folder could not be searched",
        "folders could not be searched");
    add(rep.excluded, "entry excluded", "entries excluded");
    add(rep.outside_sizes, "file outside the size limits", "files outside the size limits");
    add(rep.folders_other_device, "folder on another file system not entered",
        "folders on other file systems not entered");
    return s;
}

// "12.1 KiB (12345 bytes)", "15 bytes".
std::string bytes_text(std::uint64_t n) {
    const std::string exact = count(static_cast<long long>(n), "byte", "bytes");
    return n < 1024 ? exact : cli::human_bytes(n) + " (" + exact + ")";
}

// Subfolders named on stderr when they could not be searched: the first few,
// or all of them with --verbose.
constexpr std::size_t folders_named = 3;

// Why a copy stayed, after its note in the report.
const char* reason_text(delete_reason r) { return stay_row_of(r).english; }

// Files an interrupted deletion left under a temporary name get their names back;
// each one that cannot is named, with both names.
void restore_interrupted_deletions() {
    const restore_report rep = restore_interrupted();
    if (rep.restored > 0)
        std::fprintf(stderr, "dupsweeper-cli: restored %s hidden by an interrupted deletion\n",
                     count(rep.restored, "file", "files").c_str());
    for (const auto& s : rep.stuck) {
        std::u16string temp = s.entry.folder;
        if (temp.empty() || temp.back() != path_sep) temp.push_back(path_sep);
        temp += s.entry.temp;
        std::fprintf(stderr, "dupsweeper-cli: cannot restore %s: it is still named %s (%s)\n",
                     to_utf8(s.entry.original).c_str(), to_utf8(temp).c_str(),
                     to_utf8(s.why).c_str());
    }
}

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

// One question on the terminal; false for anything but y / yes, and on Ctrl-C.
bool confirm_delete(long marked, copy_action action) {
    std::fprintf(stderr, action_verb(action), marked, marked == 1 ? "y" : "ies");
    std::fprintf(stderr, " The kept file of each group stays. [y/N] ");
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::fputc('\n', stderr);
        return false;
    }
    const std::string a(line);
    return a == "y\n" || a == "Y\n" || a == "yes\n" || a == "YES\n" || a == "Yes\n";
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

// One run of the command line: the window's state, the host and what the
// phases found, from the scan to the deletion.
struct cli_run {
    explicit cli_run(const cli::options& o) : opt(o), h(!o.quiet && cli::is_terminal(2)) {}

    const cli::options& opt;
    main_state w;
    cli::cli_host h;
    int status = exit_done;
    bool stopped = false;
    scan_result scanned;
    bool checked = false;
    view_result duplicates;
    cli::stdout_writer out;
};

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
    keep_rule rule = r.opt.keep;
    // --keep args: the FOLDERs of --stdin0 come after those of the command line.
    if (r.opt.keep_args)
        for (long i = static_cast<long>(r.opt.folders.size()) + 1; i <= r.w.dw_1.rowcount(); ++i)
            rule.under.push_back(r.w.dw_1.getitemstring(i, icol_diskarea).value_or(u""));
    if (r.opt.keep_order_given || !rule.under.empty()) (void)apply_keep_rule(r.w.dw_2, rule);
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
    const export_outcome e = export_file(r.w.dw_2, r.h, from_utf8(*r.opt.export_file));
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

// 显示重复文件, the groups on stdout and the summary on stderr.
void groups_phase(cli_run& r) {
    std::string summary = count(r.scanned.rows, "file", "files") + (r.checked ? "" : " listed");
    if (r.checked) {
        r.duplicates = show_duplicates(r.w.dw_2);
        // --dry-run and -m put their own lines on stdout.
        const bool listing = !r.opt.dry_run && !r.opt.summarize;
        if (listing && r.opt.format == cli::out_format::groups)
            (void)cli::write_groups(r.w.dw_2, r.opt.null_separated, r.out);
        if (r.opt.format == cli::out_format::json) (void)cli::write_json(r.w.dw_2, r.out);
        summary += ", " + count(r.duplicates.groups, "duplicate group", "duplicate groups") + ", " +
                   count(r.duplicates.copies, "marked copy", "marked copies");
        if (r.opt.summarize && !r.opt.dry_run) {
            std::uint64_t bytes = 0;
            for (long i = 1; i <= r.w.dw_2.rowcount(); ++i)
                if (r.w.dw_2.getitemint(i, icol_dupsweeper) == 1)
                    bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(
                        0, r.w.dw_2.getitemint(i, icol_filesizebyte).value_or(0)));
            r.out.put(count(r.duplicates.groups, "duplicate group", "duplicate groups") + ", " +
                      count(r.duplicates.copies, "marked copy", "marked copies") + ", " +
                      bytes_text(bytes) + " in the copies\n");
        }
    }
    if (!r.out.flush()) {
        r.status |= exit_not_done;
        error_line("cannot write the output: " + plat::cause_english(r.out.error()));
    }
    if (!r.opt.quiet)
        std::fprintf(stderr, "%s%s%s%s\n", summary.c_str(), passed_over(r.scanned).c_str(),
                     r.stopped ? " (stopped)" : "",
                     r.checked && r.opt.neighbours
                         ? "; neighbours in the sorted list only, --complete "
                           "compares every file of equal size"
                         : "");
}

// One copy that stayed: its note, the path and why, with the system's cause.
void stayed_line(std::u16string_view note, std::u16string_view path, delete_reason why,
                 const std::error_code& cause = {}) {
    const std::string os = plat::cause_english(cause);
    std::fprintf(stderr, "%s\t%s\t%s%s\n", to_utf8(note).c_str(), to_utf8(path).c_str(),
                 reason_text(why), os.empty() ? "" : (": " + os).c_str());
}

// The copies that stayed with their notes and why, and the count line; the exit
// bit. Copies already gone are counted apart: another program removed them,
// and nothing of them is left on disk to free.
int report_deletion(const cli_run& r, const deletion_result& d) {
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
    if (r.opt.summarize) r.out.put("dry run: " + found + "\n");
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
    if (marked <= 0) return true;
    if (!r.opt.yes && !confirm_delete(marked, r.opt.action)) {
        if (cli::interrupted()) return false;
        if (!r.opt.quiet) std::fprintf(stderr, "nothing %s\n", action_done(r.opt.action));
        return true;
    }
    deletion_result d;
    // Ctrl-C, SIGTERM and SIGHUP only set Stop now: the run ends after the
    // current file, deleted or given its name back.
    cli::install_interrupt_handler(false);
    delete_marked(r.w, r.h, d);
    if (d.stopped) r.stopped = true;
    r.status |= report_deletion(r, d);
    return true;
}

// --undo LOG: each copy the log names and what became of it, on stdout; the
// ones that could not be brought back on stderr with why.
int undo_phase(const cli::options& opt) {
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
                std::printf("restored from the trash\t%s\n", path.c_str());
                break;
            case undo_outcome::rewritten:
                std::printf("restored from the kept file\t%s\n", path.c_str());
                break;
            case undo_outcome::already_there:
            case undo_outcome::in_place:
                ++there;
                std::printf("already there\t%s\n", path.c_str());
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

}  // namespace

int main(int argc, char** argv) {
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
        std::fputs(cli::usage().c_str(), stdout);
        return exit_done;
    }
    if (opt.version) {
        std::printf("dupsweeper-cli %s\n", ds::version);
        return exit_done;
    }
    if (opt.do_delete && !opt.dry_run && !opt.yes && !cli::is_terminal(0))
        return usage_error(opt.action == copy_action::remove
                               ? "--delete asks on the terminal; without one it needs --yes"
                               : "--action asks on the terminal; without one it needs --yes");
    if (opt.undo_log) {
        restore_interrupted_deletions();
        return undo_phase(opt);
    }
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
    list_phase(run);
    groups_phase(run);
    if (run.checked && !run.stopped && opt.dry_run) {
        dry_run_phase(run);
    } else if (run.checked && !run.stopped && opt.do_delete && !delete_phase(run)) {
        return run.status | exit_stopped;
    }
    if (run.stopped) run.status |= exit_stopped;
    return run.status;
}
