// The platform's path rules in one place: the separator, what ends a folder
// path, drives; and the two folders a program starts from. Nothing above fs/
// needs #ifdef _WIN32 for paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ds {

#ifdef _WIN32
inline constexpr char16_t path_sep = u'\\';
// Paths start with a drive ("C:\"), and "/" separates as well as "\".
inline constexpr bool drive_paths = true;
#else
inline constexpr char16_t path_sep = u'/';
inline constexpr bool drive_paths = false;
#endif

// A separator: the platform's, and on Windows "/" too.
[[nodiscard]] constexpr bool is_path_sep(char16_t c) {
    return c == path_sep || (drive_paths && c == u'/');
}

// True when the first three characters of the path are "c:\" in any letter
// case: the rule of the protected area on every platform.
[[nodiscard]] constexpr bool is_drive_c_path(std::u16string_view path) {
    return path.size() >= 3 && (path[0] == u'c' || path[0] == u'C') && path[1] == u':' &&
           path[2] == u'\\';
}

namespace plat {

// The folder the folder picker starts in before one was chosen: "D:\" on
// Windows; on POSIX, which has no drive D, the home folder ($HOME, else "/").
[[nodiscard]] std::u16string default_pick_folder();

// The process's working directory; nullopt when it no longer exists.
[[nodiscard]] std::optional<std::u16string> working_folder();

// The path as an absolute one, without following links: a relative path joined
// to the working directory (on Windows "\x" to its drive), then "." and ".."
// parts taken out as text. A trailing separator stays. The path as it is when
// the working directory is gone.
[[nodiscard]] std::u16string absolute_path(std::u16string_view path);

}  // namespace plat
}  // namespace ds
