// What the Win32 files of fs/ share inside the layer: the handle table of
// open_read for handles opened elsewhere, and the final path of an open handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/platform.h"

namespace ds::plat {

// Takes a kernel handle of a regular file into the table of open_read (closing
// it on failure); *info, when given, as stat_handle gives it.
std::int32_t adopt_read_handle(void* handle, file_info* info);
// The kernel handle behind a handle of open_read; null for a bad handle.
void* native_read_handle(std::int32_t handle);
// The final path of an open file or folder, as Windows names it, when that path
// leads to the very file (volume serial and file index); nullopt otherwise.
std::optional<std::u16string> final_path_of(void* handle);
// The same, or else `given` made absolute when it leads to the file on the
// drive Windows names: Wine names a file "x." by "x" from its handle.
std::optional<std::u16string> name_of_handle(void* handle, std::u16string_view given);
// True when the path leads to the very file or folder of the handle.
bool names_handle(std::u16string_view text, void* handle);
// A name within a folder: not empty, ".", "..", and without a separator, a
// colon or a NUL.
bool usable_name(std::u16string_view name);
// Identity of an open handle, its file system's kind included.
std::optional<file_info> info_of_handle(void* handle);

}  // namespace ds::plat
