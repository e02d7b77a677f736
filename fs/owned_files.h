// Files whose content steers what the program does to other files (a plan of
// --apply): read only when they belong to the user running the program, so that
// what another user wrote never steers it. POSIX: fstat of the opened file
// (posix/owned_files.cpp); Windows: the file as it is (win32/owned_files.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace ds::plat {

enum class owned_error {
    none,
    cannot_read,  // missing, no access, a read error (the cause says which)
    not_regular,
    not_owned,           // another user owns it (root: anyone but root)
    writable_by_others,  // its group or others may write it
    too_large,
};

// The whole file, when it is a regular file that the user running the program
// owns (root: root) and that neither its group nor others may write, of at most
// max_bytes; nullopt and *why (*os: the system's error) otherwise. Judged on the
// file opened, so a name swapped meanwhile changes nothing. Windows: ownership
// is not judged.
[[nodiscard]] std::optional<std::string> read_owned_file(std::u16string_view path,
                                                         std::uint64_t max_bytes, owned_error* why,
                                                         std::error_code* os = nullptr);

}  // namespace ds::plat
