// Hard links listed as duplicates, and groups kept only when they span two
// scan folders.
#include "dedup/group_filters.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/globals.h"
#include "fs/path_rules.h"
#include "fs/platform.h"

namespace ds {
namespace {

std::int64_t group_of(const grid& g, long r) { return g.getitemint(r, icol_filegroup).value_or(0); }

// The rows of each file named by two paths or more, in the list's order.
std::vector<std::vector<long>> names_of_one_file(const grid& g) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<long>> by_file;
    std::u16string path;
    for (long r = 1; r <= g.rowcount(); ++r) {
        g.itemview(r, icol_filepath).assign_to(path);
        const auto info = plat::stat_file(std::u16string_view(path));
        if (info && info->regular && info->size > 0)
            by_file[{info->device, info->inode}].push_back(r);
    }
    std::vector<std::vector<long>> out;
    for (auto& [file, rows] : by_file) {
        // One path listed twice is one name, not a link.
        std::vector<long> names;
        for (const long r : rows) {
            const auto same_text = [&](long other) {
                return g.itemview(other, icol_filepath).str() == g.itemview(r, icol_filepath).str();
            };
            if (std::none_of(names.begin(), names.end(), same_text)) names.push_back(r);
        }
        if (names.size() >= 2) out.push_back(std::move(names));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The folder text without trailing separators ("/" stays).
std::u16string_view trimmed(std::u16string_view f) {
    while (f.size() > 1 && is_path_sep(f.back())) f.remove_suffix(1);
    return f;
}

// Which of the folders the path belongs to: the longest that holds it or is
// it; -1 for none.
long folder_of(std::u16string_view path, std::span<const std::u16string> folders) {
    long best = -1;
    std::size_t best_len = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::u16string_view f = trimmed(folders[i]);
        if (f.empty() || path.size() < f.size() || path.compare(0, f.size(), f) != 0) continue;
        const bool inside =
            path.size() == f.size() || is_path_sep(f.back()) || is_path_sep(path[f.size()]);
        if (inside && (best < 0 || f.size() > best_len)) {
            best = static_cast<long>(i);
            best_len = f.size();
        }
    }
    return best;
}

}  // namespace

std::unordered_set<std::int64_t> join_hard_links(grid& dw_2) {
    std::unordered_set<std::int64_t> joined;
    std::int64_t next_group = 0;
    for (long r = 1; r <= dw_2.rowcount(); ++r)
        next_group = std::max(next_group, group_of(dw_2, r));
    for (const std::vector<long>& names : names_of_one_file(dw_2)) {
        // The group the file is in through one of its names, if any.
        std::int64_t group = 0;
        long in_group = 0;
        for (const long r : names)
            if (group == 0 && group_of(dw_2, r) > 0) {
                group = group_of(dw_2, r);
                in_group = r;
            }
        if (group == 0) {
            group = ++next_group;
            in_group = names.front();
            (void)dw_2.setitem(in_group, icol_filegroup, cell_value{group});
            (void)dw_2.setitem(in_group, icol_dupsweeper, cell_value{std::int64_t{0}});
        }
        for (const long r : names) {
            if (r == in_group || group_of(dw_2, r) > 0) continue;
            (void)dw_2.setitem(r, icol_filegroup, cell_value{group});
            (void)dw_2.setitem(r, icol_dupsweeper, cell_value{std::int64_t{0}});
            joined.insert(dw_2.getitemint(r, icol_machineid).value_or(0));
        }
    }
    return joined;
}

long isolate_groups(grid& dw_2, std::span<const std::u16string> folders) {
    // The scan folders each group reaches: one, or more (-2).
    std::unordered_map<std::int64_t, long> reach;
    for (long r = 1; r <= dw_2.rowcount(); ++r) {
        const std::int64_t g = group_of(dw_2, r);
        if (g <= 0) continue;
        const long f = folder_of(dw_2.itemview(r, icol_filepath).str(), folders);
        const auto [it, fresh] = reach.emplace(g, f);
        if (!fresh && it->second != f) it->second = -2;
    }
    long dissolved = 0;
    for (const auto& [g, f] : reach)
        if (f != -2) ++dissolved;
    std::unordered_map<std::int64_t, std::int64_t> renumbered;
    for (long r = 1; r <= dw_2.rowcount(); ++r) {
        const std::int64_t g = group_of(dw_2, r);
        if (g <= 0) continue;
        if (reach[g] != -2) {
            (void)dw_2.setitem(r, icol_filegroup, cell_value{std::int64_t{0}});
            (void)dw_2.setitem(r, icol_dupsweeper, cell_value{std::int64_t{0}});
            continue;
        }
        const auto [it, fresh] =
            renumbered.emplace(g, static_cast<std::int64_t>(renumbered.size()) + 1);
        if (it->second != g) (void)dw_2.setitem(r, icol_filegroup, cell_value{it->second});
    }
    return dissolved;
}

}  // namespace ds
