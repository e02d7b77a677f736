// Which file of a duplicate group is kept: the check keeps the first in its
// order; a rule or the user's choice of a row makes another the kept file (mark
// 0) and its former kept file a copy (mark 1). One kept file per group, the
// group numbers as they were. The proof before every action compares against
// whichever row is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grid/grid.h"

namespace ds {

enum class keep_order { first, oldest, newest, shortest_path, longest_path };

// The orders as the command line names them (--keep WORD), with what each keeps:
// the one table its parser, usage text, man page and completion are made from.
struct keep_order_entry {
    std::string_view word;
    keep_order order;
    std::string_view help;
};
inline constexpr keep_order_entry keep_orders[] = {
    {"first", keep_order::first, "the check's choice: the earliest creation time; the default"},
    {"oldest", keep_order::oldest, "the earliest listed creation time"},
    {"newest", keep_order::newest, "the latest listed creation time"},
    {"shortest-path", keep_order::shortest_path, "the shortest path"},
    {"longest-path", keep_order::longest_path, "the longest path"},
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

// Makes row `row` (on show) the kept file of its group: false, and nothing
// changed, for a row in no group or one that is kept already.
bool set_kept_row(grid& dw_2, long row);

}  // namespace ds
