/*
 * Turns the sort and filter texts into column numbers, directions, operators and values. Both
 * parsers move one cursor over the text from left to right and look columns up in the caller's
 * list, so a result holds only for that list. Blank text gives an empty result, while nullopt
 * means the text was refused; there is no partial result.
 */
#include "grid/query.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

namespace ds::query {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident(char c) { return is_ident_start(c) || is_digit(c); }

// Folds only ASCII letters, so other bytes must match exactly. Passing both ends to std::equal
// makes texts of different length unequal.
bool iequal(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        return x == y;
    });
}

struct cursor {
    std::string_view s;
    std::size_t i = 0;

    void skip() {
        while (i < s.size() && is_space(s[i])) ++i;
    }
    bool at_end() {
        skip();
        return i >= s.size();
    }
    bool eat(char c) {
        skip();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Skips blanks first and gives an empty view when no name starts here. A column whose name
    // holds a space or a sign can therefore be reached only as "#n".
    std::string_view ident() {
        skip();
        const std::size_t b = i;
        if (i < s.size() && is_ident_start(s[i]))
            while (i < s.size() && is_ident(s[i])) ++i;
        return s.substr(b, i - b);
    }
    // A whole number with an optional sign that does not run straight into a
    // name ("5abc"); false leaves the cursor where it was.
    bool number(std::int64_t* out) {
        skip();
        const std::size_t b = i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        if (i >= s.size() || !is_digit(s[i])) {
            i = b;
            return false;
        }
        while (i < s.size() && is_digit(s[i])) ++i;
        std::string_view t = s.substr(b, i - b);
        // std::from_chars takes a leading '-' but not a '+'. At least one digit follows the sign,
        // so t is not empty here.
        if (t[0] == '+') t.remove_prefix(1);
        const auto r = std::from_chars(t.data(), t.data() + t.size(), *out);
        // A value beyond 64 bits fails through r.ec. For "5abc", *out already holds 5 when this
        // returns false, so callers may use it only after true.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() ||
            (i < s.size() && is_ident(s[i]))) {
            i = b;
            return false;
        }
        return true;
    }
    // "#n" or a column name; 0 when neither names a column.
    int column(const std::vector<column_def>& columns) {
        if (eat('#')) {
            const std::size_t b = i;
            while (i < s.size() && is_digit(s[i])) ++i;
            // At most six digits, so n fits an int. The cursor stays past the '#' on failure,
            // which is why callers stop at 0 instead of trying another reading.
            if (i == b || i - b > 6) return 0;
            int n = 0;
            std::from_chars(s.data() + b, s.data() + i, n);
            return n >= 1 && n <= static_cast<int>(columns.size()) ? n : 0;
        }
        const std::string_view id = ident();
        return id.empty() ? 0 : find_column(columns, id);
    }
};

}  // namespace

// With names that differ only in letter case, the first column wins.
int find_column(const std::vector<column_def>& columns, std::string_view name) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (iequal(columns[i].name, name)) return static_cast<int>(i) + 1;
    return 0;
}

std::optional<std::vector<sort_key>> parse_sort(std::string_view text,
                                                const std::vector<column_def>& columns) {
    std::vector<sort_key> keys;
    cursor c{text};
    // Checked only before the first key: after a comma another key must follow, so "#1," is
    // refused.
    if (c.at_end()) return keys;
    for (;;) {
        const int col = c.column(columns);
        if (col == 0) return std::nullopt;
        const std::size_t save = c.i;
        const std::string_view dir = c.ident();
        if (dir.empty())
            c.i = save;  // no direction: ascending
        else if (!iequal(dir, "A") && !iequal(dir, "D"))
            return std::nullopt;
        int per_group = 0;
        if (c.eat('@')) {
            per_group = c.column(columns);
            if (per_group == 0) return std::nullopt;
            const coltype t = columns[static_cast<std::size_t>(per_group - 1)].type;
            if (t != coltype::i32 && t != coltype::i64) return std::nullopt;
        }
        // An empty dir is not "D" and so sorts ascending. "#7 D @#9" ends here as {7, false, 9}.
        keys.push_back({col, !iequal(dir, "D"), per_group});
        if (c.at_end()) return keys;
        if (!c.eat(',')) return std::nullopt;
    }
}

std::optional<filter> parse_filter(std::string_view text, const std::vector<column_def>& columns) {
    cursor c{text};
    filter f;
    if (c.at_end()) return f;
    f.column = c.column(columns);
    if (f.column == 0) return std::nullopt;
    const coltype t = columns[static_cast<std::size_t>(f.column - 1)].type;
    if (t == coltype::str || t == coltype::datetime) return std::nullopt;
    // The operators are compared with the raw text, not through eat(), so blanks must be gone
    // first.
    c.skip();
    // Two-character operators first, so "<=" is not read as "<".
    static constexpr std::pair<std::string_view, cmp_op> ops[] = {
        {"<>", cmp_op::ne}, {"!=", cmp_op::ne}, {"<=", cmp_op::le}, {">=", cmp_op::ge},
        {"<", cmp_op::lt},  {">", cmp_op::gt},  {"=", cmp_op::eq}};
    const std::string_view rest = c.s.substr(c.i);
    const auto found = std::find_if(std::begin(ops), std::end(ops),
                                    [&](const auto& o) { return rest.starts_with(o.first); });
    if (found == std::end(ops)) return std::nullopt;
    f.op = found->second;
    c.i += found->first.size();
    // Requiring the end after the number refuses "#2 > 5 6" and also "#2 > 1.5", where the number
    // stops at the point.
    if (!c.number(&f.value) || !c.at_end()) return std::nullopt;
    return f;
}

}  // namespace ds::query
