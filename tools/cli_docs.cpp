// Prints what the command line's option table and the export formats make for
// the documents: "man" the man page's option entries, "completion" the bash
// completion, "formats-md" the export formats as a Markdown list (docs/cli.md,
// the README), "formats-roff" the same for the window's man page.
// tools/cli_docs.sh writes them into the tree; tests/scripts/cli_docs.sh
// checks that the tree holds them.
#include <cstdio>
#include <string_view>

#include "cli/export_docs.h"
#include "cli/options.h"

int main(int argc, char** argv) {
    const std::string_view what = argc == 2 ? argv[1] : "";
    if (what == "man") {
        std::fputs(ds::cli::man_options().c_str(), stdout);
    } else if (what == "completion") {
        std::fputs(ds::cli::bash_completion().c_str(), stdout);
    } else if (what == "formats-md") {
        std::fputs(ds::cli::export_formats_markdown().c_str(), stdout);
    } else if (what == "formats-roff") {
        std::fputs(ds::cli::export_formats_roff(".").c_str(), stdout);
    } else {
        std::fputs("usage: cli_docs man|completion|formats-md|formats-roff\n", stderr);
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
