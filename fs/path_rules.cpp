#include "fs/path_rules.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/text.h"

namespace ds::plat {

std::u16string default_pick_folder() {
    if constexpr (drive_paths) return u"D:\\";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return u"/";
    return from_utf8(home);
}

std::optional<std::u16string> working_folder() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return from_fs_path(cwd);
}

namespace {

bool is_absolute(std::u16string_view p) {
    if constexpr (drive_paths)
        return (p.size() >= 3 && p[1] == u':' && is_path_sep(p[2])) ||
               (p.size() >= 2 && is_path_sep(p[0]) && is_path_sep(p[1]));
    return !p.empty() && p[0] == u'/';
}

// Where the parts start that "." and ".." may take out: after the root ("/",
// "C:\", "\\server\share\").
std::size_t root_length(std::u16string_view p) {
    if (!drive_paths) return 1;
    if (p.size() >= 3 && p[1] == u':') return 3;
    std::size_t at = 2, seps = 0;
    while (at < p.size() && seps < 2) {
        if (is_path_sep(p[at])) ++seps;
        ++at;
    }
    return at;
}

}  // namespace

std::u16string absolute_path(std::u16string_view path) {
    std::u16string full;
    if (is_absolute(path)) {
        full.assign(path);
    } else {
        const auto cwd = working_folder();
        if (!cwd) return std::u16string(path);
        if (drive_paths && !path.empty() && is_path_sep(path[0])) {
            full = cwd->substr(0, 2);  // the drive, "C:"
        } else {
            full = *cwd;
            if (full.empty() || !is_path_sep(full.back())) full.push_back(path_sep);
        }
        full.append(path);
    }
    const bool trailing = !full.empty() && is_path_sep(full.back());
    const std::size_t root = std::min(root_length(full), full.size());
    std::u16string out = full.substr(0, root);
    std::vector<std::u16string_view> parts;
    std::u16string_view rest = std::u16string_view(full).substr(root);
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_path_sep(rest[end])) ++end;
        const std::u16string_view part = rest.substr(0, end);
        rest.remove_prefix(std::min(rest.size(), end + 1));
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back(path_sep);
        out.append(parts[i]);
    }
    if (trailing && !parts.empty()) out.push_back(path_sep);
    return out;
}

}  // namespace ds::plat
