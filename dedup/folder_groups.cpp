// Duplicate folders from the check's groups: every folder of the scanned trees
// gets a signature of its tree from the bottom up (its files' contents, with
// their relative names or without), and folders of one signature, file count
// and size are one group.
#include "dedup/folder_groups.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "app/globals.h"
#include "fs/path_rules.h"

namespace ds {
namespace {

struct sig128 {
    std::uint64_t lo = 0, hi = 0;
    friend bool operator==(const sig128&, const sig128&) = default;
    friend auto operator<=>(const sig128&, const sig128&) = default;
};

sig128 hash128(const void* bytes, std::size_t n) {
    const XXH128_hash_t h = XXH3_128bits(bytes, n);
    return {h.low64, h.high64};
}

std::uint64_t hash64(std::u16string_view s) {
    return XXH3_64bits(s.data(), s.size() * sizeof(char16_t));
}

// What a file is, as far as folders go: its duplicate group, "empty", or itself.
std::uint64_t content_key(const grid& g, long row) {
    const std::int64_t group = g.getitemint(row, icol_filegroup).value_or(0);
    if (group > 0) return static_cast<std::uint64_t>(group);
    if (g.getitemint(row, icol_filesizebyte).value_or(-1) == 0) return 0;
    return (std::uint64_t{1} << 62) + static_cast<std::uint64_t>(row);
}

// One entry of a folder: a file or a subfolder, by the hash of its name.
struct entry {
    std::uint64_t name = 0;
    sig128 sig;
    friend auto operator<=>(const entry&, const entry&) = default;
};

struct folder_node {
    std::int32_t parent = -1;
    std::int32_t depth = 0;
    std::u16string path;
    std::size_t name_at = 0;  // where its own name starts in path
    long files = 0;
    std::uint64_t bytes = 0;
    long kept = 0;  // kept files of duplicate groups below it
    std::vector<entry> entries;
    sig128 sum;  // content: the sum of its files' signatures
    sig128 sig;
};

// The folder text of a path (no trailing separator; "/" for a file in the root).
std::u16string_view folder_of(std::u16string_view path) {
    std::size_t cut = path.size();
    while (cut > 0 && !is_path_sep(path[cut - 1])) --cut;
    if (cut == 0) return {};
    const std::size_t end = cut - 1;
    return path.substr(0, end == 0 || (end == 2 && path[1] == u':') ? end + 1 : end);
}

std::u16string_view trimmed(std::u16string_view f) {
    while (f.size() > 1 && is_path_sep(f.back()) && !(f.size() == 3 && f[1] == u':'))
        f.remove_suffix(1);
    return f;
}

bool at_or_below(std::u16string_view path, std::u16string_view folder) {
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || is_path_sep(folder.back()) ||
           is_path_sep(path[folder.size()]);
}

// Every folder of the scanned trees that holds a listed file, its files summed up.
class folder_tree {
  public:
    folder_tree(std::span<const std::u16string> scan_folders) {
        for (const auto& f : scan_folders)
            if (!f.empty()) roots_.emplace_back(trimmed(f));
        // The outermost scan folder of a file is its tree's root.
        std::sort(roots_.begin(), roots_.end(),
                  [](const auto& a, const auto& b) { return a.size() < b.size(); });
    }

    void add(const grid& g, long row, folder_rule rule) {
        const std::u16string path = g.itemview(row, icol_filepath).str();
        const auto root = std::find_if(roots_.begin(), roots_.end(), [&](const std::u16string& r) {
            return path.size() > r.size() && at_or_below(path, r);
        });
        if (root == roots_.end()) return;  // a FILE given, or outside every tree
        const std::u16string_view folder = folder_of(path);
        if (folder.size() < root->size()) return;
        const std::int32_t n = node_of(folder, *root);
        folder_node& f = nodes_[static_cast<std::size_t>(n)];
        ++f.files;
        f.bytes += static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, g.getitemint(row, icol_filesizebyte).value_or(0)));
        if (g.getitemint(row, icol_dupsweeper).value_or(1) == 0 &&
            g.getitemint(row, icol_filegroup).value_or(0) > 0)
            ++f.kept;
        const std::uint64_t key = content_key(g, row);
        const sig128 s = hash128(&key, sizeof key);
        if (rule == folder_rule::names)
            f.entries.push_back({hash64(path.substr(folder.size())), s});
        else
            add_to(f.sum, s);
    }

    // The signatures from the deepest folders up.
    void settle(folder_rule rule) {
        std::vector<std::int32_t> order(nodes_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
            return nodes_[static_cast<std::size_t>(a)].depth >
                   nodes_[static_cast<std::size_t>(b)].depth;
        });
        for (const std::int32_t i : order) {
            folder_node& f = nodes_[static_cast<std::size_t>(i)];
            if (rule == folder_rule::names) {
                std::sort(f.entries.begin(), f.entries.end());
                f.sig = hash128(f.entries.data(), f.entries.size() * sizeof(entry));
                f.entries.clear();
                f.entries.shrink_to_fit();
            } else {
                const std::uint64_t mixed[3] = {f.sum.lo, f.sum.hi,
                                                static_cast<std::uint64_t>(f.files)};
                f.sig = hash128(mixed, sizeof mixed);
            }
            if (f.parent < 0) continue;
            folder_node& p = nodes_[static_cast<std::size_t>(f.parent)];
            p.files += f.files;
            p.bytes += f.bytes;
            p.kept += f.kept;
            if (rule == folder_rule::names)
                p.entries.push_back({hash64(std::u16string_view(f.path).substr(f.name_at)), f.sig});
            else
                add_to(p.sum, f.sum);
        }
    }

    [[nodiscard]] const std::vector<folder_node>& nodes() const { return nodes_; }

    // Whether folder i lies inside a folder that `marked` holds.
    template <class Marked>
    [[nodiscard]] bool inside(std::int32_t i, const Marked& marked) const {
        for (std::int32_t p = nodes_[static_cast<std::size_t>(i)].parent; p >= 0;
             p = nodes_[static_cast<std::size_t>(p)].parent)
            if (marked(p)) return true;
        return false;
    }

  private:
    static void add_to(sig128& sum, const sig128& s) {
        const std::uint64_t lo = sum.lo + s.lo;
        sum.hi += s.hi + (lo < sum.lo ? 1 : 0);
        sum.lo = lo;
    }

    std::int32_t node_of(std::u16string_view folder, std::u16string_view root) {
        if (const auto it = index_.find(std::u16string(folder)); it != index_.end())
            return it->second;
        std::int32_t parent = -1, depth = 0;
        std::size_t name_at = 0;
        if (folder.size() > root.size()) {
            const std::u16string_view up = folder_of(folder);
            parent = node_of(up, root);
            depth = nodes_[static_cast<std::size_t>(parent)].depth + 1;
            name_at = up.size() + (is_path_sep(up.back()) ? 0 : 1);
        }
        folder_node f;
        f.parent = parent;
        f.depth = depth;
        f.path.assign(folder);
        f.name_at = name_at;
        nodes_.push_back(std::move(f));
        const auto n = static_cast<std::int32_t>(nodes_.size() - 1);
        index_.emplace(std::u16string(folder), n);
        return n;
    }

    std::vector<std::u16string> roots_;
    std::vector<folder_node> nodes_;
    std::unordered_map<std::u16string, std::int32_t> index_;
};

using candidates = std::vector<std::vector<std::int32_t>>;

// Folders of one signature, file count and size: largest first; of equal size
// the outer folders first, so that a folder and the one folder inside it are
// reported as the outer one.
candidates candidate_groups(const std::vector<folder_node>& nodes) {
    std::map<std::tuple<sig128, long, std::uint64_t>, std::vector<std::int32_t>> by_tree;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].files > 0)
            by_tree[{nodes[i].sig, nodes[i].files, nodes[i].bytes}].push_back(
                static_cast<std::int32_t>(i));
    candidates out;
    for (auto& [key, members] : by_tree)
        if (members.size() >= 2) out.push_back(std::move(members));
    const auto node = [&](std::int32_t i) -> const folder_node& {
        return nodes[static_cast<std::size_t>(i)];
    };
    const auto depth_of = [&](const std::vector<std::int32_t>& m) {
        std::int32_t d = INT32_MAX;
        for (const auto i : m) d = std::min(d, node(i).depth);
        return d;
    };
    std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
        const folder_node& x = node(a.front());
        const folder_node& y = node(b.front());
        if (x.bytes != y.bytes) return x.bytes > y.bytes;
        if (x.files != y.files) return x.files > y.files;
        if (depth_of(a) != depth_of(b)) return depth_of(a) < depth_of(b);
        return a.front() < b.front();
    });
    return out;
}

// The groups to report, each folder once: folders inside a reported one are not
// reported again, but one of them inside a kept folder is still the original of
// a copy found elsewhere.
std::vector<folder_group> reported_groups(const folder_tree& tree, const candidates& all) {
    const auto& nodes = tree.nodes();
    std::vector<char> reported(nodes.size(), 0), kept_folders(nodes.size(), 0);
    const auto in = [](const std::vector<char>& v) {
        return [&v](std::int32_t p) { return v[static_cast<std::size_t>(p)] != 0; };
    };
    const auto add = [&](std::int32_t i, folder_group& g) {
        const folder_node& f = nodes[static_cast<std::size_t>(i)];
        g.folders.push_back({f.path, f.files, f.bytes});
    };
    std::vector<folder_group> out;
    for (const auto& members : all) {
        // Members come in the order of the folders' numbers.
        const auto member = [&](std::int32_t p) {
            return std::binary_search(members.begin(), members.end(), p);
        };
        std::vector<std::int32_t> fresh;
        std::int32_t original = -1;
        for (const auto i : members) {
            if (tree.inside(i, member)) continue;
            if (!tree.inside(i, in(reported)))
                fresh.push_back(i);
            else if (original < 0 && tree.inside(i, in(kept_folders)))
                original = i;
        }
        folder_group g;
        if (original >= 0 && !fresh.empty()) {
            add(original, g);
        } else if (fresh.size() >= 2) {
            // The kept folder: the one that holds most kept files, the first listed of those.
            std::stable_sort(fresh.begin(), fresh.end(), [&](std::int32_t a, std::int32_t b) {
                return nodes[static_cast<std::size_t>(a)].kept >
                       nodes[static_cast<std::size_t>(b)].kept;
            });
            kept_folders[static_cast<std::size_t>(fresh.front())] = 1;
        } else {
            continue;
        }
        for (const auto i : fresh) {
            reported[static_cast<std::size_t>(i)] = 1;
            add(i, g);
        }
        out.push_back(std::move(g));
    }
    return out;
}

}  // namespace

std::vector<folder_group> find_folder_groups(const grid& dw_2,
                                             std::span<const std::u16string> scan_folders,
                                             folder_rule rule) {
    folder_tree tree(scan_folders);
    for (long r = 1; r <= dw_2.rowcount(); ++r) tree.add(dw_2, r, rule);
    tree.settle(rule);
    return reported_groups(tree, candidate_groups(tree.nodes()));
}

namespace {

// A row below a reported folder: its group, whether the folder is the kept one,
// and its path below the folder (names) or nothing (content).
struct place {
    long row;
    std::size_t group;
    bool kept;
    std::u16string below;
};

// Every reported folder above each row (a kept folder may lie inside another
// kept folder, and be kept in two groups).
std::vector<place> placed_rows(const grid& dw_2, std::span<const folder_group> groups,
                               folder_rule rule) {
    std::unordered_map<std::u16string, std::vector<std::pair<std::size_t, bool>>> role;
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t k = 0; k < groups[g].folders.size(); ++k)
            role[groups[g].folders[k].path].emplace_back(g, k == 0);
    std::vector<place> placed;
    std::u16string path;
    for (long r = 1; r <= dw_2.rowcount(); ++r) {
        dw_2.itemview(r, icol_filepath).assign_to(path);
        for (std::u16string_view f = folder_of(path); !f.empty(); f = folder_of(f)) {
            if (const auto it = role.find(std::u16string(f)); it != role.end())
                for (const auto& [group, kept] : it->second)
                    placed.push_back(
                        {r, group, kept, rule == folder_rule::names ? path.substr(f.size()) : u""});
            if (f.size() <= 1 || (f.size() == 3 && f[1] == u':')) break;
        }
    }
    return placed;
}

}  // namespace

long mark_folder_copies(grid& dw_2, std::span<const folder_group> groups, folder_rule rule) {
    const std::vector<place> placed = placed_rows(dw_2, groups, rule);
    // The counterpart in the kept folder of each name (names) or content.
    std::map<std::tuple<std::size_t, std::u16string, std::uint64_t>, long> counterpart;
    const auto key_of = [&](const place& p) {
        return std::make_tuple(p.group, p.below,
                               rule == folder_rule::content ? content_key(dw_2, p.row) : 0);
    };
    for (const place& p : placed)
        if (p.kept) counterpart.emplace(key_of(p), p.row);
    std::map<long, std::int64_t> group_of_kept;         // kept row -> its new group
    std::vector<std::pair<long, std::int64_t>> copies;  // copy row -> its group
    for (const place& p : placed) {
        if (p.kept) continue;
        const auto it = counterpart.find(key_of(p));
        if (it == counterpart.end()) continue;
        const auto g =
            group_of_kept.emplace(it->second, static_cast<std::int64_t>(group_of_kept.size()) + 1);
        copies.emplace_back(p.row, g.first->second);
    }
    for (long r = 1; r <= dw_2.rowcount(); ++r) {
        (void)dw_2.setitem(r, icol_filegroup, cell_value{std::int64_t{0}});
        (void)dw_2.setitem(r, icol_dupsweeper, cell_value{std::int64_t{0}});
    }
    for (const auto& [row, g] : group_of_kept)
        (void)dw_2.setitem(row, icol_filegroup, cell_value{g});
    for (const auto& [row, g] : copies) {
        (void)dw_2.setitem(row, icol_filegroup, cell_value{g});
        (void)dw_2.setitem(row, icol_dupsweeper, cell_value{std::int64_t{1}});
    }
    return static_cast<long>(copies.size());
}

}  // namespace ds
