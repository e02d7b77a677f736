// Files whose content steers what the program does to other files: an action
// log that --undo follows, a plan of --apply, a journal read at start, a
// trash's info file. One rule for all of them, so that what another user made
// never steers the program: a regular file that is no link, owned by the user
// running the program (root: by root) and writable by no one else. POSIX: judged
// on the file opened (fstat), so a name swapped meanwhile changes nothing
// (posix/owned_files.cpp, which the state folder's journals use too); Windows: a
// file that is no reparse point (win32/owned_files.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ds::plat {

// Why a file is not one the user may let steer the program.
enum class trust_error {
    none,
    cannot_open,       // missing, no access, a read error (the cause says which)
    link,              // a symbolic link (POSIX) or another reparse point (Windows)
    not_regular,       // a folder, a FIFO, a device ...
    not_own,           // another user owns it (root: anyone but root)
    others_may_write,  // its group or others may write it
    too_large,         // over the size its reader takes
};

// Opens the file at `path` for reading (a handle of open_read) only when the
// rule above holds; -1 and *why otherwise (*os: the system's error of a file
// that could not be opened).
[[nodiscard]] std::int32_t open_own_file(std::u16string_view path, trust_error* why,
                                         std::error_code* os = nullptr);

// The whole file, by the same rule, when it holds at most max_bytes; nullopt and
// *why (*os: the system's error) otherwise.
[[nodiscard]] std::optional<std::string> read_own_file(std::u16string_view path,
                                                       std::uint64_t max_bytes, trust_error* why,
                                                       std::error_code* os = nullptr);

}  // namespace ds::plat
