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
#include "dedup/grouping.h"
#include "delete/delete_all.h"
#include "view/views.h"
#include "scan/scan_driver.h"

namespace {

constexpr int exit_done = 0;
constexpr int exit_usage = 1;
constexpr int exit_unsearchable = 2;
constexpr int exit_stopped = 3;
constexpr int exit_not_done = 4;

int usage_error(const std::string& why) {
    std::fprintf(stderr, "dupsweeper-cli: %s\n%s", why.c_str(), ds::cli::usage());
    return exit_usage;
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
    if (opt.do_delete && !opt.yes && !cli::is_terminal(0))
        return usage_error("--delete asks on the terminal; without one it needs --yes");

    // The results file goes where the window puts it: the working directory.
    init_program_path();
    main_state w;
    w.ddlb_1_text = ddlb_1_entries[opt.rule - 1];
    w.ddlb_2_text = ddlb_2_entries[opt.depth - 1];
    w.cbx_sizecheckonly = opt.ignore_ext;
    const std::u16string ext = from_utf8(opt.ext);
    for (const auto& folder : opt.folders) {
        const long r = w.dw_1.insertrow(0);
        const std::u16string path = from_utf8(folder);
        (void)w.dw_1.setitem(r, icol_diskarea, std::u16string_view(path));
        (void)w.dw_1.setitem(r, icol_2fileext, std::u16string_view(ext));
    }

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

    // 2.扫描文件
    std::vector<std::int16_t> walk_results;
    ue_scan_files(w, h, walk_results);
    bool stopped = h.stopped();
    bool unsearchable = false;
    for (std::size_t i = 0; i < walk_results.size(); ++i) {
        if (walk_results[i] == 1 || walk_results[i] == -100) continue;
        unsearchable = true;
        std::fprintf(stderr, "dupsweeper-cli: cannot search %s\n", opt.folders[i].c_str());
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
    }

    int status = exit_done;
    if (opt.format == cli::out_format::tsv) (void)cli::write_stdout(cli::tsv_utf8(w.dw_2));
    if (opt.format == cli::out_format::tsv16) (void)cli::write_stdout(cli::tsv_utf16(w.dw_2));
    if (opt.export_file) {
        // 导出文件列表 with the file named instead of chosen in the dialog.
        h.save_answers = {save_choice{from_utf8(*opt.export_file), 0}};
        const std::size_t before = h.messages.size();
        const int opens = h.progress_opens;
        now = phase::exporting;
        cb_saveas_clicked(w.dw_2, h);
        for (std::size_t i = before; i < h.messages.size(); ++i) {
            std::fprintf(stderr, "dupsweeper-cli: %s\n", to_utf8(h.messages[i].text).c_str());
            status = exit_not_done;
        }
        // A long export shows progress, and Ctrl-C abandons it with the file untouched.
        if (h.progress_opens > opens && h.stopped()) {
            std::fprintf(stderr, "dupsweeper-cli: export stopped, %s not written\n",
                         opt.export_file->c_str());
            stopped = true;
        }
    }

    const long files = w.dw_2.rowcount();
    if (check) {
        cb_repeat_clicked(w.dw_2);  // 显示重复文件
        if (opt.format == cli::out_format::groups)
            (void)cli::write_stdout(cli::groups_text(w.dw_2));
        if (!opt.quiet) {
            long groups = 0;
            std::int64_t last = 0;
            for (long r = 1; r <= w.dw_2.rowcount(); ++r) {
                const std::int64_t g = w.dw_2.getitemint(r, icol_filegroup).value_or(0);
                if (g != last) ++groups;
                last = g;
            }
            std::fprintf(stderr, "%ld files, %ld duplicate groups, %ld marked copies%s\n", files,
                         groups, marked_rows(w.dw_2), stopped ? " (stopped)" : "");
        }
    } else if (opt.format == cli::out_format::groups && !opt.quiet) {
        std::fprintf(stderr, "%ld files listed%s\n", files, stopped ? " (stopped)" : "");
    }

    // 删除所有重复文件: one question here stands for the two warnings.
    const long marked = check && !stopped && opt.do_delete ? marked_rows(w.dw_2) : 0;
    if (marked > 0) {
        if (!opt.yes && !confirm_delete(marked)) {
            if (cli::interrupted()) return exit_stopped;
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
                (void)report();
                std::fprintf(stderr, "stopped\n");
                std::exit(exit_stopped);
            };
            h.answers = {1, 1};
            cb_delall_clicked(w, h);
            h.on_interrupt = nullptr;
            if (report() > 0 && status == exit_done) status = exit_not_done;
        }
    }

    if (stopped) return exit_stopped;
    if (unsearchable) return exit_unsearchable;
    return status;
}
