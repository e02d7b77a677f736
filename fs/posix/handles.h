// What the POSIX files of fs/ share inside the layer: the handle table of
// open_read for descriptors opened elsewhere, and the kind of a file system.
#pragma once

#include <cstdint>

#include "fs/platform.h"

namespace ds::plat {

// Takes the read-only descriptor fd of a regular file into the table of open_read
// (closing it on failure); *info, when given, as stat_handle gives it.
std::int32_t adopt_read_fd(int fd, file_info* info);
// The descriptor behind a handle of open_read; -1 for a bad handle.
int native_read_fd(std::int32_t handle);
// The kind of the file system that holds an open descriptor / a path on
// `device` (fstatfs, once per device while the mount table stays as it is);
// unknown when it cannot be told.
fs_kind kind_of_fd(int fd, std::uint64_t device);
fs_kind kind_of_path(const char* path, std::uint64_t device);

}  // namespace ds::plat
