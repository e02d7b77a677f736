#include "grid/grid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "grid/column_store.h"

namespace ds {
namespace {

// Longest string a cell holds, in UTF-16 units.
constexpr std::uint64_t max_len = (std::uint64_t{1} << 26) - 1;
// A string column keeps each distinct whole value once (a small id per row)
// while its values repeat: once it has more than this many and they are more
// than an eighth of its rows, it keeps the folder part of each value once and
// the rest per row. Extensions and notes stay whole, names and paths split
// within their first rows.
constexpr std::uint32_t whole_value_limit = 256;
// Real numbers with at most 20 binary fraction digits (sizes in megabytes are
// whole bytes / 2^20) are kept as whole numbers scaled by 2^20; a column that
// meets any other value keeps the bits of each double.
constexpr double real_scale = 1048576.0;
constexpr double real_unscale = 1.0 / real_scale;

bool scaled_code(double d, std::int64_t* out) {
    if (!std::isfinite(d) || (d == 0 && std::signbit(d))) return false;
    const double t = d * real_scale;
    if (t != std::trunc(t) || std::fabs(t) >= 0x1p62) return false;
    *out = static_cast<std::int64_t>(t);
    return true;
}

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
    // The list made of ids, a block at a time.
    void assign(const std::vector<std::uint32_t>& ids) {
        clear();
        for (std::size_t i = 0; i < ids.size(); i += block_size) {
            const std::size_t k = std::min(block_size, ids.size() - i);
            blocks_.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(i),
                                 ids.begin() + static_cast<std::ptrdiff_t>(i + k));
            starts_.push_back(i);
        }
        n_ = ids.size();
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

// One column: a bit per "no value" and the values packed. Integers and
// date-times (milliseconds) are the values themselves; reals are scaled (or
// their bits, when raw); strings are dictionary ids of the whole value or, when
// split, of the folder part, with the rest's place and length in the arena.
struct column {
    coltype type;
    store::bits null;
    store::packed_ints v;
    store::packed_ints tail_pos, tail_len;
    bool real_raw = false;
    bool split = false;
    std::uint32_t distinct = 0;  // dictionary entries added for whole values
    std::uint32_t last_id = 0;   // the id written last, tried first
    // Initial value of a new row, and its stored form (made on first use).
    bool init_null = true;
    std::int64_t init_int = 0;
    double init_real = 0;
    std::u16string init_str;
    bool init_ready = false;
    std::int64_t init_code = 0;
    std::uint64_t init_tail_pos = 0;
    std::int64_t init_tail_len = 0;

    [[nodiscard]] double real_at(std::size_t p) const {
        const std::int64_t x = v.get(p);
        return real_raw ? std::bit_cast<double>(x) : static_cast<double>(x) * real_unscale;
    }
};

// A string cell as its two stored parts; the value is head + tail.
struct text {
    std::u16string_view head, tail;
};

// A contiguous view of head + tail. Values with a folder part are joined in one
// of a few buffers of the calling thread, reused in turn.
std::u16string_view joined(text t) {
    if (t.head.empty()) return t.tail;
    thread_local std::array<std::u16string, 32> ring;
    thread_local std::size_t next = 0;
    std::u16string& s = ring[next++ % ring.size()];
    s.assign(t.head);
    s.append(t.tail);
    return s;
}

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

// Sort records are written whole before they are read: no zero-filling.
template <class T>
struct uninitialized : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = uninitialized<U>;
    };
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
};
using words = std::vector<std::uint64_t, uninitialized<std::uint64_t>>;

template <std::size_t W>
void sort_words(words& flat, std::size_t n) {
    using rec = std::array<std::uint64_t, W>;
    static_assert(sizeof(rec) == W * sizeof(std::uint64_t));
    auto* p = reinterpret_cast<rec*>(flat.data());
    std::sort(p, p + n);
}

// Bits [pos, pos + len) of a big-endian record of W words, counted from its
// least significant bit; len at most 32.
template <std::size_t W>
inline std::uint32_t digit_of(const std::uint64_t* rec, unsigned pos, unsigned len) {
    const unsigned word = static_cast<unsigned>(W) - 1 - pos / 64, off = pos % 64;
    std::uint64_t v = rec[word] >> off;
    if (off + len > 64 && word > 0) v |= rec[word - 1] << (64 - off);
    return static_cast<std::uint32_t>(v & ((std::uint64_t{1} << len) - 1));
}

// Sorts records of W words by their bits [from, to), ties keeping their order;
// the bits below `from` are the row ids, in order already. Long runs are split
// by their top bits into buckets of a few thousand records (one pass over the
// memory), each bucket then sorted while it is in the cache: by radix on its
// remaining bits, or by comparison when it is short. So the time per record
// hardly grows with the list.
template <std::size_t W>
struct record_sorter {
    using rec = std::array<std::uint64_t, W>;
    static constexpr std::size_t by_comparison = 512;
    static constexpr std::size_t bucket_records = 2048;

    // a[0, n) sorted in place; t is room for n records.
    static void sort(rec* a, rec* t, std::size_t n, unsigned from, unsigned to) {
        while (to > from && n > 1) {
            if (n <= by_comparison) {
                std::sort(a, a + n);  // the ids below `from` break the ties as the order did
                return;
            }
            if (n <= 4 * bucket_records) {
                by_digits(a, t, n, from, to);
                return;
            }
            const unsigned want = static_cast<unsigned>(std::bit_width(n / bucket_records));
            const unsigned d = std::min(to - from, std::clamp(want, 1u, 14u));
            const unsigned pos = to - d;
            std::vector<std::size_t> start((std::size_t{1} << d) + 1, 0);
            for (std::size_t i = 0; i < n; ++i) ++start[digit_of<W>(a[i].data(), pos, d) + 1];
            if (std::find(start.begin(), start.end(), n) != start.end()) {
                to = pos;  // the same top bits everywhere: on to the next ones
                continue;
            }
            for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
            std::vector<std::size_t> next(start.begin(), start.end() - 1);
            for (std::size_t i = 0; i < n; ++i) t[next[digit_of<W>(a[i].data(), pos, d)]++] = a[i];
            for (std::size_t b = 0; b + 1 < start.size(); ++b) {
                const std::size_t s = start[b], m = start[b + 1] - s;
                if (m == 0) continue;
                sort(t + s, a + s, m, from, pos);
                std::copy_n(t + s, m, a + s);
            }
            return;
        }
    }

    // Least significant byte first over [from, to), skipping bytes that are
    // the same in every record; the result ends in a.
    static void by_digits(rec* a, rec* t, std::size_t n, unsigned from, unsigned to) {
        rec* src = a;
        rec* dst = t;
        std::size_t count[257];
        for (unsigned pos = from; pos < to; pos += 8) {
            const unsigned len = std::min(8u, to - pos);
            std::fill(std::begin(count), std::end(count), 0);
            for (std::size_t i = 0; i < n; ++i) ++count[digit_of<W>(src[i].data(), pos, len) + 1];
            if (std::find(std::begin(count), std::end(count), n) != std::end(count)) continue;
            for (std::size_t b = 1; b < 257; ++b) count[b] += count[b - 1];
            for (std::size_t i = 0; i < n; ++i)
                dst[count[digit_of<W>(src[i].data(), pos, len)]++] = src[i];
            std::swap(src, dst);
        }
        if (src != a) std::copy_n(src, n, a);
    }
};

template <std::size_t W>
void radix_sort_words(words& flat, std::size_t n, unsigned from, unsigned to) {
    using rec = std::array<std::uint64_t, W>;
    std::unique_ptr<std::uint64_t[]> room(new std::uint64_t[n * W]);
    record_sorter<W>::sort(reinterpret_cast<rec*>(flat.data()), reinterpret_cast<rec*>(room.get()),
                           n, from, to);
}

// Sorts n records of nw words: by radix when the list is long (bits [from, to)
// decide, the rest are in order already), else by comparison. False when nw
// is not one of 1..sizeof...(I).
template <std::size_t... I>
bool sort_words_of_width(std::size_t nw, words& flat, std::size_t n, unsigned from, unsigned to,
                         std::index_sequence<I...>) {
    constexpr std::size_t radix_from = 4096;
    return ((nw == I + 1 ? (n >= radix_from ? radix_sort_words<I + 1>(flat, n, from, to)
                                            : sort_words<I + 1>(flat, n),
                            true)
                         : false) ||
            ...);
}

}  // namespace

struct grid::impl {
    std::vector<column_def> defs;
    std::vector<column> cols;
    store::arena arena;
    store::dictionary dict;
    store::bits alive, visible;
    std::uint32_t nphys = 0;
    std::size_t alive_count = 0;
    // Every row in the current order; may still hold deleted rows, which are skipped.
    std::vector<std::uint32_t> order;
    bool order_has_deleted = false;
    bool all_visible = true;  // no filter hides a row: the order is what is shown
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
    // The row whose physical index phys() gave last: a row's cells are mostly
    // written and read one after the other.
    mutable long phys_row = 0;
    mutable std::uint32_t phys_of = 0;
    std::uint32_t phys(long row) const {
        if (row != phys_row) {
            phys_of = shown.at(static_cast<std::size_t>(row - 1));
            phys_row = row;
        }
        return phys_of;
    }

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

    // ---- strings ----
    text text_at(const column& c, std::uint32_t p) const {
        const auto id = static_cast<std::uint32_t>(c.v.get(p));
        if (!c.split) return {{}, dict.at(id)};
        return {dict.at(id), arena.view(static_cast<std::uint64_t>(c.tail_pos.get(p)),
                                        static_cast<std::size_t>(c.tail_len.get(p)))};
    }

    // The stored form of a string, made before any cell changes: an id (and,
    // split, the rest's place and length). False when it cannot be stored.
    struct string_code {
        std::int64_t id = 0;
        std::uint64_t tail_pos = 0;
        std::int64_t tail_len = 0;
    };
    bool encode(column& c, std::u16string_view s, string_code* out) {
        if (s.size() > max_len) return false;
        if (!c.split) {
            std::uint32_t id = c.last_id;
            bool added = false;
            if (!store::same(dict.at(id), s) && !dict.intern(s, arena, &id, &added)) return false;
            if (!added || ++c.distinct <= whole_value_limit ||
                std::uint64_t{c.distinct} * 8 <= c.v.size()) {
                c.last_id = id;
                out->id = id;
                return true;
            }
            if (!split_column(c)) return false;
        }
        const std::size_t k = store::folder_length(s);
        std::uint32_t id = 0;
        if (k > 0) {
            id = c.last_id;
            if (!store::same(dict.at(id), s.substr(0, k)) &&
                !dict.intern(s.substr(0, k), arena, &id))
                return false;
            c.last_id = id;
        }
        const std::u16string_view tail = s.substr(k);
        if (!arena.add(tail, &out->tail_pos)) return false;
        out->id = id;
        out->tail_len = static_cast<std::int64_t>(tail.size());
        return true;
    }
    void put(column& c, std::size_t p, const string_code& code) {
        c.v.set(p, code.id);
        if (c.split) {
            c.tail_pos.set(p, static_cast<std::int64_t>(code.tail_pos));
            c.tail_len.set(p, code.tail_len);
        }
    }

    // Turns a column of whole values into one of folder parts and rests. The
    // rests are the ends of the values already stored, so nothing is copied.
    bool split_column(column& c) {
        store::packed_ints ids, pos, len;
        std::uint32_t last_head = 0;
        for (std::size_t p = 0; p < c.v.size(); ++p) {
            const auto id = static_cast<std::uint32_t>(c.v.get(p));
            const std::u16string_view s = dict.at(id);
            const std::size_t k = store::folder_length(s);
            std::uint32_t head = 0;
            if (k > 0) {
                head = last_head;
                if (!store::same(dict.at(head), s.substr(0, k)) &&
                    !dict.intern(s.substr(0, k), arena, &head))
                    return false;
                last_head = head;
            }
            ids.push_back(head);
            pos.push_back(id == 0 ? 0 : static_cast<std::int64_t>(dict.pos(id) + k));
            len.push_back(static_cast<std::int64_t>(s.size() - k));
        }
        c.v = std::move(ids);
        c.tail_pos = std::move(pos);
        c.tail_len = std::move(len);
        c.split = true;
        c.last_id = last_head;
        c.init_ready = false;
        return true;
    }

    // ---- new rows ----
    // The stored form of the initial value, made when the first row needs it.
    bool prepare_initial(column& c) {
        if (c.init_ready) return true;
        c.init_code = 0;
        c.init_tail_pos = 0;
        c.init_tail_len = 0;
        if (!c.init_null) {
            switch (c.type) {
                case coltype::str: {
                    string_code code;
                    if (!encode(c, c.init_str, &code)) return false;
                    c.init_code = code.id;
                    c.init_tail_pos = code.tail_pos;
                    c.init_tail_len = code.tail_len;
                    break;
                }
                case coltype::real:
                    c.init_code = c.real_raw ? std::bit_cast<std::int64_t>(c.init_real) : 0;
                    if (!c.real_raw) (void)scaled_code(c.init_real, &c.init_code);
                    break;
                default:
                    c.init_code = c.init_int;
                    break;
            }
        }
        c.init_ready = true;
        return true;
    }
    void push_initial(column& c) {
        c.null.push_back(c.init_null);
        if (c.init_null) {
            // No value: repeat the row before, which never widens the column.
            const std::size_t n = c.v.size();
            c.v.push_back(n ? c.v.get(n - 1) : 0);
            if (c.split) {
                c.tail_pos.push_back(n ? c.tail_pos.get(n - 1) : 0);
                c.tail_len.push_back(n ? c.tail_len.get(n - 1) : 0);
            }
            return;
        }
        c.v.push_back(c.init_code);
        if (c.split) {
            c.tail_pos.push_back(static_cast<std::int64_t>(c.init_tail_pos));
            c.tail_len.push_back(c.init_tail_len);
        }
    }

    // A real column meeting a value it cannot scale keeps raw bits from then on.
    void make_raw(column& c) {
        store::packed_ints raw;
        for (std::size_t p = 0; p < c.v.size(); ++p)
            raw.push_back(std::bit_cast<std::int64_t>(c.real_at(p)));
        c.v = std::move(raw);
        c.real_raw = true;
        c.init_ready = false;
    }

    void set_real(column& c, std::uint32_t p, double value) {
        std::int64_t code = 0;
        if (!c.real_raw && scaled_code(value, &code)) {
            c.v.set(p, code);
        } else {
            if (!c.real_raw) make_raw(c);
            c.v.set(p, std::bit_cast<std::int64_t>(value));
        }
        c.null.set(p, false);
    }

    void clear_storage() {
        for (auto& c : cols) {
            c.null.clear();
            c.v.clear();
            c.tail_pos.clear();
            c.tail_len.clear();
            c.split = false;
            c.distinct = 0;
            c.last_id = 0;
            c.init_ready = false;
            std::int64_t code = 0;
            c.real_raw =
                c.type == coltype::real && !c.init_null && !scaled_code(c.init_real, &code);
        }
        dict.clear();
        arena.clear();
        alive.clear();
        visible.clear();
        order = {};
        order_has_deleted = false;
        all_visible = true;
        shown.clear();
        phys_row = 0;
        nphys = 0;
        alive_count = 0;
        cur = 0;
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
        if (c.null.get(p)) return false;
        switch (c.type) {
            case coltype::i32:
            case coltype::i64:
                return compare(n.op, c.v.get(p), n.value);
            case coltype::real:
                return compare(n.op, c.real_at(p), static_cast<double>(n.value));
            default:
                return false;
        }
    }

    // Rebuilds the rows on show from the current order and visibility, keeping
    // the current row when it is still on show.
    void rebuild_shown(long old_cur_phys) {
        if (order_has_deleted) {
            std::size_t w = 0;
            for (std::uint32_t p : order)
                if (alive.get(p)) order[w++] = p;
            order.resize(w);
            order_has_deleted = false;
        }
        phys_row = 0;
        cur = 0;
        if (all_visible) {
            shown.assign(order);
            if (old_cur_phys >= 0) {
                const auto it =
                    std::find(order.begin(), order.end(), static_cast<std::uint32_t>(old_cur_phys));
                if (it != order.end()) cur = static_cast<long>(it - order.begin()) + 1;
            }
            return;
        }
        shown.clear();
        constexpr std::size_t ahead = 32;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint32_t p = order[i];
            if (i + ahead < order.size()) visible.prefetch(order[i + ahead]);
            if (!visible.get(p)) continue;
            shown.push_back(p);
            if (static_cast<long>(p) == old_cur_phys) cur = static_cast<long>(shown.size());
        }
    }

    // Dense ranks (by UTF-16 code units) of a string column's values. Whole
    // values rank by dictionary id (*by_id set, one rank per id); split values
    // by row, the rows sorted by their joined text.
    std::vector<std::uint32_t> string_ranks(const column& c, std::uint64_t* distinct,
                                            bool* by_id) const {
        if (!c.split) {
            *by_id = true;
            std::vector<std::uint32_t> rank(dict.size(), 0);
            std::vector<std::uint8_t> used(dict.size(), 0);
            for (std::uint32_t p = 0; p < nphys; ++p)
                if (alive.get(p) && !c.null.get(p)) used[static_cast<std::size_t>(c.v.get(p))] = 1;
            std::vector<std::uint32_t> ids;
            for (std::uint32_t id = 0; id < used.size(); ++id)
                if (used[id]) ids.push_back(id);
            std::sort(ids.begin(), ids.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return dict.at(a) < dict.at(b); });
            for (std::uint32_t r = 0; r < ids.size(); ++r) rank[ids[r]] = r;
            *distinct = ids.size();
            return rank;
        }
        *by_id = false;
        std::vector<std::uint32_t> rank(nphys, 0);
        std::vector<std::uint32_t> idx;
        idx.reserve(alive_count);
        for (std::uint32_t p = 0; p < nphys; ++p)
            if (alive.get(p) && !c.null.get(p)) idx.push_back(p);
        auto cmp = [&](std::uint32_t a, std::uint32_t b) {
            if (c.v.get(a) == c.v.get(b)) return text_at(c, a).tail.compare(text_at(c, b).tail);
            const text x = text_at(c, a), y = text_at(c, b);
            return store::compare_joined(x.head, x.tail, y.head, y.tail);
        };
        std::sort(idx.begin(), idx.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return cmp(a, b) < 0; });
        std::uint32_t r = 0;
        for (std::size_t i = 0; i < idx.size(); ++i) {
            if (i > 0 && cmp(idx[i - 1], idx[i]) != 0) ++r;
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
            bool ranks_by_id = false;
            unsigned flag_bits = 0, value_bits = 0;

            [[nodiscard]] std::uint64_t code(std::uint32_t p) const {
                switch (c->type) {
                    case coltype::i32:
                    case coltype::i64:
                    case coltype::datetime:
                        return int_code(c->v.get(p));
                    case coltype::real:
                        return real_code(c->real_at(p));
                    case coltype::str:
                        return ranks[ranks_by_id ? static_cast<std::size_t>(c->v.get(p)) : p];
                }
                return 0;
            }
        };
        std::vector<key_plan> plans;
        for (const sort_key& k : keys) {
            key_plan kp;
            kp.c = &cols[static_cast<std::size_t>(k.column - 1)];
            kp.asc = k.ascending;
            const column& c = *kp.c;
            if (c.type == coltype::str) {
                std::uint64_t distinct = 0;
                kp.ranks = string_ranks(c, &distinct, &kp.ranks_by_id);
                if (distinct > 0) {
                    kp.lo = 0;
                    kp.hi = distinct - 1;
                }
            }
            for (std::uint32_t p = 0; p < nphys; ++p) {
                if (!alive.get(p)) continue;
                if (c.null.get(p)) {
                    kp.has_null = true;
                    continue;
                }
                if (c.type == coltype::str) continue;
                const std::uint64_t u = kp.code(p);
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

        words flat(alive_count * nw);
        std::size_t r = 0;
        for (std::uint32_t p = 0; p < nphys; ++p) {
            if (!alive.get(p)) continue;
            std::uint64_t* w = flat.data() + r * nw;
            std::fill_n(w, nw, 0);
            for (auto& kp : plans) {
                if (kp.value_bits == 0 && kp.flag_bits == 0) continue;
                const bool isnull = kp.c->null.get(p);
                const std::uint64_t range = kp.hi - kp.lo;
                std::uint64_t v = 0;
                if (!isnull) {
                    const std::uint64_t u = kp.code(p) - kp.lo;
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
        // The records hold the row ids in their low bits and are in id order:
        // only the bits above need sorting by radix.
        if (!sort_words_of_width(nw, flat, r, id_bits, total, std::make_index_sequence<8>{})) {
            std::vector<std::uint32_t> idx(r);
            for (std::uint32_t i = 0; i < r; ++i) idx[i] = i;
            std::sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
                return std::lexicographical_compare(
                    flat.begin() + a * nw, flat.begin() + (a + 1) * nw, flat.begin() + b * nw,
                    flat.begin() + (b + 1) * nw);
            });
            words sorted(r * nw);
            for (std::size_t i = 0; i < r; ++i)
                std::copy_n(flat.begin() + idx[i] * nw, nw, sorted.begin() + i * nw);
            flat.swap(sorted);
        }
        const std::uint64_t id_mask =
            id_bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << id_bits) - 1;
        order.resize(r);
        for (std::size_t i = 0; i < r; ++i)
            order[i] = static_cast<std::uint32_t>(flat[i * nw + nw - 1] & id_mask);
        order_has_deleted = false;  // only rows alive were sorted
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
    d_->clear_storage();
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
    for (auto& c : d.cols)
        if (!d.prepare_initial(c)) return -1;
    const long row = static_cast<long>(d.shown.size()) + 1;
    d.about(grid_listener::change::insert_row, row);
    for (auto& c : d.cols) d.push_initial(c);
    const std::uint32_t p = d.nphys++;
    d.alive.push_back(true);
    d.visible.push_back(true);
    ++d.alive_count;
    d.order.push_back(p);
    d.shown.push_back(p);
    d.phys_row = row;
    d.phys_of = p;
    d.done(grid_listener::change::insert_row, row, 0);
    return row;
}

int grid::deleterow(long row) {
    impl& d = *d_;
    if (!d.row_ok(row)) return -1;
    d.about(grid_listener::change::delete_row, row);
    const std::uint32_t p = d.phys(row);
    d.shown.erase(static_cast<std::size_t>(row - 1));
    d.phys_row = 0;
    d.alive.set(p, false);
    d.order_has_deleted = true;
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
    d.clear_storage();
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
    if (c.null.get(p)) return {};
    switch (c.type) {
        case coltype::i32:
        case coltype::i64:
            return c.v.get(p);
        case coltype::real:
            return c.real_at(p);
        case coltype::str: {
            const text t = d.text_at(c, p);
            std::u16string s(t.head);
            s.append(t.tail);
            return s;
        }
        case coltype::datetime:
            return datetime{c.v.get(p)};
    }
    return {};
}

std::optional<std::u16string> grid::getitemstring(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    if (c.type != coltype::str) return std::nullopt;
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return std::nullopt;
    const text t = d.text_at(c, p);
    std::u16string s(t.head);
    s.append(t.tail);
    return s;
}

std::optional<double> grid::getitemnumber(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return std::nullopt;
    switch (c.type) {
        case coltype::i32:
        case coltype::i64:
            return static_cast<double>(c.v.get(p));
        case coltype::real:
            return c.real_at(p);
        default:
            return std::nullopt;
    }
}

std::optional<std::int64_t> grid::getitemint(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return std::nullopt;
    if (c.type != coltype::i32 && c.type != coltype::i64) return std::nullopt;
    return c.v.get(p);
}

std::optional<datetime> grid::getitemdatetime(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    if (c.type != coltype::datetime) return std::nullopt;
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return std::nullopt;
    return datetime{c.v.get(p)};
}

std::u16string_view grid::itemview(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return {};
    const auto& c = d.cols[static_cast<std::size_t>(column - 1)];
    if (c.type != coltype::str) return {};
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return {};
    return joined(d.text_at(c, p));
}

bool grid::isnull(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return true;
    return d.cols[static_cast<std::size_t>(column - 1)].null.get(d.phys(row));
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
            if (c.type == coltype::real) {
                d_->set_real(c, p, static_cast<double>(value));
                return;
            }
            c.v.set(p, value);
            c.null.set(p, false);
        });
}

int grid::setitem(long row, int column, double value) {
    return d_->write_cell(
        row, column, [](const auto& c) { return c.type == coltype::real; },
        [&](auto& c, std::uint32_t p) { d_->set_real(c, p, value); });
}

int grid::setitem(long row, int column, std::u16string_view value) {
    impl::string_code code;
    return d_->write_cell(
        row, column,
        // The text is stored first: when that fails nothing changes.
        [&](auto& c) { return c.type == coltype::str && d_->encode(c, value, &code); },
        [&](auto& c, std::uint32_t p) {
            d_->put(c, p, code);
            c.null.set(p, false);
        });
}

int grid::setitem(long row, int column, datetime value) {
    return d_->write_cell(
        row, column, [](const auto& c) { return c.type == coltype::datetime; },
        [&](auto& c, std::uint32_t p) {
            c.v.set(p, value.ms);
            c.null.set(p, false);
        });
}

int grid::setnull(long row, int column) {
    return d_->write_cell(
        row, column, [](const auto&) { return true; },
        [](auto& c, std::uint32_t p) { c.null.set(p, true); });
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
    bool all = true;
    for (std::uint32_t p = 0; p < d.nphys; ++p) {
        if (!d.alive.get(p)) continue;
        const bool v = d.filter_root < 0 || d.eval(d.filter_root, p);
        d.visible.set(p, v);
        all = all && v;
    }
    d.all_visible = all;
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
    for (std::size_t i = 0; i < n; ++i) out.null[i] = c.null.get(ids[i]) ? 1 : 0;
    switch (c.type) {
        case coltype::i32:
        case coltype::i64:
        case coltype::datetime:
            out.ints.resize(n);
            for (std::size_t i = 0; i < n; ++i) out.ints[i] = c.v.get(ids[i]);
            break;
        case coltype::real:
            out.reals.resize(n);
            for (std::size_t i = 0; i < n; ++i) out.reals[i] = c.real_at(ids[i]);
            break;
        case coltype::str: {
            out.strs.resize(n);
            // Values with a folder part are joined in out.text, sized before any
            // view points into it.
            std::size_t need = 0;
            if (c.split)
                for (std::size_t i = 0; i < n; ++i) {
                    if (out.null[i]) continue;
                    const text t = d.text_at(c, ids[i]);
                    if (!t.head.empty()) need += t.head.size() + t.tail.size();
                }
            out.text.resize(need);
            std::size_t at = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (out.null[i]) {
                    out.strs[i] = {};
                    continue;
                }
                const text t = d.text_at(c, ids[i]);
                if (t.head.empty()) {
                    out.strs[i] = t.tail;
                    continue;
                }
                char16_t* w = out.text.data() + at;
                std::copy(t.head.begin(), t.head.end(), w);
                std::copy(t.tail.begin(), t.tail.end(), w + t.head.size());
                out.strs[i] = {w, t.head.size() + t.tail.size()};
                at += t.head.size() + t.tail.size();
            }
            break;
        }
    }
    return n;
}

bool grid::is_consistent() const {
    const impl& d = *d_;
    const std::size_t n = d.nphys;
    if (d.alive.size() != n || d.visible.size() != n) return false;
    for (const auto& c : d.cols) {
        if (c.null.size() != n || c.v.size() != n) return false;
        if (c.split && (c.tail_pos.size() != n || c.tail_len.size() != n)) return false;
    }
    if (d.alive.count() != d.alive_count) return false;
    // order: every alive row exactly once.
    std::vector<std::uint8_t> seen(n, 0);
    std::size_t alive_in_order = 0;
    for (std::uint32_t p : d.order) {
        if (p >= n || seen[p]) return false;
        seen[p] = 1;
        if (d.alive.get(p)) ++alive_in_order;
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
        if (p >= n || !d.alive.get(p) || !d.visible.get(p) || seen[p]) {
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
