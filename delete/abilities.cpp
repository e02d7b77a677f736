// The file systems' abilities, each asked once per run.
#include "delete/abilities.h"

#include <string>

#include "app/globals.h"

namespace ds {

plat::ability fs_abilities::known(const plat::held_folder& dir, what w) {
    const auto key = std::make_tuple(dir.info().device, dir.info().mount, w);
    if (const auto it = known_.find(key); it != known_.end()) return it->second;
    plat::ability a = plat::ability::unknown;
    switch (w) {
        case what::share:
            a = plat::probe_shared_extents(dir);
            break;
        case what::link:
            a = plat::hard_links_on(dir);
            break;
        case what::trash:
            a = plat::trash_usable(dir);
            break;
    }
    known_.emplace(key, a);
    return a;
}

plat::ability fs_abilities::shares(const plat::held_folder& dir) { return known(dir, what::share); }

delete_reason fs_abilities::refusal(const plat::held_folder& dir, copy_action action) {
    switch (action) {
        case copy_action::trash:
            return known(dir, what::trash) == plat::ability::no ? delete_reason::no_trash
                                                                : delete_reason::none;
        case copy_action::hardlink:
            return known(dir, what::link) == plat::ability::no ? delete_reason::no_link
                                                               : delete_reason::none;
        case copy_action::reflink:
            return known(dir, what::share) == plat::ability::no ? delete_reason::cannot_share
                                                                : delete_reason::none;
        case copy_action::remove:
            break;
    }
    return delete_reason::none;
}

blocked_copies copies_blocked(const grid& dw_2, const plat::scanned_folders& seen,
                              copy_action action, fs_abilities& abilities) {
    blocked_copies b;
    if (action == copy_action::remove) return b;
    std::u16string path, name;
    for (long r = 1; r <= dw_2.rowcount(); ++r) {
        if (dw_2.getitemint(r, icol_dupsweeper) != 1 ||
            dw_2.getitemint(r, icol_filegroup).value_or(0) <= 0)
            continue;
        dw_2.itemview(r, icol_filepath).assign_to(path);
        delete_reason why = delete_reason::none;
        const auto dir = hold_judged_folder(seen, path, &name, &why);
        if (!dir) continue;  // the checks before the proof say why
        why = abilities.refusal(*dir, action);
        if (why == delete_reason::none) continue;
        if (b.copies++ == 0) b.reason = why;
    }
    return b;
}

}  // namespace ds
