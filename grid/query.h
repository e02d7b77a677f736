// The two texts that choose the rows on show and their order: sort keys such as
// "#6 A, #7 A, #5 A, #9 A" and a filter such as "filegroup > 0". Internal to
// the grid.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "grid/column_def.h"

namespace ds::query {

struct sort_key {
    int column;  // from 1
    bool ascending;
    // 0, or an integer column whose values above 0 make groups of rows: each row
    // of a group then sorts by the group's least value of `column` (ascending)
    // or its greatest (descending), so that a group stays together; rows of no
    // group sort by their own value.
    int per_group = 0;
};

// Keys separated by commas, each a column ("#n" or its name, in any letter case)
// and "A" (ascending, also when left out) or "D", and optionally "@" and the
// integer column of a key by group ("#7 D @#9"); "" is no key. nullopt for a
// malformed text or an unknown column.
std::optional<std::vector<sort_key>> parse_sort(std::string_view text,
                                                const std::vector<column_def>& columns);

enum class cmp_op { eq, ne, lt, le, gt, ge };

// "" keeps every row; otherwise one comparison of an integer or real column
// ("#n" or its name) with a whole number: =, <> or !=, <, <=, >, >=.
struct filter {
    int column = 0;  // 0: every row
    cmp_op op = cmp_op::eq;
    std::int64_t value = 0;

    [[nodiscard]] bool keeps_every_row() const { return column == 0; }
    // Whether a cell of the column with value v is on show (a cell without value
    // never is).
    template <class T>
    [[nodiscard]] bool keeps(T v) const {
        const auto x = static_cast<T>(value);
        switch (op) {
            case cmp_op::eq:
                return v == x;
            case cmp_op::ne:
                return v != x;
            case cmp_op::lt:
                return v < x;
            case cmp_op::le:
                return v <= x;
            case cmp_op::gt:
                return v > x;
            case cmp_op::ge:
                return v >= x;
        }
        return false;
    }
};

// nullopt for a malformed condition, an unknown column or one that is not a number.
std::optional<filter> parse_filter(std::string_view text, const std::vector<column_def>& columns);

// Column number (from 1) of a name in any letter case, 0 if unknown.
int find_column(const std::vector<column_def>& columns, std::string_view name);

}  // namespace ds::query
