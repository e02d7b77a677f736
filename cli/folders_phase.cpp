// --folders: whole folders that are copies of each other instead of the file
// groups; with an action, every file of each copy's tree goes through the proof
// against its counterpart in the kept folder, and the folders left empty go.
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/globals.h"
#include "base/text.h"
#include "cli/run.h"
#include "delete/lint_removal.h"
#include "fs/links.h"
#include "fs/path_rules.h"

namespace ds::cli {
namespace {

folder_rule rule_of(const options& o) {
    return o.folder_groups == folder_match::content ? folder_rule::content : folder_rule::names;
}

// Every folder of each copy's tree that holds a listed file, the deepest first,
// each copy itself last: what may be left empty once its files are gone.
std::vector<std::u16string> folders_to_empty(const grid& g, std::span<const folder_group> groups) {
    std::set<std::u16string> copies;
    for (const folder_group& fg : groups)
        for (std::size_t k = 1; k < fg.folders.size(); ++k) copies.insert(fg.folders[k].path);
    std::set<std::u16string> below;
    std::u16string path;
    for (long r = 1; r <= g.rowcount(); ++r) {
        if (g.getitemint(r, icol_dupsweeper) != 1) continue;
        g.itemview(r, icol_filepath).assign_to(path);
        // Its folders up to the copy it lies in.
        std::vector<std::u16string> chain;
        for (std::size_t cut = path.size(); cut > 0;) {
            while (cut > 0 && !is_path_sep(path[cut - 1])) --cut;
            if (cut <= 1) break;
            const std::u16string folder = path.substr(0, cut - 1);
            chain.push_back(folder);
            if (copies.count(folder)) {
                below.insert(chain.begin(), chain.end());
                break;
            }
            cut -= 1;
        }
    }
    std::vector<std::u16string> out(below.begin(), below.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
}

}  // namespace

void folders_phase(cli_run& r) {
    std::vector<std::u16string> scan_folders;
    for (long i = 1; i <= r.w.dw_1.rowcount(); ++i)
        scan_folders.push_back(r.w.dw_1.getitemstring(i, icol_diskarea).value_or(u""));
    r.folders = find_folder_groups(r.w.dw_2, scan_folders, rule_of(r.opt));
    if (!r.opt.dry_run) {
        const char end = r.opt.null_separated ? '\0' : '\n';
        for (const folder_group& g : r.folders) {
            for (const folder_copy& f : g.folders) {
                r.out.put(std::to_string(f.files) + "\t" + std::to_string(f.bytes) + "\t" +
                          to_utf8(f.path));
                r.out.put(end);
            }
            r.out.put(end);
        }
    }
    if (r.opt.do_delete || r.opt.dry_run) {
        (void)mark_folder_copies(r.w.dw_2, r.folders, rule_of(r.opt));
        r.duplicates = show_duplicates(r.w.dw_2);
        r.folders_to_empty = folders_to_empty(r.w.dw_2, r.folders);
    }
}

void remove_emptied_folders(cli_run& r) {
    if (r.folders_to_empty.empty()) return;
    long removed = 0;
    for (const std::u16string& f : r.folders_to_empty) {
        std::u16string name;
        delete_reason why = delete_reason::none;
        auto dir = hold_judged_folder(r.w.scanned, f, &name, &why);
        // A folder that still holds anything (a copy that stayed, a hidden file)
        // stays; that is no failure.
        if (dir && plat::remove_empty_folder_in(*dir, name)) ++removed;
    }
    if (!r.opt.quiet)
        std::fprintf(stderr, "%s left empty removed\n",
                     count(removed, "folder", "folders").c_str());
}

}  // namespace ds::cli
