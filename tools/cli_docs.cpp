// Prints what the command line's option table makes for its documents:
// "man" the man page's option entries, "completion" the bash completion.
// tools/cli_docs.sh writes them into the tree; tests/scripts/cli_docs.sh
// checks that the tree holds them.
#include <cstdio>
#include <string_view>

#include "cli/options.h"

int main(int argc, char** argv) {
    const std::string_view what = argc == 2 ? argv[1] : "";
    if (what == "man") {
        std::fputs(ds::cli::man_options().c_str(), stdout);
    } else if (what == "completion") {
        std::fputs(ds::cli::bash_completion().c_str(), stdout);
    } else {
        std::fputs("usage: cli_docs man|completion\n", stderr);
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
