// The window's choices of what stays, on the marks of the file list.
#include "dedup/marks.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "app/globals.h"
#include "app/scan_folders.h"

namespace ds {
namespace {

// A row without a group value counts as group 0. Where this returns true the value exists, so
// callers may dereference it.
bool in_group(const grid& g, long row) { return g.getitemint(row, icol_filegroup).value_or(0) > 0; }

// A missing mark differs from 1 and so reads as kept.
bool marked(const grid& g, long row) { return g.getitemint(row, icol_dupsweeper) == 1; }

// Writes only when the mark differs, and never resets `changed`, so one flag can gather the result
// over all members of a group.
void set_mark(grid& g, long row, bool copy, bool& changed) {
    const std::int64_t mark = copy ? 1 : 0;
    if (g.getitemint(row, icol_dupsweeper) == mark) return;
    (void)g.setitem(row, icol_dupsweeper, mark);
    changed = true;
}

// The rows of every group among the rows on show, in their order, by group.
std::map<std::int64_t, std::vector<long>> groups_of(const grid& g) {
    // The ordered map makes callers walk the groups by ascending number.
    std::map<std::int64_t, std::vector<long>> out;
    const long n = g.rowcount();
    for (long r = 1; r <= n; ++r)
        if (const std::int64_t group = g.getitemint(r, icol_filegroup).value_or(0); group > 0)
            out[group].push_back(r);
    return out;
}

}  // namespace

std::u16string refusal_text(mark_refusal why) {
    switch (why) {
        case mark_refusal::not_in_group:
            return u"该文件不在任何重复分组中, 没有可标记的重复文件。";
        case mark_refusal::last_kept:
            return u"这是该组唯一保留的文件, 不能标记为重复文件。\n"
                   u"要保留组中的另一个文件, 请在那一行选择\"设为保留文件\"。";
        case mark_refusal::reference:
            return u"该文件在参照文件夹中, 参照文件夹中的文件总是保留, 不能标记为重复文件。";
        case mark_refusal::none:
            break;
    }
    return {};
}

// Clearing a mark needs no further check, as a group may keep several files. Setting one is
// refused for a reference file first, then for the last kept file.
mark_refusal set_row_mark(grid& dw_2, long row, bool mark, const folder_list& reference) {
    if (row < 1 || row > dw_2.rowcount() || !in_group(dw_2, row)) return mark_refusal::not_in_group;
    if (marked(dw_2, row) == mark) return mark_refusal::none;
    bool changed = false;
    if (!mark) {
        set_mark(dw_2, row, false, changed);
        return mark_refusal::none;
    }
    if (reference.any_holds(dw_2, row)) return mark_refusal::reference;
    // Another file of the group must stay: the copy is proved against it.
    const std::int64_t group = *dw_2.getitemint(row, icol_filegroup);
    bool other_kept = false;
    // With rows 3 and 5 in a group and 5 marked, marking 3 finds no other kept row and is refused;
    // after 5 is unmarked it succeeds.
    for (long r = 1; r <= dw_2.rowcount() && !other_kept; ++r)
        other_kept = r != row && dw_2.getitemint(r, icol_filegroup) == group && !marked(dw_2, r);
    if (!other_kept) return mark_refusal::last_kept;
    set_mark(dw_2, row, true, changed);
    return mark_refusal::none;
}

// In each group with a chosen row, the chosen rows and those under reference folders are kept and
// the others become copies. Groups without a valid chosen row stay as they are, so no group is
// left without a kept file. Rows out of range or in no group are ignored.
long keep_rows(grid& dw_2, std::span<const long> rows, const folder_list& reference, bool dry_run) {
    std::unordered_map<std::int64_t, std::vector<long>> chosen;
    for (const long r : rows)
        if (r >= 1 && r <= dw_2.rowcount() && in_group(dw_2, r))
            chosen[*dw_2.getitemint(r, icol_filegroup)].push_back(r);
    if (chosen.empty()) return 0;
    long changed_groups = 0;
    for (const auto& [group, members] : groups_of(dw_2)) {
        const auto it = chosen.find(group);
        if (it == chosen.end()) continue;
        bool changed = false;
        for (const long r : members) {
            const bool keep =
                std::find(it->second.begin(), it->second.end(), r) != it->second.end() ||
                reference.any_holds(dw_2, r);
            // A dry run writes nothing: a mark equal to `keep` is one that would flip, either a
            // copy to be kept or a kept file to become a copy.
            if (dry_run)
                changed = changed || marked(dw_2, r) == keep;
            else
                set_mark(dw_2, r, !keep, changed);
        }
        if (changed) ++changed_groups;
    }
    return changed_groups;
}

// All members under a reference folder are kept, even several in one group. With
// others_become_copies false the other members retain their marks, so only reference files are
// touched.
long apply_reference_folders(grid& dw_2, const folder_list& reference, bool others_become_copies) {
    if (reference.empty()) return 0;
    long changed_groups = 0;
    for (const auto& [group, members] : groups_of(dw_2)) {
        (void)group;
        std::vector<bool> under(members.size());
        for (std::size_t i = 0; i < members.size(); ++i)
            under[i] = reference.any_holds(dw_2, members[i]);
        // Without this skip, a group with no reference file would have every member marked as a
        // copy.
        if (std::find(under.begin(), under.end(), true) == under.end()) continue;
        bool changed = false;
        for (std::size_t i = 0; i < members.size(); ++i)
            if (under[i] || others_become_copies) set_mark(dw_2, members[i], !under[i], changed);
        if (changed) ++changed_groups;
    }
    return changed_groups;
}

// Compares marks before and after both steps, so a change that the reference folders undo is not
// counted. If row 1 is kept, the rule picks row 2 and a reference folder holds only row 1, the
// marks end as they began and the group adds 0.
long choose_kept_by_rule(main_state& w, keep_order order, bool by_scan_folders) {
    grid& g = w.dw_2;
    // Rows count from 1, so the extra element lets a row number be the index; element 0 is unused.
    std::vector<std::int64_t> before(static_cast<std::size_t>(g.rowcount()) + 1);
    for (long r = 1; r <= g.rowcount(); ++r)
        before[static_cast<std::size_t>(r)] = g.getitemint(r, icol_dupsweeper).value_or(0);
    keep_rule rule;
    rule.order = order;
    // With `under` left empty, every member of a group is a candidate and the order alone decides.
    if (by_scan_folders) rule.under = scan_folder_paths(w);
    (void)apply_keep_rule(g, rule);
    (void)apply_reference_folders(g, reference_list(w));
    long changed = 0;
    for (const auto& [group, members] : groups_of(g)) {
        (void)group;
        changed += std::any_of(members.begin(), members.end(), [&](long r) {
            return g.getitemint(r, icol_dupsweeper).value_or(0) !=
                   before[static_cast<std::size_t>(r)];
        });
    }
    return changed;
}

// Each call resolves the folders anew, and the lookups cached for rows last only as long as the
// returned list, so callers build it once and pass it on.
folder_list reference_list(const main_state& w) { return folder_list(reference_folders(w)); }

}  // namespace ds
