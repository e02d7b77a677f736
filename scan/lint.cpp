// The walk for lint: each folder read once, empty trees found from the bottom up.
#include "scan/lint.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "app/globals.h"
#include "fs/links.h"
#include "fs/path_rules.h"
#include "fs/platform.h"
#include "scan/walk_filter.h"

namespace ds {
namespace {

struct lint_walk {
    const lint_options& o;
    walk_filter filter;
    host& h;
    lint_found& found;
    std::size_t below_at = 0;  // where the path below the scan folder starts
    std::optional<std::uint64_t> top_device;

    // Whether the subfolder `path` (no trailing separator) is entered at `level`.
    bool enters(const std::u16string& path, std::int32_t level) {
        if (o.levels > 0 && level >= o.levels) return false;
        if (!top_device) return true;
        const auto device = plat::folder_device(path.c_str());
        return device && *device == *top_device;
    }

    // True when the folder (path ending in a separator) holds nothing but
    // empty folders. The topmost empty trees are noted where their parent is not
    // empty, or is the scan folder itself; every empty folder in removal order.
    bool walk(std::u16string& path, std::int32_t level, bool top) {
        win32_find_data fd;
        const std::size_t dir_len = path.size();
        path += u"*.*";
        const std::int32_t search = plat::FindFirstFileW(path.c_str(), &fd);
        path.resize(dir_len);
        if (search < 1) return false;
        found.seen.add(plat::folder_part(path + u"*"), below_at > 1 ? below_at - 1 : below_at,
                       plat::search_folder_id(static_cast<std::uint32_t>(search)));
        bool empty = true;
        std::vector<std::u16string> empty_below;
        for (bool more = true; more && !found.stopped;
             more = plat::FindNextFileW(static_cast<std::uint32_t>(search), &fd)) {
            h.yield();
            if (h.ib_stop()) found.stopped = true;
            const std::u16string name(fd.cfilename);
            if (name == u"." || name == u"..") continue;
            path.resize(dir_len);
            path += name;
            if (!empty_subfolder(path, name, fd.dwfileattributes, level)) {
                empty = false;
                continue;
            }
            empty_below.push_back(path);
            found.removal_order.push_back(path);
        }
        (void)plat::FindClose(static_cast<std::uint32_t>(search));
        path.resize(dir_len);
        if (!empty || top)
            found.empty_folders.insert(found.empty_folders.end(), empty_below.begin(),
                                       empty_below.end());
        return empty;
    }

    // Whether the entry at path is a folder that holds nothing but empty
    // folders; a broken link is noted on the way.
    bool empty_subfolder(const std::u16string& path, std::u16string_view name,
                         std::uint32_t attributes, std::int32_t level) {
        const bool hidden = (attributes & file_attribute_hidden) != 0;
        const bool folder = (attributes & file_attribute_directory) != 0;
        if ((hidden && !filter.hidden()) ||
            (filter.any_exclusion() && filter.excluded(path, below_at, name, folder)))
            return false;
        if ((attributes & file_attribute_system) != 0) {
            if (o.broken_links && plat::leads_nowhere(path.c_str()))
                found.broken_links.push_back(path);
            return false;
        }
        if (!folder || !enters(path, level)) return false;
        std::u16string child = path;
        child.push_back(path_sep);
        return walk(child, level + 1, false);
    }
};

}  // namespace

lint_found find_lint(const main_state& w, host& h, const lint_options& o) {
    lint_found found;
    lint_walk walk{o, walk_filter(w.walk), h, found, 0, std::nullopt};
    for (long i = 1; i <= w.dw_1.rowcount() && !found.stopped; ++i) {
        std::u16string path = w.dw_1.getitemstring(i, icol_diskarea).value_or(u"");
        if (path.empty() || !plat::folder_device(path.c_str())) continue;  // a file, or none
        // The scan folder's own spelling, ended by one separator, as the walk prints it.
        while (path.size() > 1 && is_path_sep(path.back())) path.pop_back();
        if (!is_path_sep(path.back())) path.push_back(path_sep);
        walk.below_at = path.size();
        walk.top_device.reset();
        if (w.walk.one_file_system) walk.top_device = plat::folder_device(path.c_str());
        (void)walk.walk(path, 1, true);
    }
    std::sort(found.empty_folders.begin(), found.empty_folders.end());
    std::sort(found.broken_links.begin(), found.broken_links.end());
    found.empty_folders.erase(std::unique(found.empty_folders.begin(), found.empty_folders.end()),
                              found.empty_folders.end());
    found.broken_links.erase(std::unique(found.broken_links.begin(), found.broken_links.end()),
                             found.broken_links.end());
    return found;
}

}  // namespace ds
