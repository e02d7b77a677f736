// dupsweeper-cli: the window's commands without the window. Each FOLDER is one
// scan-folder row; the options stand for the window's drop-down lists, its check
// box and its buttons. Scan, check, views, export and deletion are the core's
// functions; this file runs them in turn and says what they did.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/main_state.h"
#include "base/text.h"
#include "cli/cli_host.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "dedup/file_same.h"
#include "dedup/grouping.h"
#include "delete/delete_all.h"
#include "dupsweeper_version.h"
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

const char* folder_reason(const std::string& folder) {
    switch (plat::folder_problem(from_utf8(folder).c_str())) {
        case plat::folder_error::missing:
            return "no such folder";
        case plat::folder_error::not_folder:
            return "not a folder";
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
    return s;
}

// One question on the terminal; false for anything but y / yes, and on Ctrl-C.
bool confirm_delete(long marked) {
    std::fprintf(stderr,
                 "Delete %ld marked cop%s from disk? The first file of each group stays. [y/N] ",
                 marked, marked == 1 ? "y" : "ies");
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
            std::snprintf(buf, sizeof buf, "check: %llu rows checked, %s compared, %.1f s",
                          n(p.item), cli::human_bytes(p.bytes_done).c_str(), secs);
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
    w.filetypes = opt.extensions;
    w.save_results = opt.results_file.has_value();
    if (opt.results_file) w.results_path = from_utf8(*opt.results_file);
    for (const auto& folder : opt.folders) {
        const long row = w.dw_1.insertrow(0);
        const std::u16string path = from_utf8(folder);
        (void)w.dw_1.setitem(row, icol_diskarea, std::u16string_view(path));
        (void)w.dw_1.setitem(row, icol_2fileext, u".*");  // the filter is w.filetypes
    }
    r.h.progress_line = progress_text;
}

// 2.扫描文件: the folders that could not be searched and the results file.
void scan_phase(cli_run& r) {
    r.scanned = scan_files(r.w, r.h);
    r.stopped = r.scanned.stopped;
    for (std::size_t i = 0; i < r.scanned.walk_results.size(); ++i) {
        const std::int16_t walked = r.scanned.walk_results[i];
        if (walked == 1 || walked == -100) continue;
        r.status |= exit_unread;
        error_line("cannot search " + r.opt.folders[i] + ": " + folder_reason(r.opt.folders[i]));
    }
    if (r.scanned.subfolders_unsearchable > 0) r.status |= exit_unread;
    if (r.scanned.save_tried && !r.scanned.saved) {
        r.status |= exit_not_done;
        error_line("cannot write the results file " + *r.opt.results_file);
    }
}

// 3.排重, without its closing question: the command line picks its own view.
void check_phase(cli_run& r) {
    const check_result c = check_files(r.w, r.h);
    r.h.run_posted();
    r.checked = true;
    r.stopped = c.stopped;
    for (const std::u16string& path : c.unreadable)
        std::fprintf(stderr, "%s\t%s\n", to_utf8(note_read_error).c_str(), to_utf8(path).c_str());
    if (!c.unreadable.empty()) r.status |= exit_unread;
}

// The whole list on stdout (--format tsv, tsv16) and 导出文件列表 (--export),
// with the file named instead of chosen in the dialog.
void list_phase(cli_run& r) {
    if (r.opt.format == cli::out_format::tsv || r.opt.format == cli::out_format::tsv16)
        (void)cli::write_tsv(r.w.dw_2, r.opt.format == cli::out_format::tsv16, r.out);
    if (!r.opt.export_file) return;
    const export_outcome e =
        export_list(r.w.dw_2, r.h, save_choice{from_utf8(*r.opt.export_file), 0});
    if (e.stopped) {
        // A long export shows progress, and Ctrl-C abandons it with the file untouched.
        std::fprintf(stderr, "dupsweeper-cli: export stopped, %s not written\n",
                     r.opt.export_file->c_str());
        r.stopped = true;
    } else if (!e.written) {
        error_line(to_utf8(export_failure_text(e)));
        r.status |= exit_not_done;
    }
}

// 显示重复文件, the groups on stdout and the summary on stderr.
void groups_phase(cli_run& r) {
    std::string summary = count(r.scanned.rows, "file", "files") + (r.checked ? "" : " listed");
    if (r.checked) {
        r.duplicates = show_duplicates(r.w.dw_2);
        if (r.opt.format == cli::out_format::groups)
            (void)cli::write_groups(r.w.dw_2, r.opt.null_separated, r.out);
        if (r.opt.format == cli::out_format::json) (void)cli::write_json(r.w.dw_2, r.out);
        summary += ", " + count(r.duplicates.groups, "duplicate group", "duplicate groups") + ", " +
                   count(r.duplicates.copies, "marked copy", "marked copies");
    }
    if (!r.out.flush()) {
        r.status |= exit_not_done;
        error_line("cannot write the output");
    }
    if (!r.opt.quiet)
        std::fprintf(stderr, "%s%s%s%s\n", summary.c_str(), passed_over(r.scanned).c_str(),
                     r.stopped ? " (stopped)" : "",
                     r.checked && r.opt.neighbours
                         ? "; neighbours in the sorted list only, --complete "
                           "compares every file of equal size"
                         : "");
}

// The copies that stayed with their notes, and the count line; the exit bit.
int report_deletion(const cli_run& r, const deletion_result& d) {
    for (const stayed_copy& s : d.stayed)
        std::fprintf(stderr, "%s\t%s\n", to_utf8(s.note).c_str(), to_utf8(s.path).c_str());
    if (!r.opt.quiet)
        std::fprintf(stderr, "%ld deleted, %ld stayed\n", d.deleted,
                     static_cast<long>(d.stayed.size()));
    return d.stayed.empty() ? 0 : exit_not_done;
}

// 删除所有重复文件: one question here stands for the two warnings.
// Returns false when the run ends here (Ctrl-C at the question).
bool delete_phase(cli_run& r) {
    const long marked = r.duplicates.copies;
    if (marked <= 0) return true;
    if (!r.opt.yes && !confirm_delete(marked)) {
        if (cli::interrupted()) return false;
        if (!r.opt.quiet) std::fprintf(stderr, "nothing deleted\n");
        return true;
    }
    deletion_result d;
    // The deletion does not honour Stop: Ctrl-C ends the program between two
    // files, after the one being deleted.
    cli::install_interrupt_handler(false);
    r.h.on_interrupt = [&] {
        const int stayed = report_deletion(r, d);
        std::fprintf(stderr, "stopped\n");
        std::exit(r.status | stayed | exit_stopped);
    };
    delete_marked(r.w, r.h, d);
    r.h.on_interrupt = nullptr;
    r.status |= report_deletion(r, d);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    cli::prepare_console();
    const auto parsed = cli::parse_options(cli::utf8_arguments(argc, argv), error);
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
    if (opt.do_delete && !opt.yes && !cli::is_terminal(0))
        return usage_error("--delete asks on the terminal; without one it needs --yes");

    init_program_path();
    cli_run run(opt);
    set_up(run);
    cli::install_interrupt_handler();

    scan_phase(run);
    if (!opt.scan_only && !run.stopped) check_phase(run);
    list_phase(run);
    groups_phase(run);
    if (run.checked && !run.stopped && opt.do_delete && !delete_phase(run))
        return run.status | exit_stopped;
    if (run.stopped) run.status |= exit_stopped;
    return run.status;
}
