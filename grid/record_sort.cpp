#include "grid/record_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <unordered_map>
#include <utility>

namespace ds::store {
namespace {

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

// The thresholds of one sort, read once.
struct limits {
    std::size_t by_comparison, bucket_records;
};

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

    // a[0, n) sorted in place; t is room for n records.
    static void sort(rec* a, rec* t, std::size_t n, unsigned from, unsigned to, const limits& l) {
        while (to > from && n > 1) {
            if (n <= l.by_comparison) {
                std::sort(a, a + n);  // the ids below `from` break the ties as the order did
                return;
            }
            if (n <= 4 * l.bucket_records) {
                by_digits(a, t, n, from, to);
                return;
            }
            const unsigned want = static_cast<unsigned>(std::bit_width(n / l.bucket_records));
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
                sort(t + s, a + s, m, from, pos, l);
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
void radix_sort_words(words& flat, std::size_t n, unsigned from, unsigned to, const limits& l) {
    using rec = std::array<std::uint64_t, W>;
    std::unique_ptr<std::uint64_t[]> room(new std::uint64_t[n * W]);
    record_sorter<W>::sort(reinterpret_cast<rec*>(flat.data()), reinterpret_cast<rec*>(room.get()),
                           n, from, to, l);
}

// Sorts n records of nw words: by radix when the list is long (bits [from, to)
// decide, the rest are in order already), else by comparison. False when nw
// is not one of 1..sizeof...(I).
template <std::size_t... I>
bool sort_words_of_width(std::size_t nw, words& flat, std::size_t n, unsigned from, unsigned to,
                         std::index_sequence<I...>) {
    const std::size_t radix_from = tuning::radix_from.get();
    // A bucket of 0 records would split nothing, and four of the largest would overflow.
    const limits l{
        tuning::radix_by_comparison.get(),
        std::clamp<std::size_t>(tuning::radix_bucket_records.get(), 1, ~std::size_t{0} / 8)};
    return ((nw == I + 1 ? (n >= radix_from ? radix_sort_words<I + 1>(flat, n, from, to, l)
                                            : sort_words<I + 1>(flat, n),
                            true)
                         : false) ||
            ...);
}

// Dense ranks (by UTF-16 code units) of a string column's values. Whole
// values rank by dictionary id (*by_id set, one rank per id); split values
// by row, the rows sorted by their joined text.
std::vector<std::uint32_t> string_ranks(const table& t, const column& c, std::uint64_t* distinct,
                                        bool* by_id) {
    if (!c.split) {
        *by_id = true;
        std::vector<std::uint32_t> rank(t.dict.size(), 0);
        std::vector<std::uint8_t> used(t.dict.size(), 0);
        for (std::uint32_t p = 0; p < t.nphys; ++p)
            if (t.alive.get(p) && !c.null.get(p)) used[static_cast<std::size_t>(c.v.get(p))] = 1;
        std::vector<std::uint32_t> ids;
        for (std::uint32_t id = 0; id < used.size(); ++id)
            if (used[id]) ids.push_back(id);
        std::sort(ids.begin(), ids.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return t.dict.at(a) < t.dict.at(b); });
        for (std::uint32_t r = 0; r < ids.size(); ++r) rank[ids[r]] = r;
        *distinct = ids.size();
        return rank;
    }
    *by_id = false;
    std::vector<std::uint32_t> rank(t.nphys, 0);
    std::vector<std::uint32_t> idx;
    idx.reserve(t.alive_count);
    for (std::uint32_t p = 0; p < t.nphys; ++p)
        if (t.alive.get(p) && !c.null.get(p)) idx.push_back(p);
    auto cmp = [&](std::uint32_t a, std::uint32_t b) {
        if (c.v.get(a) == c.v.get(b)) return t.text_at(c, a).tail.compare(t.text_at(c, b).tail);
        const text x = t.text_at(c, a), y = t.text_at(c, b);
        return compare_joined(x.head, x.tail, y.head, y.tail);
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

// How one key becomes bits of the record: its code less the lowest, turned for
// a descending key, after a bit or a value that places "no value" first.
struct key_plan {
    const column* c = nullptr;
    bool asc = true;
    bool has_null = false;
    std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
    std::vector<std::uint32_t> ranks;  // string columns
    bool ranks_by_id = false;
    unsigned flag_bits = 0, value_bits = 0;
    // A key by group: each row's code (its group's) and whether it has none.
    std::vector<std::uint64_t> group_codes;
    std::vector<std::uint8_t> group_null;

    [[nodiscard]] bool is_null(std::uint32_t p) const {
        return group_null.empty() ? c->null.get(p) : group_null[p] != 0;
    }
    [[nodiscard]] std::uint64_t code(std::uint32_t p) const {
        return group_codes.empty() ? own_code(p) : group_codes[p];
    }
    [[nodiscard]] std::uint64_t own_code(std::uint32_t p) const {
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

// Each row of a group (per_group's value above 0) takes the least code of its
// group's rows with a value (ascending) or the greatest (descending): the
// codes stay within the column's, so the plan's bounds hold.
void plan_by_group(const table& t, const query::sort_key& k, key_plan& kp) {
    const column& g = t.cols[static_cast<std::size_t>(k.per_group - 1)];
    const column& c = *kp.c;
    auto group_of = [&](std::uint32_t p) -> std::int64_t { return g.null.get(p) ? 0 : g.v.get(p); };
    std::unordered_map<std::int64_t, std::uint64_t> best;
    for (std::uint32_t p = 0; p < t.nphys; ++p) {
        if (!t.alive.get(p) || c.null.get(p)) continue;
        const std::int64_t group = group_of(p);
        if (group <= 0) continue;
        const std::uint64_t u = kp.own_code(p);
        const auto [it, added] = best.try_emplace(group, u);
        if (!added) it->second = kp.asc ? std::min(it->second, u) : std::max(it->second, u);
    }
    kp.group_codes.assign(t.nphys, 0);
    kp.group_null.assign(t.nphys, 1);
    for (std::uint32_t p = 0; p < t.nphys; ++p) {
        if (!t.alive.get(p)) continue;
        const std::int64_t group = group_of(p);
        if (group > 0) {
            const auto it = best.find(group);
            if (it == best.end()) continue;  // no row of the group has a value
            kp.group_codes[p] = it->second;
            kp.group_null[p] = 0;
        } else if (!c.null.get(p)) {
            kp.group_codes[p] = kp.own_code(p);
            kp.group_null[p] = 0;
        }
    }
}

key_plan plan_key(const table& t, const query::sort_key& k) {
    key_plan kp;
    kp.c = &t.cols[static_cast<std::size_t>(k.column - 1)];
    kp.asc = k.ascending;
    const column& c = *kp.c;
    if (c.type == coltype::str) {
        std::uint64_t distinct = 0;
        kp.ranks = string_ranks(t, c, &distinct, &kp.ranks_by_id);
        if (distinct > 0) {
            kp.lo = 0;
            kp.hi = distinct - 1;
        }
    }
    for (std::uint32_t p = 0; p < t.nphys; ++p) {
        if (!t.alive.get(p)) continue;
        if (c.null.get(p)) {
            kp.has_null = true;
            continue;
        }
        if (c.type == coltype::str) continue;
        const std::uint64_t u = kp.own_code(p);
        kp.lo = std::min(kp.lo, u);
        kp.hi = std::max(kp.hi, u);
    }
    if (k.per_group > 0) plan_by_group(t, k, kp);
    const bool any_value = kp.lo <= kp.hi;
    const std::uint64_t range = any_value ? kp.hi - kp.lo : 0;
    if (!any_value) {
        kp.value_bits = 0;  // only no values: nothing to order
        kp.flag_bits = 0;
    } else if (kp.has_null && range == ~std::uint64_t{0}) {
        kp.flag_bits = 1;
        kp.value_bits = 64;
    } else {
        kp.value_bits = static_cast<unsigned>(std::bit_width(range + (kp.has_null ? 1 : 0)));
    }
    return kp;
}

}  // namespace

void sort_rows(const table& t, const std::vector<query::sort_key>& keys,
               std::vector<std::uint32_t>& order) {
    std::vector<key_plan> plans;
    for (const query::sort_key& k : keys) plans.push_back(plan_key(t, k));
    const unsigned id_bits = t.nphys > 1 ? static_cast<unsigned>(std::bit_width(t.nphys - 1u)) : 1;
    unsigned total = id_bits;
    for (auto& kp : plans) total += kp.flag_bits + kp.value_bits;
    const std::size_t nw = (total + 63) / 64;

    words flat(t.alive_count * nw);
    std::size_t r = 0;
    for (std::uint32_t p = 0; p < t.nphys; ++p) {
        if (!t.alive.get(p)) continue;
        std::uint64_t* w = flat.data() + r * nw;
        std::fill_n(w, nw, 0);
        for (auto& kp : plans) {
            if (kp.value_bits == 0 && kp.flag_bits == 0) continue;
            const bool isnull = kp.is_null(p);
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
    // The records hold the row ids in their low bits and are in id order: only
    // the bits above need sorting by radix. Records wider than eight words (a
    // great many keys) are sorted through an index.
    if (!sort_words_of_width(nw, flat, r, id_bits, total, std::make_index_sequence<8>{})) {
        std::vector<std::uint32_t> idx(r);
        for (std::uint32_t i = 0; i < r; ++i) idx[i] = i;
        std::sort(idx.begin(), idx.end(), [&](std::uint32_t a, std::uint32_t b) {
            return std::lexicographical_compare(flat.begin() + a * nw, flat.begin() + (a + 1) * nw,
                                                flat.begin() + b * nw, flat.begin() + (b + 1) * nw);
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
}

}  // namespace ds::store
