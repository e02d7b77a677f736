// dupsweeper-cli: the window's commands without the window. Each FOLDER is one
// scan-folder row; the options stand for the window's drop-down lists, its check
// box and its buttons. Scan, check, views, export and deletion are the core's.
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
#include "cli/progress.h"
#include "cli/terminal.h"
#include "dedup/file_same.h"
#include "dedup/grouping.h"
#include "delete/delete_all.h"
#include "dupsweeper_version.h"
#include "fs/platform.h"
#include "scan/scan_driver.h"
#include "view/views.h"

namespace {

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
    switch (ds::plat::folder_problem(ds::from_utf8(folder).c_str())) {
        case ds::plat::folder_error::missing:
            return "no such folder";
        case ds::plat::folder_error::not_folder:
            return "not a folder";
        case ds::plat::folder_error::no_access:
            return "permission denied";
        default:
            return "it cannot be read";
    }
}

long marked_rows(const ds::grid& g) {
    long n = 0;
    for (long r = 1; r <= g.rowcount(); ++r)
        if (g.getitemint(r, ds::icol_dupsweeper).value_or(0) == 1) ++n;
    return n;
}

// Prints "note <tab> path" on stderr for every row whose note is set and, when
// only_marked, that is still marked; returns how many.
long print_notes(const ds::grid& g, bool only_marked) {
    long n = 0;
    for (long r = 1; r <= g.rowcount(); ++r) {
        if (only_marked && g.getitemint(r, ds::icol_dupsweeper).value_or(0) != 1) continue;
        const auto note = g.itemview(r, ds::icol_note);
        if (note.empty()) continue;
        std::fprintf(stderr, "%s\t%s\n", ds::to_utf8(note).c_str(),
                     ds::to_utf8(g.itemview(r, ds::icol_filepath)).c_str());
        ++n;
    }
    return n;
}

bool any_read_error(const ds::grid& g) {
    for (long r = 1; r <= g.rowcount(); ++r)
        if (g.itemview(r, ds::icol_note) == ds::note_read_error) return true;
    return false;
}

// "1 file", "2 files".
std::string count(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "; 3 folders not entered (depth limit)" and the like, for what the scan passed over.
std::string passed_over(const ds::scan_report& rep) {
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

long group_count(const ds::grid& g) {
    long groups = 0;
    std::int64_t last = 0;
    for (long r = 1; r <= g.rowcount(); ++r) {
        const std::int64_t gr = g.getitemint(r, ds::icol_filegroup).value_or(0);
        if (gr != last && gr > 0) ++groups;
        last = gr;
    }
    return groups;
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

// The scan-folder rows and the option controls from the command line.
void set_up(ds::main_state& w, const ds::cli::options& opt) {
    using namespace ds;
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
        const long r = w.dw_1.insertrow(0);
        const std::u16string path = from_utf8(folder);
        (void)w.dw_1.setitem(r, icol_diskarea, std::u16string_view(path));
        (void)w.dw_1.setitem(r, icol_2fileext, u".*");  // the filter is w.filetypes
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ds;
    std::string error;
    cli::prepare_console();
    const auto parsed = cli::parse_options(cli::utf8_arguments(argc, argv), error);
    if (!parsed) return usage_error(error);
    const cli::options& opt = *parsed;
    if (opt.help) {
        std::fputs(cli::usage(), stdout);
        return exit_done;
    }
    if (opt.version) {
        std::printf("dupsweeper-cli %s\n", ds::version);
        return exit_done;
    }
    if (opt.do_delete && !opt.yes && !cli::is_terminal(0))
        return usage_error("--delete asks on the terminal; without one it needs --yes");

    init_program_path();
    main_state w;
    set_up(w, opt);

    enum class phase { scan, check, exporting, erase } now = phase::scan;
    cli::cli_host h(!opt.quiet && cli::is_terminal(2));
    cli::check_meter meter(w.dw_2);
    h.on_message = [&](std::u16string_view msg) {
        if (now == phase::check) meter.on_message(msg);
    };
    h.progress_line = [&](double secs) {
        char buf[160];
        if (now == phase::scan) {
            std::snprintf(buf, sizeof buf, "scan: %lld entries read, %ld files listed, %.1f s",
                          h.units(), w.dw_2.rowcount(), secs);
        } else if (now == phase::check) {
            std::snprintf(buf, sizeof buf, "check: %lld rows checked, %s compared, %.1f s",
                          h.units() - meter.cycles(), cli::human_bytes(meter.bytes()).c_str(),
                          secs);
        } else {
            std::u16string_view text = h.last_progress;
            const bool exporting = now == phase::exporting;
            const std::u16string_view head = exporting ? u"正在导出: " : u"正在删除: ";
            if (text.substr(0, head.size()) == head) text.remove_prefix(head.size());
            std::snprintf(buf, sizeof buf, "%s: row %s, %.1f s", exporting ? "export" : "delete",
                          to_utf8(text).c_str(), secs);
        }
        return std::string(buf);
    };
    cli::install_interrupt_handler();
    int status = exit_done;

    // 2.扫描文件
    scan_report scanned;
    ue_scan_files(w, h, scanned);
    bool stopped = h.stopped();
    for (std::size_t i = 0; i < scanned.walk_results.size(); ++i) {
        if (scanned.walk_results[i] == 1 || scanned.walk_results[i] == -100) continue;
        status |= exit_unread;
        error_line("cannot search " + opt.folders[i] + ": " + folder_reason(opt.folders[i]));
    }
    if (scanned.subfolders_unsearchable > 0) status |= exit_unread;
    if (scanned.save_tried && !scanned.saved) {
        status |= exit_not_done;
        error_line("cannot write the results file " + *opt.results_file);
    }

    // 3.排重; its closing question is answered No: the command line picks its own view.
    const bool check = !opt.scan_only && !stopped;
    if (check) {
        now = phase::check;
        h.answers = {2};
        cb_preprogress_clicked(w, h);
        h.run_posted();
        h.answers.clear();
        stopped = h.stopped();
        (void)print_notes(w.dw_2, false);  // files that could not be read
        if (any_read_error(w.dw_2)) status |= exit_unread;
    }

    cli::stdout_writer out;
    if (opt.format == cli::out_format::tsv || opt.format == cli::out_format::tsv16)
        (void)cli::write_tsv(w.dw_2, opt.format == cli::out_format::tsv16, out);
    if (opt.export_file) {
        // 导出文件列表 with the file named instead of chosen in the dialog.
        h.save_answers = {save_choice{from_utf8(*opt.export_file), 0}};
        const std::size_t before = h.messages.size();
        const int opens = h.progress_opens;
        now = phase::exporting;
        cb_saveas_clicked(w.dw_2, h);
        for (std::size_t i = before; i < h.messages.size(); ++i) {
            error_line(to_utf8(h.messages[i].text));
            status |= exit_not_done;
        }
        // A long export shows progress, and Ctrl-C abandons it with the file untouched.
        if (h.progress_opens > opens && h.stopped()) {
            std::fprintf(stderr, "dupsweeper-cli: export stopped, %s not written\n",
                         opt.export_file->c_str());
            stopped = true;
        }
    }

    const long files = w.dw_2.rowcount();
    std::string summary = count(files, "file", "files") + (check ? "" : " listed");
    if (check) {
        cb_repeat_clicked(w.dw_2);  // 显示重复文件
        if (opt.format == cli::out_format::groups)
            (void)cli::write_groups(w.dw_2, opt.null_separated, out);
        if (opt.format == cli::out_format::json) (void)cli::write_json(w.dw_2, out);
        summary += ", " + count(group_count(w.dw_2), "duplicate group", "duplicate groups") + ", " +
                   count(marked_rows(w.dw_2), "marked copy", "marked copies");
    }
    if (!out.flush()) {
        status |= exit_not_done;
        error_line("cannot write the output");
    }
    if (!opt.quiet)
        std::fprintf(stderr, "%s%s%s%s\n", summary.c_str(), passed_over(scanned).c_str(),
                     stopped ? " (stopped)" : "",
                     check && opt.neighbours ? "; neighbours in the sorted list only, --complete "
                                               "compares every file of equal size"
                                             : "");

    // 删除所有重复文件: one question here stands for the two warnings.
    const long marked = check && !stopped && opt.do_delete ? marked_rows(w.dw_2) : 0;
    if (marked > 0) {
        if (!opt.yes && !confirm_delete(marked)) {
            if (cli::interrupted()) return status | exit_stopped;
            if (!opt.quiet) std::fprintf(stderr, "nothing deleted\n");
        } else {
            now = phase::erase;
            auto report = [&] {
                const long stayed = print_notes(w.dw_2, true);
                if (!opt.quiet)
                    std::fprintf(stderr, "%ld deleted, %ld stayed\n", marked - marked_rows(w.dw_2),
                                 stayed);
                return stayed;
            };
            // The deletion does not honour Stop: Ctrl-C ends the program between two
            // files, after the one being deleted.
            cli::install_interrupt_handler(false);
            h.on_interrupt = [&] {
                const int stayed = report() > 0 ? exit_not_done : 0;
                std::fprintf(stderr, "stopped\n");
                std::exit(status | stayed | exit_stopped);
            };
            h.answers = {1, 1};
            cb_delall_clicked(w, h);
            h.on_interrupt = nullptr;
            if (report() > 0) status |= exit_not_done;
        }
    }

    if (stopped) status |= exit_stopped;
    return status;
}
