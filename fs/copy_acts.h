// What can become of a proved copy besides its unlink, and what brings one back:
// a hard link to the kept file in its place, extents shared with the kept file,
// a move into the trash (fs/trash.h), and new files written in a held folder.
// POSIX: linkat, ioctl(FIDEDUPERANGE), statfs, renameat2, openat (posix/copy_acts.cpp);
// Windows: CreateHardLinkW, the volume's free space, MoveFileExW, CreateFileW
// (win32/copy_acts.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/folders.h"
#include "fs/platform.h"

namespace ds::plat {

// What a copy keeps of its own beside its bytes, and what a restored copy gets
// back. POSIX: the mode's permission bits, owner and group, the access ACL (the
// raw bytes of system.posix_acl_access; empty when it has none), the access and
// modification times. Windows: the attributes as mode, no owner, no ACL.
struct file_meta {
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    bool has_owner = false;
    std::string acl;
    // POSIX: the extended attributes a hard link would give the copy's name
    // from the kept file (security.capability, security.selinux, user.*), as
    // "name=hex\n" lines in the order of their names; empty when none.
    std::string xattrs;
    std::int64_t atime_ns = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t allocated = 0;  // bytes the file takes on the disk
    std::uint64_t links = 0;      // its names (hard links)
};
// Of the file behind a handle of open_read / open_in / create_in.
[[nodiscard]] std::optional<file_meta> meta_of(std::int32_t handle);

// ---- A hard link in the copy's place ----
enum class link_error {
    none,
    exists,         // the name is taken
    other_fs,       // the folder is on another file system (or mount) than the file
    not_supported,  // the file system has no hard links
    too_many,       // the file has as many links as the file system allows
    other,
};
// Gives the file behind `source` (a handle of open_in) the new name `name` in
// the folder, never replacing a name: that very file, whatever its own name
// leads to by now (linkat of the descriptor). *os: the system's error of a failure.
[[nodiscard]] link_error link_in(const held_folder& dir, std::u16string_view name,
                                 std::int32_t source, std::error_code* os = nullptr);

// ---- Extents shared ----
enum class share_outcome {
    shared,         // every byte of dest now shares the extents of source
    differs,        // the kernel found the bytes unequal: nothing shared
    not_supported,  // the file system cannot share extents (ext4, tmpfs, Windows)
    failed,         // another refusal (part may be shared; both keep their bytes)
};
// Asks the kernel to share the first `size` bytes of dest (the copy) with those
// of source (the kept file), which it does only where it finds them equal
// (FIDEDUPERANGE). Both keep their names, metadata and bytes.
[[nodiscard]] share_outcome share_extents(std::int32_t source, std::int32_t dest,
                                          std::uint64_t size);
// Bytes free on the file system of the file behind the handle, after what it
// has pending is written (syncfs: a file system may free shared extents only
// when it commits); nullopt when it cannot be told.
[[nodiscard]] std::optional<std::uint64_t> free_space(std::int32_t handle);

// ---- Names moved between folders ----
// Renames `from` of folder a to `to` of folder b in one step, never replacing a
// name and never copying: false across file systems or mounts.
[[nodiscard]] result move_between(const held_folder& a, std::u16string_view from,
                                  const held_folder& b, std::u16string_view to);
// Renames `from` over `to` in the folder only while `to` leads to the file
// `expect` describes (device and inode): for a copy given back in place of a
// hard link to its kept file.
[[nodiscard]] result replace_in_if_same(const held_folder& dir, std::u16string_view from,
                                        std::u16string_view to, const file_info& expect);
// Removes the regular file `name` of the folder (a file this program made).
result remove_in(const held_folder& dir, std::u16string_view name);

// ---- New files ----
// Makes the new file `name` in the folder (never an existing one), open for
// writing, for the owner only until finish_new; a handle of the table of
// open_read (close_read closes it), or -1.
[[nodiscard]] std::int32_t create_in(const held_folder& dir, std::u16string_view name,
                                     open_error* why, std::error_code* os = nullptr);
// Writes all n bytes at the end of what was written.
[[nodiscard]] result write_new(std::int32_t handle, const void* bytes, std::size_t n);
// Gives the new file the mode, the owner (where the program may: as root on
// POSIX) and the times of m, and flushes it to the disk.
[[nodiscard]] result finish_new(std::int32_t handle, const file_meta& m);

}  // namespace ds::plat
