// What the POSIX files of fs/ share inside the layer: the handle table of
// open_read for descriptors opened elsewhere, and the kind of a file system.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/copy_acts.h"
#include "fs/os_error.h"
#include "fs/owned_files.h"
#include "fs/platform.h"

namespace ds::plat {

// Takes the read-only descriptor fd of a regular file into the table of open_read
// (closing it on failure); *info, when given, as stat_handle gives it.
std::int32_t adopt_read_fd(int fd, file_info* info);
// Takes a descriptor opened for writing a new file into the same table.
std::int32_t adopt_write_fd(int fd);
// The descriptor behind a handle of open_read; -1 for a bad handle.
int native_read_fd(std::int32_t handle);
// The kind of the file system that holds an open descriptor / a path on
// `device` (fstatfs, once per device while the mount table stays as it is);
// unknown when it cannot be told.
fs_kind kind_of_fd(int fd, std::uint64_t device);
fs_kind kind_of_path(const char* path, std::uint64_t device);

// The bytes of a name within a folder: nullopt for an empty name, ".", "..", or
// one with a NUL or a separator.
std::optional<std::string> name_bytes(std::u16string_view name);
// statx of dirfd/name (of dirfd itself for an empty name), links not followed.
std::optional<file_info> statx_info(int dirfd, const char* name);
// renameat2 with RENAME_NOREPLACE, or linkat and unlinkat on file systems
// without the flag: never replaces a name.
result rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to);
// The one rule of fs/owned_files.h on what fstat told of a file (a folder, when
// want_folder): none when it may steer the program, or why not. The state
// folder, its journals and logs, a trash and its info files are judged by it.
trust_error trust_of(const struct stat& st, bool want_folder = false);
// share_extents of two descriptors.
share_outcome share_extents_fd(int src, int dst, std::uint64_t size);

}  // namespace ds::plat
