// Prints what the command line's option table and the core's tables make for
// the documents: "man" the man page's option entries, "completion" the bash
// completion, "formats-md" the export formats as a Markdown list (docs/cli.md,
// the README), "formats-roff" the same for the window's man page, "keep-md" the
// keep orders (docs/cli.md), "keep-menu-md" those of the window's menu
// (docs/window.md), "protected-md" the protected folders (the README,
// docs/deletion.md).
// tools/cli_docs.sh writes them into the tree; tests/scripts/cli_docs.sh
// checks that the tree holds them.
#include <cstdio>
#include <string_view>

#include "cli/doc_lists.h"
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
    } else if (what == "keep-md") {
        std::fputs(ds::cli::keep_orders_markdown().c_str(), stdout);
    } else if (what == "keep-menu-md") {
        std::fputs(ds::cli::keep_menu_markdown().c_str(), stdout);
    } else if (what == "protected-md") {
        std::fputs(ds::cli::protected_folders_markdown(76).c_str(), stdout);
    } else {
        std::fputs(
            "usage: cli_docs man|completion|formats-md|formats-roff|keep-md|keep-menu-md|"
            "protected-md\n",
            stderr);
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
