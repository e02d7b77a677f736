/*
 * Finds the folders a program starts from, using the environment and the process's state, with a
 * fallback or nullopt when these give none.
 */
#include "fs/path_rules.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace ds::plat {

std::u16string default_pick_folder() {
    if constexpr (drive_paths) return u"D:\\";
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset.
    if (home == nullptr || *home == '\0') return u"/";
    return from_utf8(home);
}

std::optional<std::u16string> working_folder() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return from_fs_path(cwd);
}

}  // namespace ds::plat
