// Rows that name one file, and what a run found: a file listed on several rows
// takes part once, on its first row; its other rows share its fate.
#include <algorithm>
#include <tuple>

#include "dedup/partition_parts.h"

namespace ds {

namespace {

// In a list of entries sorted so that candidates for one file stand together
// (same_group tells a group's end), the first earlier member each entry is one
// file with (one_file), into first (no_entry: none).
template <class SameGroup, class OneFile>
void link_same(const std::vector<std::uint32_t>& order, std::vector<std::uint32_t>& first,
               SameGroup same_group, OneFile one_file) {
    for (std::size_t a = 0; a < order.size();) {
        std::size_t b = a + 1;
        while (b < order.size() && same_group(order[a], order[b])) ++b;
        for (std::size_t i = a + 1; i < b; ++i) {
            const std::uint32_t k = order[i];
            if (first[k] != no_entry) continue;
            for (std::size_t j = a; j < i; ++j) {
                const std::uint32_t m = order[j];
                if (first[m] == no_entry && one_file(m, k)) {
                    first[k] = m;
                    break;
                }
            }
        }
        a = b;
    }
}

}  // namespace

run_partitioner::cls run_partitioner::remove_same_files() {
    // The entries opened, and whether any lies on a file system that numbers names.
    cls opened;
    opened.reserve(entries_.size());
    bool names_numbered = false;
    for (std::uint32_t k = 0; k < entries_.size(); ++k) {
        const entry& e = entries_[k];
        if (e.st == entry::state::untried || e.st == entry::state::unopened ||
            e.st == entry::state::empty)
            continue;
        opened.push_back(k);
        names_numbered = names_numbered || info(e).kind == plat::fs_kind::aliasing;
    }
    // Candidates for one file by their numbers (plat::same_file_by_numbers): one
    // inode number, or on one device of a file system that numbers names, one
    // size and both times. Sorted so that each stands beside its candidates.
    std::vector<std::uint32_t> first(entries_.size(), no_entry);
    const auto one_file = [&](std::uint32_t m, std::uint32_t k) {
        return plat::same_file_by_numbers(info(entries_[m]), info(entries_[k]));
    };
    cls order = opened;
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
        return std::tie(entries_[x].inode, x) < std::tie(entries_[y].inode, y);
    });
    link_same(
        order, first,
        [&](std::uint32_t x, std::uint32_t y) { return entries_[x].inode == entries_[y].inode; },
        one_file);
    if (names_numbered) {
        auto key = [&](std::uint32_t x) {
            const entry& e = entries_[x];
            return std::make_tuple(e.device, e.size, e.mtime_ns, ctime_of(e));
        };
        order = opened;
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            return key(x) < key(y) || (key(x) == key(y) && x < y);
        });
        link_same(
            order, first, [&](std::uint32_t x, std::uint32_t y) { return key(x) == key(y); },
            one_file);
    }
    return members_of(opened, first);
}

run_partitioner::cls run_partitioner::members_of(const cls& opened,
                                                 const std::vector<std::uint32_t>& first) {
    cls members;
    members.reserve(opened.size());
    for (const std::uint32_t k : opened) {
        entry& e = entries_[k];
        // A row linked to an earlier row that is itself another row of a member
        // names that member.
        std::uint32_t m = first[k];
        while (m != no_entry && first[m] != no_entry) m = first[m];
        if (m == no_entry) {
            // A row whose file was not read because an earlier row named it, yet
            // that row is no member: not compared.
            if (e.st == entry::state::named) e.st = entry::state::changed;
            members.push_back(k);
            continue;
        }
        close(e);
        if (e.st == entry::state::unreadable && entries_[m].st == entry::state::read)
            entries_[m].st = entry::state::unreadable;  // one file: it failed
        e.st = entry::state::alias;
        aliases_.emplace_back(k, m);
    }
    return members;
}

void run_partitioner::collect(const run_source& run, run_outcome& out) {
    std::sort(groups_.begin(), groups_.end());
    out.devices = devices_;
    std::size_t rows = 0;
    for (const cls& g : groups_) rows += g.size();
    out.rows.reserve(rows);
    out.files.reserve(rows);
    out.ends.reserve(groups_.size());
    out.sizes.reserve(groups_.size());
    for (const cls& g : groups_) {
        // Of equal bytes on two devices, one may be the other seen through an
        // overlay, a FUSE mirror or a network export: the later row is another row
        // of the earlier one's file. The first member of each device stands for
        // its device: the kind goes with the device, and a class has one size.
        const std::size_t from = out.rows.size();
        std::vector<std::uint32_t> devices;
        for (const std::uint32_t i : g) {
            const entry& e = entries_[i];
            const plat::file_info f = info(e);
            const bool alias = std::any_of(devices.begin(), devices.end(), [&](std::uint32_t d) {
                return plat::may_alias_across(info(entries_[d]), f);
            });
            if (alias) continue;
            out.rows.push_back(static_cast<std::uint32_t>(run.row(i)));
            out.files.push_back({e.inode, e.mtime_ns, e.device});
            if (!ctimes_.empty()) out.ctimes.push_back(ctime_of(e));
            if (std::none_of(devices.begin(), devices.end(),
                             [&](std::uint32_t d) { return entries_[d].device == e.device; }))
                devices.push_back(i);
        }
        if (out.rows.size() - from < 2) {
            out.rows.resize(from);
            out.files.resize(from);
            if (!out.ctimes.empty()) out.ctimes.resize(from);
            continue;
        }
        out.ends.push_back(static_cast<std::uint32_t>(out.rows.size()));
        out.sizes.push_back(entries_[g[0]].size);
    }
    // Every row of a file that could not be opened or read, in order.
    std::vector<std::pair<long, std::uint32_t>> bad;
    for (std::uint32_t k = 0; k < entries_.size(); ++k) {
        const entry& e = entries_[k];
        if (e.st == entry::state::unopened || e.st == entry::state::unreadable)
            bad.emplace_back(run.row(k), k);
    }
    for (const auto& [k, m] : aliases_)
        if (entries_[m].st == entry::state::unreadable) bad.emplace_back(run.row(k), k);
    std::sort(bad.begin(), bad.end());
    for (const auto& [row, k] : bad) {
        out.unreadable.push_back(row);
        if (entries_[k].st == entry::state::unopened)
            out.unreadable_files.emplace_back();
        else
            out.unreadable_files.emplace_back(info(entries_[k]));
    }
}

}  // namespace ds
