// The platform's path rules in one place: the separator, what ends a folder
// path, drives, a path's parent and name, the folders up from it, joining a
// name to a folder; and the two folders a program starts from. Nothing above
// fs/ needs #ifdef _WIN32 for paths, nor a helper of its own to split one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Where the last part of a path begins: after its last separator (on Windows
// also after a drive's colon: "C:name" is a name in drive C's current folder);
// 0 when it has none.
[[nodiscard]] constexpr std::size_t path_name_at(std::u16string_view p) {
    for (std::size_t i = p.size(); i > 0; --i)
        if (is_path_sep(p[i - 1]) || (drive_paths && p[i - 1] == u':')) return i;
    return 0;
}

// The last part: "b" of "/a/b"; empty for "/a/"; the whole of "b".
[[nodiscard]] constexpr std::u16string_view path_name(std::u16string_view p) {
    return p.substr(path_name_at(p));
}

// The folder part: "/a" of "/a/b", "/" of "/b"; on Windows "C:\a" of "C:\a\b",
// "C:\" of "C:\b", "C:" of "C:b". Empty when the path has no folder part ("b").
[[nodiscard]] constexpr std::u16string_view path_parent(std::u16string_view p) {
    const std::size_t at = path_name_at(p);
    if (at == 0) return {};
    const std::size_t sep = at - 1;
    // A root keeps its separator ("/", "C:\"), a drive its colon ("C:").
    if (!is_path_sep(p[sep]) || sep == 0 || (drive_paths && p[sep - 1] == u':'))
        return p.substr(0, at);
    return p.substr(0, sep);
}

struct path_parts {
    std::u16string_view folder;  // path_parent
    std::u16string_view name;    // path_name
};
[[nodiscard]] constexpr path_parts split_path(std::u16string_view p) {
    return {path_parent(p), path_name(p)};
}

// The path without separators at its end; a root ("/", "C:\") keeps its own.
[[nodiscard]] constexpr std::u16string_view without_trailing_seps(std::u16string_view p) {
    while (p.size() > 1 && is_path_sep(p.back()) && !(drive_paths && p.size() == 3 && p[1] == u':'))
        p.remove_suffix(1);
    return p;
}

// The path (without separators at its end), then each folder above it up to
// its root or its first part: "/a/b", "/a", "/" from "/a/b/"; "a/b", "a" from
// "a/b". Views into p.
[[nodiscard]] inline std::vector<std::u16string_view> folders_up(std::u16string_view p) {
    std::vector<std::u16string_view> out;
    for (p = without_trailing_seps(p); !p.empty();) {
        out.push_back(p);
        const std::u16string_view up = path_parent(p);
        if (up.size() >= p.size()) break;  // a root
        p = without_trailing_seps(up);
    }
    return out;
}

// name in folder: the two with one separator between them, none added when the
// folder ends in one (or, on Windows, is a drive: "C:"); the name alone when
// there is no folder.
[[nodiscard]] inline std::u16string join_path(std::u16string_view folder,
                                              std::u16string_view name) {
    std::u16string out(folder);
    if (!out.empty() && !is_path_sep(out.back()) && !(drive_paths && out.back() == u':'))
        out.push_back(path_sep);
    out.append(name);
    return out;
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
