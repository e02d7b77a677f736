// Which file of a duplicate group is kept: the check keeps the first in its
// order; a rule or the user's choice of a row makes another the kept file (mark
// 0) and its former kept file a copy (mark 1). One kept file per group, the
// group numbers as they were. The proof before every action compares against
// whichever row is kept.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "grid/grid.h"

namespace ds {

enum class keep_order { first, oldest, newest, shortest_path, longest_path };

struct keep_rule {
    keep_order order = keep_order::first;
    // Folders in priority order: a group keeps a file at or below the first of
    // them that holds one of its files (by the text as listed, or the folder
    // resolved); the order chooses among those. None there: the order alone.
    std::vector<std::u16string> under;
};

// Applies the rule to every duplicate group among the rows on show; returns the
// groups whose kept file changed.
long apply_keep_rule(grid& dw_2, const keep_rule& rule);

// Makes row `row` (on show) the kept file of its group: false, and nothing
// changed, for a row in no group or one that is kept already.
bool set_kept_row(grid& dw_2, long row);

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
    // Resolved file paths by the folder part of a listed path (nullopt: it
    // cannot be resolved).
    mutable std::unordered_map<std::u16string, std::optional<std::u16string>> folders_;
    mutable std::optional<std::u16string> last_;
};

}  // namespace ds
