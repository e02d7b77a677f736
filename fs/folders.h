// Folders held open, so that every step on a file happens in the folder that was
// checked: a folder renamed, swapped for a link or mounted over afterwards
// changes nothing that is done in it. And guards against writers while a file is
// read for a proof. POSIX: openat, renameat2, fstatat/statx, unlinkat and read
// leases (posix/folders.cpp, posix/leases.cpp); Windows: the folder and the
// files held open without FILE_SHARE_DELETE, the files also without
// FILE_SHARE_WRITE (win32/folders.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fs/os_error.h"
#include "fs/platform.h"

namespace ds::plat {

class held_folder {
  public:
    held_folder() = default;
    ~held_folder();
    held_folder(held_folder&& o) noexcept;
    held_folder& operator=(held_folder&& o) noexcept;
    held_folder(const held_folder&) = delete;
    held_folder& operator=(const held_folder&) = delete;

    [[nodiscard]] bool valid() const { return native_ != -1; }
    // The folder's resolved text (no trailing separator but for the root).
    [[nodiscard]] const std::u16string& path() const { return path_; }
    // Its identity: device, inode, mount and the kind of its file system.
    [[nodiscard]] const file_info& info() const { return info_; }
    // A name in it, as a path (for notes and for the platforms without *at calls).
    [[nodiscard]] std::u16string path_of(std::u16string_view name) const;
    [[nodiscard]] std::intptr_t native() const { return native_; }

  private:
    friend struct held_folder_access;
    static void close_native(std::intptr_t native);  // per platform
    std::intptr_t native_ = -1;                      // POSIX descriptor / Windows HANDLE
    std::u16string path_;
    file_info info_;
};

enum class hold_error {
    none,
    unusable,    // an empty name, a NUL inside, "." or ".." as the name
    missing,     // the folder (or one on the way) does not exist, or is no folder
    elsewhere,   // the path reaches another folder than its resolved text does here
    swapped,     // below its scan folder a link, or another folder than the scan saw
    not_listed,  // no scan listed the folder
    other,
};

// ---- The folders a scan listed ----
// A folder's identity as a scan saw it: device and inode (POSIX).
struct folder_id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const folder_id&, const folder_id&) = default;
};

// The folder part of a path as the file list holds it: the text before its
// last separator ("/" for a file directly in it, empty for a bare name).
[[nodiscard]] std::u16string_view folder_part(std::u16string_view path);

// Every folder a scan listed files of, by its text as the list's paths hold it
// (folder_part of each path), with how much of that text is the scan folder
// (reached as the user gave it, links and all) and the folder's identity where
// the platform gives one. Kept in memory beside the list; the list's files do
// not hold it.
class scanned_folders {
  public:
    struct entry {
        std::size_t root_len = 0;  // units of the text that are the scan folder
        std::optional<folder_id> id;
    };
    void clear() { map_.clear(); }
    // The first record of a folder stays (a folder listed twice, by two scan folders).
    void add(std::u16string_view folder, std::size_t root_len, std::optional<folder_id> id);
    // A folder opened from the root through no link (hold_linkless_folder_of):
    // the actions open it so again, and only as that folder.
    void add_from_root(std::u16string_view folder, const held_folder& dir);
    [[nodiscard]] const entry* find(std::u16string_view folder) const;
    [[nodiscard]] std::size_t size() const { return map_.size(); }

  private:
    std::unordered_map<std::u16string, entry> map_;
};

// Opens the folder of `path` (the text before its last separator; "." when there
// is none) and gives the file's name in it. The folder's resolved text (links
// and ".." resolved) is opened again from the root without following any link,
// and that folder must be the one the path itself reaches (device, inode and,
// where the kernel tells, mount): a path through /proc/<pid>/cwd of a process in
// another mount namespace, or a folder swapped meanwhile, reaches a folder that
// its text does not, and is refused.
// *os, when given, gets the system's error where the system refused.
[[nodiscard]] std::optional<held_folder> hold_folder_of(std::u16string_view path,
                                                        std::u16string* name, hold_error* why,
                                                        std::error_code* os = nullptr);
// The same for a path of the file list: its folder must be one `seen` lists.
// The scan folder is reached as the user gave it (a link is followed) and must
// be the folder the scan saw; every folder below it is opened from the scan
// folder's own handle without following any link (openat2 with
// RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH, or openat with
// O_NOFOLLOW part by part) and must be the folder the scan saw (swapped when
// not). Then, as above, its resolved text must lead to it here.
[[nodiscard]] std::optional<held_folder> hold_scanned_folder_of(const scanned_folders& seen,
                                                                std::u16string_view path,
                                                                std::u16string* name,
                                                                hold_error* why,
                                                                std::error_code* os = nullptr);
// The identity of the folder at `path` (a link to a folder followed); nullopt
// when it is no folder or the platform gives none.
[[nodiscard]] std::optional<folder_id> folder_id_of(std::u16string_view path);
// The identity of the folder a directory search (FindFirstFileW) read, from the
// search's own handle of it; nullopt when the platform gives none.
[[nodiscard]] std::optional<folder_id> search_folder_id(std::uint32_t search);
// Opens the folder of the absolute `path` from the root without following any
// link: the place a file of the program names (an action log's line, a plan's
// file), which another user may not redirect. Refused (elsewhere) when a link,
// "." or ".." stands on the way. Windows: hold_folder_of (the folders on the way
// are held open; junctions are judged where the folder is used).
[[nodiscard]] std::optional<held_folder> hold_linkless_folder_of(std::u16string_view path,
                                                                 std::u16string* name,
                                                                 hold_error* why,
                                                                 std::error_code* os = nullptr);
// The identity of a held folder, as a scan records it; nullopt when the platform
// gives none.
[[nodiscard]] std::optional<folder_id> id_of(const held_folder& dir);
// Opens a folder by its resolved text, from the root, following no link.
[[nodiscard]] std::optional<held_folder> hold_resolved_folder(std::u16string_view resolved,
                                                              hold_error* why,
                                                              std::error_code* os = nullptr);

// The entry `name` of the folder itself (a link is not followed); nullopt when
// it is missing. Its kind is the folder's, and unknown when it is a mount of its
// own (mount differs from the folder's).
[[nodiscard]] std::optional<file_info> stat_in(const held_folder& dir, std::u16string_view name);
// True when the folder has no entry `name` at all (it is gone), as opposed to
// one that cannot be looked at.
[[nodiscard]] bool absent_in(const held_folder& dir, std::u16string_view name);
// Renames within the folder in one step, never replacing a name (renameat2 with
// RENAME_NOREPLACE, or a hard link and an unlink; MoveFileExW on Windows).
[[nodiscard]] result rename_in(const held_folder& dir, std::u16string_view from,
                               std::u16string_view to);

enum class open_error { none, missing, not_regular, in_use, other };
// Opens the regular file `name` of the folder for reading, as open_read does
// (read_file, stat_handle, close_read serve it), following no link; *info is its
// identity from the handle, with its file system's kind and mount. Windows:
// shared for reading only, so no writer can hold it meanwhile (in_use when one
// does), with the right to delete it through this handle when for_delete.
// *os, when given, gets the system's error of a failure.
[[nodiscard]] std::int32_t open_in(const held_folder& dir, std::u16string_view name,
                                   file_info* info, bool for_delete, open_error* why,
                                   std::error_code* os = nullptr);
// Removes the name `name` of the folder only while it leads to the regular,
// writable file `expect` describes (device, inode, size, modification and change
// times). Windows removes it through `opened`, a handle of open_in with
// for_delete, which must be that file. refused() when it is not.
[[nodiscard]] result delete_in_if_same(const held_folder& dir, std::u16string_view name,
                                       std::int32_t opened, const file_info& expect);

// ---- No writer while a file is read for a proof ----
enum class guard_state {
    guarded,           // no one has the file open for writing, and a writer that
                       // opens it from now on is seen (guard_held turns false)
    open_for_writing,  // someone has it open for writing (or mapped writable)
    unguarded,         // the file system or the rights allow no guard
};
// POSIX: a read lease (F_SETLEASE F_RDLCK) on the handle of open_read / open_in.
// A writer that opens the file breaks it: the lease is given up at once (the
// writer does not wait) and the break is noted. Windows: the handles of open_in
// admit no writer; guarded.
[[nodiscard]] guard_state guard_from_writers(std::int32_t handle);
// True while the guard of the handle stands: not broken since it was taken
// (POSIX: the kernel still reports the lease, F_GETLEASE, and no break came).
[[nodiscard]] bool guard_held(std::int32_t handle);

// Where no guard can be held: who else may write the file behind the handle.
enum class writers_seen {
    none,              // only the user acting may write it, and no process has it
                       // open or mapped for writing
    others_may_write,  // another user may write it (its owner, its group or
                       // others by its mode, a user or group of its ACL)
    open_for_writing,  // a process has it open or mapped for writing (POSIX: seen
                       // in /proc, of every process as root, of the user's own else)
};
// Windows: none (the handles of open_in admit no writer).
[[nodiscard]] writers_seen writers_without_guard(std::int32_t handle);
// Gives the guard up (before the handle is closed).
void drop_guard(std::int32_t handle);
// While one lives, a writer that opens a guarded file waits until it ends
// (POSIX: the lease-break signal is held back in this thread), so that what
// guard_held said stays true up to the end of the scope. Keep it short.
class writers_held_back {
  public:
    writers_held_back();
    ~writers_held_back();
    writers_held_back(const writers_held_back&) = delete;
    writers_held_back& operator=(const writers_held_back&) = delete;

  private:
    bool active_ = false;
};

// ---- Test hooks ----
// While true, guard_from_writers grants no guard (unguarded), as on a file
// system without leases.
inline bool guards_refused_for_test = false;
// Ends every guard held as the kernel ends a lease whose break time ran out:
// the guard goes without the program being told. For the stall past the break.
void expire_guards_for_test();

// The mount table's name of the file system of a file reached through mount
// `mount` (e.g. "fuse.unionfs"); empty when not known.
[[nodiscard]] std::u16string fs_type_name(std::uint64_t mount);
// The kind of a file system by the mount table's name of its type: local for
// block and memory file systems, aliasing for overlays, FUSE (fuse, fuseblk,
// fuse.*) and network file systems, unknown for anything else.
[[nodiscard]] fs_kind kind_of_fs_type(std::u16string_view type);

}  // namespace ds::plat
