// rmlint's lint on the command line: empty folders and links that lead nowhere,
// found by a walk of their own (only when asked for), listed apart, and removed
// with --delete.
#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "cli/run.h"
#include "delete/lint_removal.h"
#include "fs/os_error.h"
#include "scan/lint.h"

namespace ds::cli {

void lint_phase(cli_run& r) {
    if (!r.opt.empty_folders && !r.opt.broken_links) return;
    lint_options o;
    o.empty_folders = r.opt.empty_folders;
    o.broken_links = r.opt.broken_links;
    // The levels of the scan: --levels, or the depth list's (1 = two levels).
    o.levels = r.opt.levels > 0                     ? r.opt.levels
               : r.opt.depth > 0 && r.opt.depth < 6 ? r.opt.depth + 1
                                                    : 0;
    lint_found found = find_lint(r.w, r.h, o);
    if (found.stopped) r.stopped = true;
    r.lint.empty_folders_asked = o.empty_folders;
    r.lint.broken_links_asked = o.broken_links;
    if (o.empty_folders) {
        r.lint.empty_folders = std::move(found.empty_folders);
        r.lint_removal_order = std::move(found.removal_order);
    }
    r.lint.broken_links = std::move(found.broken_links);
    r.lint_seen = std::move(found.seen);
}

void remove_lint_phase(cli_run& r) {
    const lint_removal done = remove_lint(r.lint_seen, r.lint_removal_order, r.lint.broken_links);
    for (const lint_stayed& s : done.stayed) {
        std::string why =
            s.why != delete_reason::none ? reason_text(s.why) : "it could not be removed";
        if (const std::string os = plat::cause_english(s.cause); !os.empty()) why += ": " + os;
        std::fprintf(stderr, "not removed\t%s\t%s\n", to_utf8(s.path).c_str(), why.c_str());
    }
    // Counted as listed: the topmost folder of each empty tree.
    long folders = 0;
    for (const std::u16string& f : done.folders_removed)
        if (std::binary_search(r.lint.empty_folders.begin(), r.lint.empty_folders.end(), f))
            ++folders;
    if (!r.opt.quiet)
        std::fprintf(stderr, "%s removed, %s removed, %s\n",
                     count(folders, "empty folder", "empty folders").c_str(),
                     count(done.links_removed, "broken link", "broken links").c_str(),
                     count(static_cast<long long>(done.stayed.size()), "stayed", "stayed").c_str());
    if (!done.stayed.empty()) r.status |= exit_not_done;
}

}  // namespace ds::cli
