// A path made absolute by its text alone (Windows has its own, which keeps the
// names Win32 would rewrite: fs/win32/long_paths.cpp).
#include <algorithm>
#include <vector>

#include "fs/path_rules.h"

namespace ds::plat {

// Makes a path absolute and normal by its text, asking the system only for the working folder; a
// .. drops the part before it even where that part is a symbolic link.
std::u16string absolute_path(std::u16string_view path) {
    std::u16string full;
    if (!path.empty() && path[0] == u'/') {
        full.assign(path);
    } else {
        const auto cwd = working_folder();
        // With no working folder to build on, the path goes back as it came, still relative.
        if (!cwd) return std::u16string(path);
        full = *cwd;
        if (full.empty() || full.back() != u'/') full.push_back(u'/');
        full.append(path);
    }
    const bool trailing = full.back() == u'/';
    std::u16string out = u"/";
    std::vector<std::u16string_view> parts;
    // The parts are views into full, which must not change from here on.
    std::u16string_view rest = std::u16string_view(full).substr(1);
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && rest[end] != u'/') ++end;
        const std::u16string_view part = rest.substr(0, end);
        rest.remove_prefix(std::min(rest.size(), end + 1));
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            // At the root there is nothing to drop, so /../a gives /a.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back(u'/');
        out.append(parts[i]);
    }
    if (trailing && !parts.empty()) out.push_back(u'/');
    return out;
}

}  // namespace ds::plat
