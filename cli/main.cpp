// dupsweeper-cli: the scan of the window without a window. Each FOLDER is one
// scan-folder row; the options stand for the window's drop-down lists.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/main_state.h"
#include "app/text.h"
#include "cli/cli_host.h"
#include "cli/options.h"
#include "cli/output.h"
#include "scan/scan_driver.h"

namespace {

constexpr int exit_done = 0;
constexpr int exit_usage = 1;
constexpr int exit_unsearchable = 2;
constexpr int exit_stopped = 3;

}  // namespace

int main(int argc, char** argv) {
    using namespace ds;
    std::string error;
    const auto opt = cli::parse_options(argc, argv, error);
    if (!opt) {
        std::fprintf(stderr, "dupsweeper-cli: %s\n%s", error.c_str(), cli::usage());
        return exit_usage;
    }
    if (opt->help) {
        std::fputs(cli::usage(), stdout);
        return exit_done;
    }

    // The results file goes where the window puts it: the working directory.
    init_program_path();
    main_state w;
    w.ddlb_1_text = ddlb_1_entries[opt->rule - 1];
    w.ddlb_2_text = ddlb_2_entries[opt->depth - 1];
    const std::u16string ext = from_utf8(opt->ext);
    for (const auto& folder : opt->folders) {
        const long r = w.dw_1.insertrow(0);
        const std::u16string path = from_utf8(folder);
        (void)w.dw_1.setitem(r, icol_diskarea, std::u16string_view(path));
        (void)w.dw_1.setitem(r, icol_2fileext, std::u16string_view(ext));
    }

    cli::cli_host h(!opt->quiet && isatty(STDERR_FILENO));
    h.progress_line = [&](double secs) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "scan: %lld entries read, %ld files listed, %.1f s",
                      h.units(), w.dw_2.rowcount(), secs);
        return std::string(buf);
    };
    cli::install_interrupt_handler();

    std::vector<std::int16_t> walk_results;
    ue_scan_files(w, h, walk_results);

    bool unsearchable = false;
    for (std::size_t i = 0; i < walk_results.size(); ++i) {
        if (walk_results[i] == 1 || walk_results[i] == -100) continue;
        unsearchable = true;
        std::fprintf(stderr, "dupsweeper-cli: cannot search %s\n", opt->folders[i].c_str());
    }

    if (opt->format == cli::out_format::tsv) (void)cli::write_stdout(cli::tsv_utf8(w.dw_2));
    if (opt->format == cli::out_format::tsv16) (void)cli::write_stdout(cli::tsv_utf16(w.dw_2));
    if (opt->format == cli::out_format::none && !opt->quiet)
        std::fprintf(stderr, "%ld files listed\n", w.dw_2.rowcount());

    if (h.stopped()) return exit_stopped;
    return unsearchable ? exit_unsearchable : exit_done;
}
