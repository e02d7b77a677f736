#include "grid/grid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace ds {
namespace {

// ---- String storage ----
// Strings live in fixed-size chunks of UTF-16 units; a cell holds one 64-bit
// reference (position << len_bits | length). Chunks never move, so views stay
// valid until the grid is reset. A rewritten cell appends a new copy.
constexpr unsigned chunk_bits = 20;
constexpr std::uint64_t chunk_units = std::uint64_t{1} << chunk_bits;
constexpr std::uint64_t chunk_mask = chunk_units - 1;
constexpr unsigned len_bits = 26;
constexpr std::uint64_t max_len = (std::uint64_t{1} << len_bits) - 1;
constexpr std::uint64_t max_pos = std::uint64_t{1} << (64 - len_bits);

class string_arena {
  public:
    // Returns false when the string is too long to be stored.
    bool add(std::u16string_view s, std::uint64_t* ref) {
        const std::uint64_t n = s.size();
        if (n == 0) {
            *ref = 0;
            return true;
        }
        if (n > max_len) return false;
        if (n > end_ - fill_) {
            // A string longer than a chunk takes several consecutive slots of one buffer.
            const std::uint64_t slots = (n + chunk_units - 1) / chunk_units;
            const std::uint64_t base = slots_.size() * chunk_units;
            if (base + slots * chunk_units > max_pos) return false;
            std::unique_ptr<char16_t[]> buf(new char16_t[slots * chunk_units]);
            for (std::uint64_t i = 0; i < slots; ++i) slots_.push_back(buf.get() + i * chunk_units);
            owners_.push_back(std::move(buf));
            fill_ = base;
            end_ = base + slots * chunk_units;
        }
        std::memcpy(slots_[fill_ >> chunk_bits] + (fill_ & chunk_mask), s.data(),
                    n * sizeof(char16_t));
        *ref = (fill_ << len_bits) | n;
        fill_ += n;
        return true;
    }
    [[nodiscard]] std::u16string_view view(std::uint64_t ref) const {
        const std::uint64_t n = ref & max_len;
        if (n == 0) return {};
        const std::uint64_t pos = ref >> len_bits;
        return {slots_[pos >> chunk_bits] + (pos & chunk_mask), static_cast<std::size_t>(n)};
    }
    void clear() {
        owners_.clear();
        slots_.clear();
        fill_ = end_ = 0;
    }

  private:
    std::vector<std::unique_ptr<char16_t[]>> owners_;
    std::vector<char16_t*> slots_;
    std::uint64_t fill_ = 0, end_ = 0;
};

// ---- Rows on show ----
// A list of physical row ids in blocks, so that deleting a row of a long list
// costs a block's worth of moves instead of the whole tail. Sequential access
// stays O(1) through the block hint.
class row_list {
  public:
    [[nodiscard]] std::size_t size() const { return n_; }
    [[nodiscard]] std::uint32_t at(std::size_t i) const {
        const std::size_t b = find_block(i);
        return blocks_[b][i - starts_[b]];
    }
    void push_back(std::uint32_t v) {
        if (blocks_.empty() || blocks_.back().size() >= block_size) {
            blocks_.emplace_back();
            blocks_.back().reserve(block_size);
            starts_.push_back(n_);
        }
        blocks_.back().push_back(v);
        ++n_;
    }
    void erase(std::size_t i) {
        const std::size_t b = find_block(i);
        auto& blk = blocks_[b];
        blk.erase(blk.begin() + static_cast<std::ptrdiff_t>(i - starts_[b]));
        for (std::size_t k = b + 1; k < starts_.size(); ++k) --starts_[k];
        --n_;
        if (blk.empty()) {
            blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
            starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(b));
            hint_ = 0;
        }
    }
    // Copies n ids from position i on. Leaves the hint alone, so that several
    // threads may read at once.
    void copy_out(std::size_t i, std::size_t n, std::uint32_t* out) const {
        while (n > 0) {
            const std::size_t b =
                static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) -
                                         starts_.begin()) -
                1;
            const std::size_t off = i - starts_[b];
            const std::size_t k = std::min(n, blocks_[b].size() - off);
            std::copy_n(blocks_[b].data() + off, k, out);
            out += k;
            i += k;
            n -= k;
        }
    }
    void clear() {
        blocks_.clear();
        starts_.clear();
        n_ = 0;
        hint_ = 0;
    }
    template <class F>
    void for_each(F&& f) const {
        for (const auto& blk : blocks_)
            for (std::uint32_t v : blk) f(v);
    }
    [[nodiscard]] bool consistent() const {
        std::size_t s = 0;
        if (starts_.size() != blocks_.size()) return false;
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            if (starts_[b] != s || blocks_[b].empty()) return false;
            s += blocks_[b].size();
        }
        return s == n_;
    }

  private:
    static constexpr std::size_t block_size = 2048;

    std::size_t find_block(std::size_t i) const {
        const std::size_t nb = blocks_.size();
        if (hint_ < nb && i >= starts_[hint_] && i - starts_[hint_] < blocks_[hint_].size())
            return hint_;
        if (hint_ + 1 < nb && i >= starts_[hint_ + 1] &&
            i - starts_[hint_ + 1] < blocks_[hint_ + 1].size())
            return ++hint_;
        auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
        hint_ = static_cast<std::size_t>(it - starts_.begin()) - 1;
        return hint_;
    }

    std::vector<std::vector<std::uint32_t>> blocks_;
    std::vector<std::size_t> starts_;
    std::size_t n_ = 0;
    mutable std::size_t hint_ = 0;
};

struct column {
    coltype type;
    std::vector<std::int32_t> i32;
    std::vector<std::int64_t> i64;  // i64 and datetime (milliseconds)
    std::vector<double> real;
    std::vector<std::uint64_t> str;  // arena references
    std::vector<std::uint8_t> null;
    // Initial value of a new row.
    bool init_null = true;
    std::int64_t init_int = 0;
    double init_real = 0;
    std::u16string init_str;
    std::uint64_t init_ref = 0;  // init_str in the arena, refreshed after reset
};

// ---- Text parsing helpers for sort keys and filters ----
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_ident(char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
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
    std::string_view ident() {
        skip();
        std::size_t b = i;
        if (i < s.size() && is_ident_start(s[i]))
            while (i < s.size() && is_ident(s[i])) ++i;
        return s.substr(b, i - b);
    }
    bool number(std::int64_t* out) {
        skip();
        std::size_t b = i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        if (i >= s.size() || !is_digit(s[i])) {
            i = b;
            return false;
        }
        while (i < s.size() && is_digit(s[i])) ++i;
        std::string_view t = s.substr(b, i - b);
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        auto r = std::from_chars(t.data(), t.data() + t.size(), *out);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
            i = b;
            return false;
        }
        // A number must not run straight into a name ("5abc").
        if (i < s.size() && is_ident(s[i])) {
            i = b;
            return false;
        }
        return true;
    }
};

struct sort_key {
    int column;  // from 1
    bool ascending;
};

enum class cmp_op { eq, ne, lt, le, gt, ge };

struct filter_node {
    enum kind_t { cmp, op_and, op_or } kind = cmp;
    int column = 0;
    cmp_op op = cmp_op::eq;
    std::int64_t value = 0;
    int left = -1, right = -1;
};

template <class T, class U>
bool compare(cmp_op op, T a, U b) {
    switch (op) {
        case cmp_op::eq:
            return a == b;
        case cmp_op::ne:
            return a != b;
        case cmp_op::lt:
            return a < b;
        case cmp_op::le:
            return a <= b;
        case cmp_op::gt:
            return a > b;
        case cmp_op::ge:
            return a >= b;
    }
    return false;
}

// Order-preserving unsigned form of a double (-0 and 0 equal).
std::uint64_t real_code(double d) {
    if (d == 0) d = 0;
    const auto b = std::bit_cast<std::uint64_t>(d);
    return (b >> 63) ? ~b : (b | (std::uint64_t{1} << 63));
}
std::uint64_t int_code(std::int64_t v) {
    return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}

// Appends `width` low bits of `code` to a big-endian multi-word number.
inline void push_bits(std::uint64_t* w, std::size_t nw, std::uint64_t code, unsigned width) {
    if (width == 0) return;
    if (width == 64) {
        for (std::size_t k = 0; k + 1 < nw; ++k) w[k] = w[k + 1];
        w[nw - 1] = code;
        return;
    }
    for (std::size_t k = 0; k + 1 < nw; ++k) w[k] = (w[k] << width) | (w[k + 1] >> (64 - width));
    w[nw - 1] = (w[nw - 1] << width) | code;
}

template <std::size_t W>
void sort_words(std::vector<std::uint64_t>& flat, std::size_t n) {
    using rec = std::array<std::uint64_t, W>;
    static_assert(sizeof(rec) == W * sizeof(std::uint64_t));
    auto* p = reinterpret_cast<rec*>(flat.data());
    std::sort(p, p + n);
}

// Calls sort_words<W> for the record width nw, when it is one of 1..sizeof...(I).
template <std::size_t... I>
bool sort_words_of_width(std::size_t nw, std::vector<std::uint64_t>& flat, std::size_t n,
                         std::index_sequence<I...>) {
    return ((nw == I + 1 ? (sort_words<I + 1>(flat, n), true) : false) || ...);
}

}  // namespace

struct grid::impl {
    std::vector<column_def> defs;
    std::vector<column> cols;
    string_arena arena;
    std::vector<std::uint8_t> alive, visible;
    std::uint32_t nphys = 0;
    std::size_t alive_count = 0;
    // Every row in the current order; may still hold deleted rows, which are skipped.
    std::vector<std::uint32_t> order;
    row_list shown;
    long cur = 0;
    std::string sort_text, filter_text;
    std::vector<sort_key> keys;
    std::vector<filter_node> filter_nodes;
    int filter_root = -1;
    bool redraw = true;
    grid_listener* listener = nullptr;

    bool row_ok(long row) const {
        return row >= 1 && static_cast<std::size_t>(row) <= shown.size();
    }
    bool col_ok(int c) const { return c >= 1 && c <= static_cast<int>(cols.size()); }
    std::uint32_t phys(long row) const { return shown.at(static_cast<std::size_t>(row - 1)); }

    void about(grid_listener::change c, long row) {
        if (listener) listener->about_to_change(c, row);
    }
    void done(grid_listener::change c, long row, int col) {
        if (listener) listener->changed(c, row, col);
    }

    // Writes one cell when the row and column exist and accept(column) agrees,
    // with the listener told before and after.
    template <class Accept, class Write>
    int write_cell(long row, int column, Accept&& accept, Write&& write) {
        if (!row_ok(row) || !col_ok(column)) return -1;
        auto& c = cols[static_cast<std::size_t>(column - 1)];
        if (!accept(c)) return -1;
        const std::uint32_t p = phys(row);
        about(grid_listener::change::cells, row);
        write(c, p);
        done(grid_listener::change::cells, row, column);
        return 1;
    }

    void refresh_initial_refs() {
        for (auto& c : cols)
            if (c.type == coltype::str && !c.init_null) (void)arena.add(c.init_str, &c.init_ref);
    }

    int find_column(std::string_view name) const {
        for (std::size_t i = 0; i < defs.size(); ++i)
            if (iequal(defs[i].name, name)) return static_cast<int>(i) + 1;
        return 0;
    }

    // "#n" or a column name; 0 when neither.
    int parse_column(cursor& cur_) const {
        if (cur_.eat('#')) {
            std::size_t b = cur_.i;
            while (cur_.i < cur_.s.size() && is_digit(cur_.s[cur_.i])) ++cur_.i;
            if (cur_.i == b || cur_.i - b > 6) return 0;
            int n = 0;
            std::from_chars(cur_.s.data() + b, cur_.s.data() + cur_.i, n);
            return col_ok(n) ? n : 0;
        }
        std::string_view id = cur_.ident();
        return id.empty() ? 0 : find_column(id);
    }

    // ---- filter ----
    int parse_or(cursor& c, std::vector<filter_node>& out) const {
        return parse_chain(c, out, "or", filter_node::op_or, &impl::parse_and);
    }
    int parse_and(cursor& c, std::vector<filter_node>& out) const {
        return parse_chain(c, out, "and", filter_node::op_and, &impl::parse_term);
    }
    // operand (word operand)*, left to right.
    template <typename Kind>
    int parse_chain(cursor& c, std::vector<filter_node>& out, std::string_view word, Kind kind,
                    int (impl::*operand)(cursor&, std::vector<filter_node>&) const) const {
        int l = (this->*operand)(c, out);
        if (l < 0) return -1;
        for (;;) {
            std::size_t save = c.i;
            if (!iequal(c.ident(), word)) {
                c.i = save;
                return l;
            }
            int r = (this->*operand)(c, out);
            if (r < 0) return -1;
            out.push_back({kind, 0, cmp_op::eq, 0, l, r});
            l = static_cast<int>(out.size()) - 1;
        }
    }
    int parse_term(cursor& c, std::vector<filter_node>& out) const {
        if (c.eat('(')) {
            int e = parse_or(c, out);
            if (e < 0 || !c.eat(')')) return -1;
            return e;
        }
        const std::size_t save = c.i;
        std::string_view w = c.ident();
        if (iequal(w, "and") || iequal(w, "or")) return -1;
        c.i = save;
        int col = parse_column(c);
        if (col == 0) return -1;
        coltype t = cols[static_cast<std::size_t>(col - 1)].type;
        if (t == coltype::str || t == coltype::datetime) return -1;
        c.skip();
        // Two-character operators first, so "<=" is not read as "<".
        static constexpr std::pair<std::string_view, cmp_op> ops[] = {
            {"<>", cmp_op::ne}, {"!=", cmp_op::ne}, {"<=", cmp_op::le}, {">=", cmp_op::ge},
            {"<", cmp_op::lt},  {">", cmp_op::gt},  {"=", cmp_op::eq}};
        const auto rest = c.s.substr(c.i);
        const auto found = std::find_if(std::begin(ops), std::end(ops),
                                        [&](const auto& o) { return rest.starts_with(o.first); });
        if (found == std::end(ops)) return -1;
        const cmp_op op = found->second;
        c.i += found->first.size();
        std::int64_t v = 0;
        if (!c.number(&v)) return -1;
        out.push_back({filter_node::cmp, col, op, v, -1, -1});
        return static_cast<int>(out.size()) - 1;
    }

    bool eval(int node, std::uint32_t p) const {
        const filter_node& n = filter_nodes[static_cast<std::size_t>(node)];
        switch (n.kind) {
            case filter_node::op_and:
                return eval(n.left, p) && eval(n.right, p);
            case filter_node::op_or:
                return eval(n.left, p) || eval(n.right, p);
            case filter_node::cmp:
                break;
        }
        const column& c = cols[static_cast<std::size_t>(n.column - 1)];
        if (c.null[p]) return false;
        switch (c.type) {
            case coltype::i32:
                return compare(n.op, std::int64_t{c.i32[p]}, n.value);
            case coltype::i64:
                return compare(n.op, c.i64[p], n.value);
            case coltype::real:
                return compare(n.op, c.real[p], static_cast<double>(n.value));
            default:
                return false;
        }
    }

    // Rebuilds the rows on show from the current order and visibility, keeping
    // the current row when it is still on show.
    void rebuild_shown(long old_cur_phys) {
        std::size_t w = 0;
        for (std::uint32_t p : order)
            if (alive[p]) order[w++] = p;
        order.resize(w);
        shown.clear();
        cur = 0;
        for (std::uint32_t p : order) {
            if (!visible[p]) continue;
            shown.push_back(p);
            if (static_cast<long>(p) == old_cur_phys) cur = static_cast<long>(shown.size());
        }
    }

    // Dense ranks (by UTF-16 code units) of a string column's values, per physical row.
    std::vector<std::uint32_t> string_ranks(const column& c, std::uint64_t* distinct) const {
        std::vector<std::uint32_t> rank(nphys, 0);
        // Few distinct values (extensions, notes): a hash of the values.
        constexpr std::size_t hash_limit = 1 << 16;
        {
            std::unordered_map<std::u16string_view, std::uint32_t> ids;
            ids.reserve(1024);
            std::vector<std::u16string_view> vals;
            bool ok = true;
            std::u16string_view last;
            std::uint32_t last_id = 0;
            bool have_last = false;
            for (std::uint32_t p = 0; p < nphys && ok; ++p) {
                if (!alive[p] || c.null[p]) continue;
                std::u16string_view v = arena.view(c.str[p]);
                if (have_last && v == last) {
                    rank[p] = last_id;
                    continue;
                }
                auto [it, added] = ids.try_emplace(v, static_cast<std::uint32_t>(vals.size()));
                if (added) {
                    vals.push_back(v);
                    if (vals.size() > hash_limit) ok = false;
                }
                rank[p] = last_id = it->second;
                last = v;
                have_last = true;
            }
            if (ok) {
                std::vector<std::uint32_t> idx(vals.size());
                for (std::uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
                std::sort(idx.begin(), idx.end(),
                          [&](std::uint32_t a, std::uint32_t b) { return vals[a] < vals[b]; });
                std::vector<std::uint32_t> to_rank(vals.size());
                for (std::uint32_t r = 0; r < idx.size(); ++r) to_rank[idx[r]] = r;
                for (std::uint32_t p = 0; p < nphys; ++p)
                    if (alive[p] && !c.null[p]) rank[p] = to_rank[rank[p]];
                *distinct = vals.size();
                return rank;
            }
        }
        // Many distinct values (paths, names): sort the rows by value.
        std::vector<std::uint32_t> idx;
        idx.reserve(alive_count);
        for (std::uint32_t p = 0; p < nphys; ++p)
            if (alive[p] && !c.null[p]) idx.push_back(p);
        std::sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
            return arena.view(c.str[a]) < arena.view(c.str[b]);
        });
        std::uint32_t r = 0;
        for (std::size_t i = 0; i < idx.size(); ++i) {
            if (i > 0 && arena.view(c.str[idx[i]]) != arena.view(c.str[idx[i - 1]])) ++r;
            rank[idx[i]] = r;
        }
        *distinct = idx.empty() ? 0 : std::uint64_t{r} + 1;
        return rank;
    }

    void do_sort() {
        // Each key becomes an unsigned code; codes and the physical row id are
        // packed into one fixed-width big-endian record, so ties fall back to
        // append order and a plain sort of the records is stable by construction.
        struct key_plan {
            const column* c = nullptr;
            bool asc = true;
            bool has_null = false;
            std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
            std::vector<std::uint32_t> ranks;  // string columns
            unsigned flag_bits = 0, value_bits = 0;
        };
        std::vector<key_plan> plans;
        for (const sort_key& k : keys) {
            key_plan kp;
            kp.c = &cols[static_cast<std::size_t>(k.column - 1)];
            kp.asc = k.ascending;
            const column& c = *kp.c;
            if (c.type == coltype::str) {
                std::uint64_t distinct = 0;
                kp.ranks = string_ranks(c, &distinct);
                if (distinct > 0) {
                    kp.lo = 0;
                    kp.hi = distinct - 1;
                }
            }
            for (std::uint32_t p = 0; p < nphys; ++p) {
                if (!alive[p]) continue;
                if (c.null[p]) {
                    kp.has_null = true;
                    continue;
                }
                if (c.type == coltype::str) continue;
                const std::uint64_t u = code_of(kp.c, nullptr, p);
                kp.lo = std::min(kp.lo, u);
                kp.hi = std::max(kp.hi, u);
            }
            const bool any_value = kp.lo <= kp.hi;
            const std::uint64_t range = any_value ? kp.hi - kp.lo : 0;
            if (!any_value) {
                kp.value_bits = 0;  // only no values: nothing to order
                kp.flag_bits = 0;
            } else if (kp.has_null && range == ~std::uint64_t{0}) {
                kp.flag_bits = 1;
                kp.value_bits = 64;
            } else {
                kp.value_bits =
                    static_cast<unsigned>(std::bit_width(range + (kp.has_null ? 1 : 0)));
            }
            plans.push_back(std::move(kp));
        }
        const unsigned id_bits = nphys > 1 ? static_cast<unsigned>(std::bit_width(nphys - 1u)) : 1;
        unsigned total = id_bits;
        for (auto& kp : plans) total += kp.flag_bits + kp.value_bits;
        const std::size_t nw = (total + 63) / 64;

        std::vector<std::uint64_t> flat(alive_count * nw, 0);
        std::size_t r = 0;
        for (std::uint32_t p = 0; p < nphys; ++p) {
            if (!alive[p]) continue;
            std::uint64_t* w = flat.data() + r * nw;
            for (auto& kp : plans) {
                if (kp.value_bits == 0 && kp.flag_bits == 0) continue;
                const bool isnull = kp.c->null[p] != 0;
                const std::uint64_t range = kp.hi - kp.lo;
                std::uint64_t v = 0;
                if (!isnull) {
                    const std::uint64_t u =
                        code_of(kp.c, kp.ranks.empty() ? nullptr : kp.ranks.data(), p) - kp.lo;
                    v = kp.asc ? u : range - u;
                }
                if (kp.flag_bits) {
                    push_bits(w, nw, isnull ? 0 : 1, 1);
                    push_bits(w, nw, v, 64);
                } else {
                    const std::uint64_t code = isnull ? 0 : v + (kp.has_null ? 1 : 0);
                    push_bits(w, nw, code, kp.value_bits);
                }
            }
            push_bits(w, nw, p, id_bits);
            ++r;
        }
        plans.clear();
        if (!sort_words_of_width(nw, flat, r, std::make_index_sequence<8>{})) {
            std::vector<std::uint32_t> idx(r);
            for (std::uint32_t i = 0; i < r; ++i) idx[i] = i;
            std::sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
                return std::lexicographical_compare(
                    flat.begin() + a * nw, flat.begin() + (a + 1) * nw, flat.begin() + b * nw,
                    flat.begin() + (b + 1) * nw);
            });
            std::vector<std::uint64_t> sorted(r * nw);
            for (std::size_t i = 0; i < r; ++i)
                std::copy_n(flat.begin() + idx[i] * nw, nw, sorted.begin() + i * nw);
            flat.swap(sorted);
        }
        const std::uint64_t id_mask =
            id_bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << id_bits) - 1;
        order.resize(r);
        for (std::size_t i = 0; i < r; ++i)
            order[i] = static_cast<std::uint32_t>(flat[i * nw + nw - 1] & id_mask);
    }

    static std::uint64_t code_of(const column* c, const std::uint32_t* ranks, std::uint32_t p) {
        switch (c->type) {
            case coltype::i32:
                return int_code(c->i32[p]);
            case coltype::i64:
            case coltype::datetime:
                return int_code(c->i64[p]);
            case coltype::real:
                return real_code(c->real[p]);
            case coltype::str:
                return ranks ? ranks[p] : 0;
        }
        return 0;
    }
};

grid::grid(std::vector<column_def> columns) : d_(std::make_unique<impl>()) {
    d_->defs = std::move(columns);
    for (const auto& def : d_->defs) {
        column c;
        c.type = def.type;
        if (const auto* i = std::get_if<std::int64_t>(&def.initial)) {
            c.init_null = false;
            c.init_int = *i;
            c.init_real = static_cast<double>(*i);
        } else if (const auto* r = std::get_if<double>(&def.initial)) {
            c.init_null = c.type != coltype::real;
            c.init_real = *r;
        } else if (const auto* s = std::get_if<std::u16string>(&def.initial)) {
            c.init_null = c.type != coltype::str;
            c.init_str = *s;
        } else if (const auto* t = std::get_if<datetime>(&def.initial)) {
            c.init_null = c.type != coltype::datetime;
            c.init_int = t->ms;
        }
        if (c.type == coltype::i32 && (c.init_int < std::numeric_limits<std::int32_t>::min() ||
                                       c.init_int > std::numeric_limits<std::int32_t>::max()))
            c.init_null = true;
        if (c.type == coltype::str && !c.init_null && c.init_str.size() > max_len)
            c.init_null = true;
        d_->cols.push_back(std::move(c));
    }
    d_->refresh_initial_refs();
}

grid::~grid() = default;
grid::grid(grid&&) noexcept = default;
grid& grid::operator=(grid&&) noexcept = default;

const std::vector<column_def>& grid::columns() const { return d_->defs; }
int grid::columncount() const { return static_cast<int>(d_->defs.size()); }
int grid::column_number(std::string_view name) const { return d_->find_column(name); }

long grid::insertrow(long before) {
    impl& d = *d_;
    if (before != 0) return -1;
    if (d.nphys == std::numeric_limits<std::uint32_t>::max()) return -1;
    const long row = static_cast<long>(d.shown.size()) + 1;
    d.about(grid_listener::change::insert_row, row);
    for (auto& c : d.cols) {
        c.null.push_back(c.init_null ? 1 : 0);
        switch (c.type) {
            case coltype::i32:
                c.i32.push_back(static_cast<std::int32_t>(c.init_int));
                break;
            case coltype::i64:
            case coltype::datetime:
                c.i64.push_back(c.init_int);
                break;
            case coltype::real:
                c.real.push_back(c.init_real);
                break;
            case coltype::str:
                c.str.push_back(c.init_null ? 0 : c.init_ref);
                break;
        }
    }
    const std::uint32_t p = d.nphys++;
    d.alive.push_back(1);
    d.visible.push_back(1);
    ++d.alive_count;
    d.order.push_back(p);
    d.shown.push_back(p);
    d.done(grid_listener::change::insert_row, row, 0);
    return row;
}

int grid::deleterow(long row) {
    impl& d = *d_;
    if (!d.row_ok(row)) return -1;
    d.about(grid_listener::change::delete_row, row);
    const std::uint32_t p = d.phys(row);
    d.shown.erase(static_cast<std::size_t>(row - 1));
    d.alive[p] = 0;
    --d.alive_count;
    const long n = static_cast<long>(d.shown.size());
    if (d.cur > row)
        --d.cur;
    else if (d.cur == row)
        d.cur = std::min(row, n);
    d.done(grid_listener::change::delete_row, row, 0);
    return 1;
}

int grid::reset() {
    impl& d = *d_;
    d.about(grid_listener::change::reset_all, 0);
    for (auto& c : d.cols) {
        c.i32 = {};
        c.i64 = {};
        c.real = {};
        c.str = {};
        c.null = {};
    }
    d.arena.clear();
    d.refresh_initial_refs();
    d.alive = {};
    d.visible = {};
    d.order = {};
    d.shown.clear();
    d.nphys = 0;
    d.alive_count = 0;
    d.cur = 0;
    d.done(grid_listener::change::reset_all, 0, 0);
    return 1;
}

long grid::rowcount() const { return static_cast<long>(d_->shown.size()); }
long grid::filteredcount() const { return static_cast<long>(d_->alive_count - d_->shown.size()); }
long grid::getrow() const { return d_->cur; }

int grid::setrow(long row) {
    if (row == 0) {
        d_->cur = 0;
        return 1;
    }
    if (!d_->row_ok(row)) return -1;
    d_->cur = row;
    return 1;
}

cell_value grid::getitem(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return {};
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    const std::uint32_t p = d.phys(row);
    if (c.null[p]) return {};
    switch (c.type) {
        case coltype::i32:
            return std::int64_t{c.i32[p]};
        case coltype::i64:
            return c.i64[p];
        case coltype::real:
            return c.real[p];
        case coltype::str:
            return std::u16string(d.arena.view(c.str[p]));
        case coltype::datetime:
            return datetime{c.i64[p]};
    }
    return {};
}

std::optional<std::u16string> grid::getitemstring(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    if (c.type != coltype::str) return std::nullopt;
    const std::uint32_t p = d.phys(row);
    if (c.null[p]) return std::nullopt;
    return std::u16string(d.arena.view(c.str[p]));
}

std::optional<double> grid::getitemnumber(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    const std::uint32_t p = d.phys(row);
    if (c.null[p]) return std::nullopt;
    switch (c.type) {
        case coltype::i32:
            return static_cast<double>(c.i32[p]);
        case coltype::i64:
            return static_cast<double>(c.i64[p]);
        case coltype::real:
            return c.real[p];
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> grid::getitemint(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    const std::uint32_t p = d.phys(row);
    if (c.null[p]) return std::nullopt;
    switch (c.type) {
        case coltype::i32:
            return std::int64_t{c.i32[p]};
        case coltype::i64:
            return c.i64[p];
        default:
            return std::nullopt;
    }
}

std::optional<datetime> grid::getitemdatetime(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    if (c.type != coltype::datetime) return std::nullopt;
    const std::uint32_t p = d.phys(row);
    if (c.null[p]) return std::nullopt;
    return datetime{c.i64[p]};
}

std::u16string_view grid::itemview(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return {};
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    if (c.type != coltype::str) return {};
    const std::uint32_t p = d.phys(row);
    if (c.null[p]) return {};
    return d.arena.view(c.str[p]);
}

bool grid::isnull(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return true;
    return d.cols[static_cast<std::size_t>(column - 1)].null[d.phys(row)] != 0;
}

int grid::setitem(long row, int column, const cell_value& value) {
    switch (value.index()) {
        case 0:
            return setnull(row, column);
        case 1:
            return setitem(row, column, std::get<std::int64_t>(value));
        case 2:
            return setitem(row, column, std::get<double>(value));
        case 3:
            return setitem(row, column, std::u16string_view(std::get<std::u16string>(value)));
        case 4:
            return setitem(row, column, std::get<datetime>(value));
    }
    return -1;
}

int grid::setitem(long row, int column, std::int64_t value) {
    return d_->write_cell(
        row, column,
        [&](const auto& c) {
            if (c.type == coltype::i32)
                return value >= std::numeric_limits<std::int32_t>::min() &&
                       value <= std::numeric_limits<std::int32_t>::max();
            return c.type == coltype::i64 || c.type == coltype::real;
        },
        [&](auto& c, std::uint32_t p) {
            switch (c.type) {
                case coltype::i32:
                    c.i32[p] = static_cast<std::int32_t>(value);
                    break;
                case coltype::i64:
                    c.i64[p] = value;
                    break;
                default:
                    c.real[p] = static_cast<double>(value);
                    break;
            }
            c.null[p] = 0;
        });
}

int grid::setitem(long row, int column, double value) {
    return d_->write_cell(
        row, column, [](const auto& c) { return c.type == coltype::real; },
        [&](auto& c, std::uint32_t p) {
            c.real[p] = value;
            c.null[p] = 0;
        });
}

int grid::setitem(long row, int column, std::u16string_view value) {
    std::uint64_t ref = 0;
    return d_->write_cell(
        row, column,
        // The text goes into the arena first: when that fails nothing changes.
        [&](const auto& c) { return c.type == coltype::str && d_->arena.add(value, &ref); },
        [&](auto& c, std::uint32_t p) {
            c.str[p] = ref;
            c.null[p] = 0;
        });
}

int grid::setitem(long row, int column, datetime value) {
    return d_->write_cell(
        row, column, [](const auto& c) { return c.type == coltype::datetime; },
        [&](auto& c, std::uint32_t p) {
            c.i64[p] = value.ms;
            c.null[p] = 0;
        });
}

int grid::setnull(long row, int column) {
    return d_->write_cell(
        row, column, [](const auto&) { return true; },
        [](auto& c, std::uint32_t p) { c.null[p] = 1; });
}

int grid::setsort(std::string_view text) {
    impl& d = *d_;
    std::vector<sort_key> keys;
    cursor c{text};
    if (!c.at_end()) {
        for (;;) {
            const int col = d.parse_column(c);
            if (col == 0) return -1;
            bool asc = true;
            const std::size_t save = c.i;
            std::string_view dir = c.ident();
            if (iequal(dir, "A"))
                asc = true;
            else if (iequal(dir, "D"))
                asc = false;
            else if (dir.empty())
                c.i = save;  // no direction: ascending
            else
                return -1;
            keys.push_back({col, asc});
            if (c.at_end()) break;
            if (!c.eat(',')) return -1;
        }
    }
    d.keys = std::move(keys);
    d.sort_text = std::string(text);
    return 1;
}

int grid::sort() {
    impl& d = *d_;
    d.about(grid_listener::change::reset_all, 0);
    const long cur_phys = d.cur > 0 ? static_cast<long>(d.phys(d.cur)) : -1;
    d.do_sort();
    d.rebuild_shown(cur_phys);
    d.done(grid_listener::change::reset_all, 0, 0);
    return 1;
}

int grid::setfilter(std::string_view condition) {
    impl& d = *d_;
    cursor c{condition};
    std::vector<filter_node> nodes;
    int root = -1;
    if (!c.at_end()) {
        root = d.parse_or(c, nodes);
        if (root < 0 || !c.at_end()) return -1;
    }
    d.filter_nodes = std::move(nodes);
    d.filter_root = root;
    d.filter_text = std::string(condition);
    return 1;
}

int grid::filter() {
    impl& d = *d_;
    d.about(grid_listener::change::reset_all, 0);
    const long cur_phys = d.cur > 0 ? static_cast<long>(d.phys(d.cur)) : -1;
    for (std::uint32_t p = 0; p < d.nphys; ++p) {
        if (!d.alive[p]) continue;
        d.visible[p] = d.filter_root < 0 || d.eval(d.filter_root, p) ? 1 : 0;
    }
    d.rebuild_shown(cur_phys);
    d.done(grid_listener::change::reset_all, 0, 0);
    return 1;
}

const std::string& grid::sortkeys() const { return d_->sort_text; }
const std::string& grid::filtertext() const { return d_->filter_text; }

int grid::setredraw(bool on) {
    d_->redraw = on;
    if (d_->listener) d_->listener->setredraw(on);
    return 1;
}

bool grid::redraw() const { return d_->redraw; }

int grid::scrolltorow(long row) {
    if (!d_->row_ok(row)) return -1;
    if (d_->listener) d_->listener->scrolltorow(row);
    return 1;
}

int grid::accepttext() { return 1; }

void grid::set_listener(grid_listener* listener) { d_->listener = listener; }

long grid::physical(long row) const {
    if (!d_->row_ok(row)) return -1;
    return static_cast<long>(d_->phys(row));
}

std::size_t grid::read_column(long first_row, std::size_t count, int column,
                              column_batch& out) const {
    const impl& d = *d_;
    if (!d.row_ok(first_row) || !d.col_ok(column)) return 0;
    const std::size_t from = static_cast<std::size_t>(first_row - 1);
    const std::size_t n = std::min(count, d.shown.size() - from);
    std::vector<std::uint32_t> ids(n);
    d.shown.copy_out(from, n, ids.data());
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    out.null.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.null[i] = c.null[ids[i]];
    switch (c.type) {
        case coltype::i32:
            out.ints.resize(n);
            for (std::size_t i = 0; i < n; ++i) out.ints[i] = c.i32[ids[i]];
            break;
        case coltype::i64:
        case coltype::datetime:
            out.ints.resize(n);
            for (std::size_t i = 0; i < n; ++i) out.ints[i] = c.i64[ids[i]];
            break;
        case coltype::real:
            out.reals.resize(n);
            for (std::size_t i = 0; i < n; ++i) out.reals[i] = c.real[ids[i]];
            break;
        case coltype::str:
            out.strs.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                out.strs[i] = out.null[i] ? std::u16string_view() : d.arena.view(c.str[ids[i]]);
            break;
    }
    return n;
}

bool grid::is_consistent() const {
    const impl& d = *d_;
    const std::size_t n = d.nphys;
    if (d.alive.size() != n || d.visible.size() != n) return false;
    for (const auto& c : d.cols) {
        if (c.null.size() != n) return false;
        std::size_t sz = 0;
        switch (c.type) {
            case coltype::i32:
                sz = c.i32.size();
                break;
            case coltype::i64:
            case coltype::datetime:
                sz = c.i64.size();
                break;
            case coltype::real:
                sz = c.real.size();
                break;
            case coltype::str:
                sz = c.str.size();
                break;
        }
        if (sz != n) return false;
    }
    if (static_cast<std::size_t>(std::count(d.alive.begin(), d.alive.end(), std::uint8_t{1})) !=
        d.alive_count)
        return false;
    // order: every alive row exactly once.
    std::vector<std::uint8_t> seen(n, 0);
    std::size_t alive_in_order = 0;
    for (std::uint32_t p : d.order) {
        if (p >= n || seen[p]) return false;
        seen[p] = 1;
        if (d.alive[p]) ++alive_in_order;
    }
    if (alive_in_order != d.alive_count) return false;
    if (!d.shown.consistent() || d.shown.size() > d.alive_count) return false;
    // shown: alive, visible rows, in the same relative order as in order.
    std::vector<std::uint32_t> pos(n, 0);
    for (std::size_t i = 0; i < d.order.size(); ++i)
        pos[d.order[i]] = static_cast<std::uint32_t>(i);
    bool ok = true;
    long prev = -1;
    std::fill(seen.begin(), seen.end(), 0);
    d.shown.for_each([&](std::uint32_t p) {
        if (!ok) return;
        if (p >= n || !d.alive[p] || !d.visible[p] || seen[p]) {
            ok = false;
            return;
        }
        seen[p] = 1;
        if (static_cast<long>(pos[p]) <= prev) ok = false;
        prev = pos[p];
    });
    if (!ok) return false;
    if (d.cur < 0 || d.cur > static_cast<long>(d.shown.size())) return false;
    return true;
}

}  // namespace ds
