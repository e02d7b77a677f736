// What the file systems of a run can do for the actions, asked once per file
// system (device and mount) and kept for the run: whether extents can be shared
// there, whether it has hard links, whether a trash can be used or made. The
// dry run and the act ask the same object, so a dry run lists as staying what
// the act would refuse, for the same reason, before a byte is compared (the
// window's warnings count them from the dry run).
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>

#include "app/copy_action.h"
#include "delete/protection.h"
#include "fs/abilities.h"

namespace ds {

class fs_abilities {
  public:
    // What the folder's file system can do for the action: no_trash,
    // cannot_share or no_link when it cannot, none when it can or cannot be
    // told (the act then finds out).
    [[nodiscard]] delete_reason refusal(const plat::held_folder& dir, copy_action action);
    // Whether extents can be shared on the folder's file system.
    [[nodiscard]] plat::ability shares(const plat::held_folder& dir);

  private:
    enum class what : std::uint8_t { share, link, trash };
    plat::ability known(const plat::held_folder& dir, what w);
    std::map<std::tuple<std::uint64_t, std::uint64_t, what>, plat::ability> known_;
};

}  // namespace ds
