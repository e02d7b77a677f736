// The file systems' abilities, each asked once per run.
#include "delete/abilities.h"

#include <string>

#include "app/globals.h"

namespace ds {

// Answers what a folder's file system can do, probing it at most once for each device, mount and
// ability. shares and refusal both go through known, which looks in the map first and stores
// whatever the probe returned. An unknown is stored too, so an undecided answer is not asked for
// again. refusal turns a definite no into the reason that belongs to the action.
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
        // Plain removal needs none of the three abilities, so nothing is probed for it.
        case copy_action::remove:
            break;
    }
    return delete_reason::none;
}

}  // namespace ds
