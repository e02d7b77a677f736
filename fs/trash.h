// Moving a proved copy into the trash, and back. On Linux and other freedesktop
// systems the trash specification: files/ and info/NAME.trashinfo in
// $XDG_DATA_HOME/Trash for the home file system, $topdir/.Trash/$uid (when an
// administrator made $topdir/.Trash, sticky and no link) or $topdir/.Trash-$uid
// on the others, and never a copy across file systems (posix/trash.cpp). On
// Windows the Recycle Bin (win32/trash.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/folders.h"
#include "fs/platform.h"

namespace ds::plat {

enum class trash_error {
    none,
    no_trash,   // no trash on the copy's file system can be used or made
    no_name,    // no free name in the trash
    not_moved,  // the move into the trash failed (another file system, a refusal)
};

// A place claimed in a trash for one file: its info file is written, the file
// not moved yet.
struct trash_ticket {
    held_folder files;            // the trash's files/ (POSIX)
    held_folder info;             // its info/ (POSIX)
    std::u16string name;          // the file's name in files/
    std::u16string trashed_path;  // files/NAME as a path (POSIX); empty on Windows
    std::u16string info_path;     // info/NAME.trashinfo (POSIX)
};

// Finds the trash for the file `original` of the folder (its name there before
// it was moved aside) on the folder's own file system and mount, makes it when
// missing, claims a free name in it (NAME, then NAME.2, ... with the extension
// kept last) and writes the info file: the original path and the deletion date
// (local time, to the second). Windows: nothing to claim. *os: the system's
// error of a failure.
[[nodiscard]] std::optional<trash_ticket> trash_prepare(const held_folder& dir,
                                                        std::u16string_view original,
                                                        trash_error* why,
                                                        std::error_code* os = nullptr);
// Moves the file `name` of the folder (opened as `handle`, which must be the
// file `expect` describes) into the claimed place; true when it is there.
// Windows: the Recycle Bin through SHFileOperationW with FOF_ALLOWUNDO (the
// handle is closed first, since the shell opens the file itself).
[[nodiscard]] result trash_commit(trash_ticket& t, const held_folder& dir, std::u16string_view name,
                                  std::int32_t handle, const file_info& expect);
// True for the failure of trash_commit that means the trash would not take the
// file: the Recycle Bin would have deleted it outright (a volume without a bin,
// a file too large for it), or Wine's trash lies on another file system. The
// file is where it was.
[[nodiscard]] bool not_recyclable(const std::error_code& e);
// That failure, for the platforms' trash_commit.
[[nodiscard]] std::error_code recycle_refused();
// Gives up a claimed place that was not used: its info file goes.
void trash_abandon(trash_ticket& t);

// ---- A trashed file, to be given back ----
// The file `trashed_path` (files/NAME of a trash) ready to be given back to
// `original`, the path it had when it was trashed: only when its trash is one
// of the user's own (the home trash, $topdir/.Trash/$uid or $topdir/.Trash-$uid)
// reached through no link, that trash and its files/ and info/ folders are the
// user's and writable by no one else, the file is a regular file there, and its
// info file (info/NAME.trashinfo) is the user's own and names `original`. On
// Windows the Recycle Bin's "$R..." file whose "$I..." record names `original`
// (under Wine, Wine's trash with its info file). nullopt otherwise.
struct trashed_file {
    held_folder files;
    std::u16string name;
    held_folder info;
    std::u16string info_name;
};
[[nodiscard]] std::optional<trashed_file> own_trashed_file(std::u16string_view trashed_path,
                                                           std::u16string_view original);

// ---- The info file, for the tests and the undo ----
// Percent-encodes the bytes of a path as the trash specification asks (RFC 2396:
// every byte but the unreserved characters and '/').
[[nodiscard]] std::string trash_escape(std::string_view bytes);
// The bytes again (the undo reads an info file's Path= back).
[[nodiscard]] std::string trash_unescape(std::string_view text);
// "[Trash Info]\nPath=...\nDeletionDate=YYYY-MM-DDThh:mm:ss\n".
[[nodiscard]] std::string trash_info_text(std::string_view path_bytes, std::int64_t unix_seconds);

}  // namespace ds::plat
