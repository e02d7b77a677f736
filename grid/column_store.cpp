/*
 * Does the heavier work of the column storage. Integers lie in one byte buffer as offsets from a
 * base, and a value outside the range makes widen() re-encode the buffer before it is stored.
 * Texts go through dictionary::intern() into an arena, which returns a position; the dictionary
 * finds the id again by open addressing over kept hashes. Since at() reads through the arena given
 * to intern() last, a dictionary has to stay with one arena, and its positions mean nothing once
 * that arena is cleared.
 */
#include "grid/column_store.h"

#include <algorithm>
#include <new>

namespace ds::store {

// Bits past the last row need no masking: push_back() appends words of 0 and sets bits only up to
// size().
std::size_t bits::count() const {
    std::size_t c = 0;
    for (std::uint64_t w : words_) c += static_cast<std::size_t>(std::popcount(w));
    return c;
}

// ---- packed_ints ----

void packed_ints::reserve_for(std::size_t n, unsigned w) {
    const std::size_t need = n * w + pad;
    if (w == 0 || need <= cap_) return;
    // Grows by half, not double: the list is the program's largest memory.
    const std::size_t cap = std::max(need, cap_ + cap_ / 2);
    std::unique_ptr<std::uint8_t[]> d(new std::uint8_t[cap]);
    if (n_ > 0 && w_ == w) std::memcpy(d.get(), data_.get(), n_ * w);
    std::memset(d.get() + n_ * w, 0, pad);  // the room beyond is touched only when used
    data_ = std::move(d);
    cap_ = cap;
}

void packed_ints::push_back(std::int64_t v) {
    // Has to come first, as it may change w_, which the reservation and the store go by. While w_
    // stays 0 all values are equal and only n_ grows.
    if (!fits(v)) widen(v);
    if (w_ > 0) {
        reserve_for(n_ + 1, w_);
        store(n_, v);
        std::memset(data_.get() + (n_ + 1) * w_, 0, pad);  // what the next store reads
    }
    ++n_;
}

// Traced: 100 comes first and becomes the base with w_ = 0. Then 300 gives a span of 200, so one
// byte and mask 255; the base becomes 100 - 55 / 2 = 73, and the two are kept as 27 and 227.
void packed_ints::widen(std::int64_t v) {
    if (!any_) {  // the first value: every row so far was none (n_ == 0)
        any_ = true;
        base_ = lo_ = hi_ = v;
        w_ = 0;
        mask_ = 0;
        return;
    }
    lo_ = std::min(lo_, v);
    hi_ = std::max(hi_, v);
    const std::uint64_t span = static_cast<std::uint64_t>(hi_) - static_cast<std::uint64_t>(lo_);
    unsigned w = static_cast<unsigned>((std::bit_width(span) + 7) / 8);
    // At least one byte more than before, even if the span would fit the old width around another
    // base; this bounds the number of re-encodings.
    w = std::min(8u, std::max(w, w_ + 1));
    const std::uint64_t mask = w == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * w)) - 1;
    // Room on both sides, so a run of ever smaller or larger values seldom re-encodes.
    const std::int64_t base =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(lo_) - (mask - span) / 2);
    std::unique_ptr<std::uint8_t[]> d(new std::uint8_t[n_ * w + pad]);
    std::memset(d.get() + n_ * w, 0, pad);
    for (std::size_t i = 0; i < n_; ++i) {  // in order: each write's spill is overwritten next
        // get() still decodes with the old buffer, w_, mask_ and base_, so these are replaced only
        // after the loop.
        std::uint64_t off = static_cast<std::uint64_t>(get(i)) - static_cast<std::uint64_t>(base);
        if constexpr (std::endian::native == std::endian::big) off = byteswap(off);
        std::memcpy(d.get() + i * w, &off, 8);
    }
    data_ = std::move(d);
    cap_ = n_ * w + pad;
    w_ = w;
    mask_ = mask;
    base_ = base;
}

void packed_ints::clear() {
    data_.reset();
    n_ = cap_ = 0;
    w_ = 0;
    mask_ = 0;
    base_ = lo_ = hi_ = 0;
    any_ = false;
}

// ---- arena ----

bool arena::add(std::u16string_view s, std::uint64_t* pos) {
    const std::uint64_t n = s.size();
    if (n == 0) {
        *pos = 0;
        return true;
    }
    // Shares with the string added last when one starts with the other.
    if (last_len_ > 0) {
        const std::u16string_view last = view(last_pos_, static_cast<std::size_t>(last_len_));
        if (n <= last_len_ && same(last.substr(0, s.size()), s)) {
            *pos = last_pos_;
            // When s is the shorter one, the reduced length also makes the next extension fail its
            // test against fill_, so the units behind the prefix, which belong to the longer
            // string, are not overwritten.
            last_len_ = n;
            return true;
        }
        if (n > last_len_ && last_pos_ + last_len_ == fill_ && n - last_len_ <= end_ - fill_ &&
            same(s.substr(0, last.size()), last)) {
            std::memcpy(slots_[fill_ >> slot_bits] + (fill_ & slot_mask), s.data() + last_len_,
                        (n - last_len_) * sizeof(char16_t));
            fill_ += n - last_len_;
            *pos = last_pos_;
            last_len_ = n;
            return true;
        }
    }
    if (n > end_ - fill_) {
        // A new chunk: twice the last one up to a limit, and at least the string.
        const std::uint64_t grown =
            chunk_units_.empty() ? slot_units : std::min(max_chunk_units, chunk_units_.back() * 2);
        // Rounded up to whole slots: 5000 units in an empty arena take a chunk of 8192, two slots.
        const std::uint64_t units = std::max(grown, (n + slot_units - 1) & ~slot_mask);
        std::unique_ptr<char16_t[]> c(new (std::nothrow) char16_t[units]);
        if (!c) return false;
        // Positions continue at the next slot boundary.
        const std::uint64_t first = slots_.size();
        for (std::uint64_t k = 0; k < units / slot_units; ++k)
            slots_.push_back(c.get() + k * slot_units);
        // The rest of the old chunk stays unused, so a string lies within one chunk and view() can
        // return it in one piece.
        fill_ = first * slot_units;
        end_ = fill_ + units;
        chunk_units_.push_back(units);
        chunks_.push_back(std::move(c));
    }
    std::memcpy(slots_[fill_ >> slot_bits] + (fill_ & slot_mask), s.data(), n * sizeof(char16_t));
    *pos = last_pos_ = fill_;
    last_len_ = n;
    fill_ += n;
    return true;
}

void arena::clear() {
    chunks_ = decltype(chunks_)();
    chunk_units_ = {};
    slots_ = {};
    fill_ = end_ = 0;
    last_pos_ = last_len_ = 0;
}

std::size_t arena::bytes() const {
    std::size_t b = slots_.capacity() * sizeof(char16_t*);
    for (std::uint64_t u : chunk_units_) b += static_cast<std::size_t>(u) * sizeof(char16_t);
    return b;
}

// ---- dictionary ----

std::uint32_t dictionary::hash(std::u16string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the units
    for (char16_t c : s) h = (h ^ c) * 0x100000001b3ull;
    // Folds the upper half in, because the slot is chosen by the low bits.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void dictionary::grow() {
    const std::size_t size = table_.empty() ? 64 : table_.size() * 2;
    std::vector<std::uint32_t> t(size, 0);
    const std::size_t mask = size - 1;
    for (std::uint32_t id = 1; id < pos_.size(); ++id) {
        std::size_t i = hash_[id] & mask;
        while (t[i] != 0) i = (i + 1) & mask;
        t[i] = id;
    }
    table_.swap(t);
}

bool dictionary::intern(std::u16string_view s, arena& a, std::uint32_t* id, bool* added) {
    if (added) *added = false;
    if (s.empty()) {
        *id = 0;
        return true;
    }
    a_ = &a;
    if (pos_.empty()) {  // id 0 stands for the empty string
        pos_.push_back(0);
        len_.push_back(0);
        hash_.push_back(0);
    }
    if (s.size() > UINT32_MAX || pos_.size() >= UINT32_MAX) return false;
    // Keeps at least half the slots free, so probing ends at a free one. With 64 slots the table
    // doubles once pos_ holds 32 entries, id 0 included. The mask below depends on the new size.
    if ((pos_.size() + 1) * 2 > table_.size()) grow();
    const std::uint32_t h = hash(s);
    const std::size_t mask = table_.size() - 1;
    std::size_t i = h & mask;
    for (; table_[i] != 0; i = (i + 1) & mask) {
        const std::uint32_t k = table_[i];
        if (hash_[k] == h && same(at(k), s)) {
            *id = k;
            return true;
        }
    }
    std::uint64_t p = 0;
    if (!a.add(s, &p)) return false;
    const auto k = static_cast<std::uint32_t>(pos_.size());
    pos_.push_back(p);
    len_.push_back(static_cast<std::uint32_t>(s.size()));
    hash_.push_back(h);
    table_[i] = k;
    *id = k;
    if (added) *added = true;
    return true;
}

void dictionary::clear() {
    pos_ = {};
    len_ = {};
    hash_ = {};
    table_ = {};
}

std::size_t dictionary::bytes() const {
    return pos_.capacity() * 8 + (len_.capacity() + hash_.capacity() + table_.capacity()) * 4;
}

// ---- comparison ----

int compare_joined(std::u16string_view a0, std::u16string_view a1, std::u16string_view b0,
                   std::u16string_view b1) {
    // Compares the common length of the two front pieces, cuts it off and goes on, without joining
    // anything. "ab" + "c" against "a" + "bd" compares a with a, b with b, then c with d, and is
    // negative. A text that runs out first sorts first.
    for (;;) {
        if (a0.empty()) std::swap(a0, a1);
        if (b0.empty()) std::swap(b0, b1);
        if (a0.empty() || b0.empty()) return a0.empty() ? (b0.empty() ? 0 : -1) : 1;
        const std::size_t n = std::min(a0.size(), b0.size());
        const int c = a0.substr(0, n).compare(b0.substr(0, n));
        if (c != 0) return c;
        a0.remove_prefix(n);
        b0.remove_prefix(n);
    }
}

}  // namespace ds::store
