// What rmlint calls lint, and its removal: links that lead nowhere and empty
// folders. POSIX: lstat/stat, unlinkat (posix/links.cpp); Windows: the
// attributes and RemoveDirectoryW (win32/links.cpp).
#pragma once

#include <string_view>

#include "fs/folders.h"
#include "fs/os_error.h"

namespace ds::plat {

// True when path is a symbolic link whose target does not exist (or cannot be
// reached: a loop, a file where a folder should be).
[[nodiscard]] bool leads_nowhere(const char16_t* path);

// Removes the folder `name` of the held folder only while it is an empty folder
// (the kernel refuses one that is not), never following a link.
[[nodiscard]] result remove_empty_folder_in(const held_folder& dir, std::u16string_view name);

// Removes the name `name` of the held folder only while it is a symbolic link
// that leads nowhere; refused() when it is anything else by now.
[[nodiscard]] result remove_dangling_link_in(const held_folder& dir, std::u16string_view name);

}  // namespace ds::plat
