// The kept file of each group, by rule or by the user's choice.
#include "dedup/keep.h"

#include <unordered_map>

#include "app/globals.h"
#include "fs/path_rules.h"
#include "fs/platform.h"

namespace ds {
namespace {

// The rows of every group among the rows on show, in their order.
std::unordered_map<std::int64_t, std::vector<long>> groups_of(const grid& g) {
    std::unordered_map<std::int64_t, std::vector<long>> out;
    const long n = g.rowcount();
    for (long r = 1; r <= n; ++r) {
        const auto group = g.getitemint(r, icol_filegroup);
        if (group && *group > 0) out[*group].push_back(r);
    }
    return out;
}

// The folder text without its trailing separators ("/" and "C:\" stay).
std::u16string folder_text(std::u16string_view f) {
    return std::u16string(without_trailing_seps(f));
}

// The file lies in the folder or below it, by the texts.
bool text_under(std::u16string_view path, const std::u16string& folder) {
    if (folder.empty()) return false;
    for (const std::u16string_view up : folders_up(path_parent(path)))
        if (up == folder) return true;
    return false;
}

// True when row a comes before row b by the order (ties: the earlier row).
bool better(const grid& g, keep_order order, long a, long b) {
    switch (order) {
        case keep_order::oldest:
        case keep_order::newest: {
            const auto ta = g.getitemdatetime(a, icol_createdate);
            const auto tb = g.getitemdatetime(b, icol_createdate);
            if (!ta || !tb) return ta.has_value() && !tb;
            return order == keep_order::oldest ? *ta < *tb : *tb < *ta;
        }
        case keep_order::shortest_path:
            return g.itemview(a, icol_filepath).size() < g.itemview(b, icol_filepath).size();
        case keep_order::longest_path:
            return g.itemview(a, icol_filepath).size() > g.itemview(b, icol_filepath).size();
        case keep_order::first:
            break;
    }
    return false;
}

void make_kept(grid& g, const std::vector<long>& rows, long kept) {
    for (const long r : rows) {
        const std::int64_t mark = r == kept ? 0 : 1;
        if (g.getitemint(r, icol_dupsweeper) != mark)
            (void)g.setitem(r, icol_dupsweeper, cell_value{mark});
    }
}

}  // namespace

folder_list::folder_list(const std::vector<std::u16string>& folders) {
    for (const std::u16string& f : folders) {
        place p{folder_text(f), {}};
        if (const auto real = plat::real_path(p.text.c_str())) p.resolved = folder_text(*real);
        places_.push_back(std::move(p));
    }
}

const std::optional<std::u16string>& folder_list::resolved_of(const std::u16string& path) const {
    const path_parts parts = split_path(path);
    const auto [it, added] = folders_.try_emplace(std::u16string(parts.folder));
    if (added && !parts.folder.empty())
        it->second = plat::real_path(it->first.c_str());  // the folder resolved
    last_.reset();
    if (it->second) last_ = join_path(*it->second, parts.name);
    return last_;
}

bool folder_list::holds(std::size_t i, const grid& g, long row) const {
    const place& p = places_[i];
    const std::u16string own = g.itemview(row, icol_filepath).str();
    if (text_under(own, p.text)) return true;
    if (p.resolved.empty()) return false;
    const auto& resolved = resolved_of(own);
    return resolved && text_under(*resolved, p.resolved);
}

bool folder_list::any_holds(const grid& g, long row) const {
    for (std::size_t i = 0; i < places_.size(); ++i)
        if (holds(i, g, row)) return true;
    return false;
}

long apply_keep_rule(grid& dw_2, const keep_rule& rule) {
    const folder_list places(rule.under);
    long changed = 0;
    for (const auto& [group, rows] : groups_of(dw_2)) {
        (void)group;
        long current = 0;
        for (const long r : rows)
            if (dw_2.getitemint(r, icol_dupsweeper) == 0) current = r;
        if (current == 0) current = rows.front();
        // The rows that may be kept: those under the first folder that has any.
        std::vector<long> candidates;
        for (std::size_t i = 0; i < places.size() && candidates.empty(); ++i)
            for (const long r : rows)
                if (places.holds(i, dw_2, r)) candidates.push_back(r);
        if (candidates.empty()) candidates = rows;
        // "first" keeps the check's choice where it is a candidate.
        long best = 0;
        for (const long r : candidates)
            if (r == current) best = r;
        if (best == 0 || rule.order != keep_order::first) {
            best = candidates.front();
            for (const long r : candidates)
                if (better(dw_2, rule.order, r, best)) best = r;
        }
        if (best != current) ++changed;
        make_kept(dw_2, rows, best);
    }
    return changed;
}

}  // namespace ds
