// Empty folders and broken links removed, each in its folder held open.
#include "delete/lint_removal.h"

#include "fs/links.h"

namespace ds {
namespace {

// One name removed by `act` in its judged folder; false (and noted) when not.
template <class Act>
bool remove_one(const plat::scanned_folders& seen, const std::u16string& path, lint_removal& r,
                Act act) {
    std::u16string name;
    delete_reason why = delete_reason::none;
    std::error_code cause;
    auto dir = hold_judged_folder(seen, path, &name, &why, &cause);
    if (!dir) {
        r.stayed.push_back({path, why, cause});
        return false;
    }
    const plat::result done = act(*dir, name);
    if (!done) r.stayed.push_back({path, delete_reason::none, done.error()});
    return static_cast<bool>(done);
}

}  // namespace

lint_removal remove_lint(const plat::scanned_folders& seen,
                         std::span<const std::u16string> empty_folders,
                         std::span<const std::u16string> broken_links) {
    lint_removal r;
    for (const std::u16string& path : empty_folders)
        if (remove_one(seen, path, r, plat::remove_empty_folder_in))
            r.folders_removed.push_back(path);
    for (const std::u16string& path : broken_links)
        if (remove_one(seen, path, r, plat::remove_dangling_link_in)) ++r.links_removed;
    return r;
}

}  // namespace ds
