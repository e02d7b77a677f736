// Which file of a duplicate group is kept: the check keeps the first in its
// order; a rule or the user's choice of a row makes another the kept file (mark
// 0) and its former kept file a copy (mark 1). One kept file per group, the
// group numbers as they were. The proof before every action compares against
// whichever row is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "grid/grid.h"

namespace ds {

enum class keep_order { first, oldest, newest, shortest_path, longest_path };

// The orders as the command line names them (--keep WORD), with what each keeps:
// the one table its parser, usage text, man page and completion are made from;
// and as the window's "按规则选择保留文件" names them (label and tip; an order
// without a label is not offered there).
struct keep_order_entry {
    std::string_view word;
    keep_order order;
    std::string_view help;
    std::u16string_view label = {};
    std::u16string_view tip = {};
};
inline constexpr keep_order_entry keep_orders[] = {
    {"first", keep_order::first, "the check's choice: the earliest creation time; the default"},
    {"oldest", keep_order::oldest, "the earliest listed creation time", u"最早",
     u"每组保留创建时间最早的文件"},
    {"newest", keep_order::newest, "the latest listed creation time", u"最新",
     u"每组保留创建时间最新的文件"},
    {"shortest-path", keep_order::shortest_path, "the shortest path", u"路径最短",
     u"每组保留路径最短的文件"},
    {"longest-path", keep_order::longest_path, "the longest path", u"路径最长",
     u"每组保留路径最长的文件"},
};
[[nodiscard]] inline std::optional<keep_order> keep_order_of(std::string_view word) {
    for (const keep_order_entry& e : keep_orders)
        if (e.word == word) return e.order;
    return std::nullopt;
}

struct keep_rule {
    keep_order order = keep_order::first;
    // Folders in priority order: a group keeps a file at or below the first of
    // them that holds one of its files (by the text as listed, or the folder
    // resolved); the order chooses among those. None there: the order alone.
    std::vector<std::u16string> under;
    bool operator==(const keep_rule&) const = default;
};

// Applies the rule to every duplicate group among the rows on show; returns the
// groups whose kept file changed.
long apply_keep_rule(grid& dw_2, const keep_rule& rule);

// Folders, each as written and as resolved, and whether the file of a row lies
// at or below one of them: by the path as listed, or by its folder resolved (a
// folder's name is a whole part: /data/photos is not below /data/p). The
// resolved folders of the rows are looked up once each.
class folder_list {
  public:
    explicit folder_list(const std::vector<std::u16string>& folders);
    [[nodiscard]] bool empty() const { return places_.empty(); }
    [[nodiscard]] std::size_t size() const { return places_.size(); }
    // Whether folder i holds the file of row `row` (on show).
    [[nodiscard]] bool holds(std::size_t i, const grid& g, long row) const;
    // Whether any of them does.
    [[nodiscard]] bool any_holds(const grid& g, long row) const;

  private:
    struct place {
        std::u16string text, resolved;
    };
    [[nodiscard]] const std::optional<std::u16string>& resolved_of(
        const std::u16string& path) const;
    std::vector<place> places_;
    // Each folder part of a listed path, resolved (nullopt: it cannot be).
    mutable std::unordered_map<std::u16string, std::optional<std::u16string>> folders_;
    mutable std::optional<std::u16string> last_;
};

}  // namespace ds
