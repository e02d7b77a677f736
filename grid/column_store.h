// The grid's compact cell storage: integers in as few bytes as their range
// needs, one bit per "no value", and strings whose folder part is kept once.
// Internal to the grid; nothing above it sees these types.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ds::store {

// One bit per row.
class bits {
  public:
    [[nodiscard]] bool get(std::size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1; }
    void set(std::size_t i, bool v) {
        const std::uint64_t m = std::uint64_t{1} << (i & 63);
        words_[i >> 6] = v ? words_[i >> 6] | m : words_[i >> 6] & ~m;
    }
    void push_back(bool v) {
        if ((n_ & 63) == 0) words_.push_back(0);
        set(n_++, v);
    }
    // Hints that bit i is read soon (for walks in an order other than the rows').
    void prefetch(std::size_t i) const {
#if defined(__GNUC__)
        __builtin_prefetch(words_.data() + (i >> 6));
#else
        (void)i;
#endif
    }
    [[nodiscard]] std::size_t size() const { return n_; }
    [[nodiscard]] std::size_t count() const;
    void clear() {
        words_ = {};
        n_ = 0;
    }
    [[nodiscard]] std::size_t bytes() const { return words_.capacity() * 8; }

  private:
    std::vector<std::uint64_t> words_;
    std::size_t n_ = 0;
};

// 64-bit integers stored as offsets from a base in w whole bytes (0 to 8), w
// the fewest that hold the values written so far. A value outside the range
// re-encodes the column at least one byte wider, so that happens at most eight
// times; w = 0 holds a column whose values are all equal. Arithmetic is modulo
// 2^64, so eight bytes hold every value whatever the base.
class packed_ints {
  public:
    [[nodiscard]] std::int64_t get(std::size_t i) const {
        if (w_ == 0) return base_;
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(base_) +
                                         (load(data_.get() + i * w_) & mask_));
    }
    void set(std::size_t i, std::int64_t v) {
        if (!fits(v)) widen(v);
        if (w_ > 0) store(i, v);
    }
    void push_back(std::int64_t v);
    [[nodiscard]] std::size_t size() const { return n_; }
    [[nodiscard]] unsigned width() const { return w_; }
    void clear();
    [[nodiscard]] std::size_t bytes() const { return cap_; }

  private:
    static constexpr std::size_t pad = 8;  // an 8-byte load at the last value stays inside

    [[nodiscard]] bool fits(std::int64_t v) const {
        if (!any_) return false;
        return static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(base_) <= mask_;
    }
    static std::uint64_t load(const std::uint8_t* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if constexpr (std::endian::native == std::endian::big) v = byteswap(v);
        return v;
    }
    static std::uint64_t byteswap(std::uint64_t v) {
        std::uint64_t r = 0;
        for (int k = 0; k < 8; ++k) r = (r << 8) | ((v >> (8 * k)) & 0xFF);
        return r;
    }
    // One 8-byte read and write, keeping the bytes of the values after it.
    void store(std::size_t i, std::int64_t v) {
        const std::uint64_t off = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(base_);
        std::uint8_t* p = data_.get() + i * w_;
        std::uint64_t word = (load(p) & ~mask_) | off;
        if constexpr (std::endian::native == std::endian::big) word = byteswap(word);
        std::memcpy(p, &word, 8);
    }
    void widen(std::int64_t v);
    void reserve_for(std::size_t n, unsigned w);

    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t n_ = 0, cap_ = 0;  // cap_: bytes of data_
    unsigned w_ = 0;
    std::uint64_t mask_ = 0;
    std::int64_t base_ = 0;
    std::int64_t lo_ = 0, hi_ = 0;  // every value written since the last clear lies within
    bool any_ = false;
};

// Strings of UTF-16 units in chunks that never move, so views stay valid until
// clear(). Chunks start small and grow, so a short list holds little. A string
// that starts with the one added just before it only adds its rest (and one
// that the previous one starts with adds nothing): a file's name and its path's
// name part are stored once.
class arena {
  public:
    // Position of the stored copy of s; false when no memory was to be had.
    bool add(std::u16string_view s, std::uint64_t* pos);
    [[nodiscard]] std::u16string_view view(std::uint64_t pos, std::size_t len) const {
        if (len == 0) return {};
        return {slots_[pos >> slot_bits] + (pos & slot_mask), len};
    }
    void clear();
    [[nodiscard]] std::size_t bytes() const;

  private:
    static constexpr unsigned slot_bits = 12;
    static constexpr std::uint64_t slot_units = std::uint64_t{1} << slot_bits;
    static constexpr std::uint64_t slot_mask = slot_units - 1;
    static constexpr std::uint64_t max_chunk_units = std::uint64_t{1} << 20;

    std::vector<std::unique_ptr<char16_t[]>> chunks_;
    std::vector<std::uint64_t> chunk_units_;
    std::vector<char16_t*> slots_;  // the chunk memory of every slot_units positions
    std::uint64_t fill_ = 0, end_ = 0;
    std::uint64_t last_pos_ = 0, last_len_ = 0;  // the string added last
};

// Distinct strings kept once, each with a small id; id 0 is the empty string.
class dictionary {
  public:
    // The id of s, added when new (*added tells); false when s cannot be stored.
    bool intern(std::u16string_view s, arena& a, std::uint32_t* id, bool* added = nullptr);
    [[nodiscard]] std::u16string_view at(std::uint32_t id) const {
        return id == 0 ? std::u16string_view() : a_->view(pos_[id], len_[id]);
    }
    [[nodiscard]] std::uint64_t pos(std::uint32_t id) const { return pos_[id]; }
    [[nodiscard]] std::size_t size() const { return pos_.empty() ? 1 : pos_.size(); }
    void clear();
    [[nodiscard]] std::size_t bytes() const;

  private:
    static std::uint32_t hash(std::u16string_view s);
    void grow();

    const arena* a_ = nullptr;
    std::vector<std::uint64_t> pos_;
    std::vector<std::uint32_t> len_, hash_;
    std::vector<std::uint32_t> table_;  // id, or 0 for a free slot; size a power of two
};

// Whether two texts are equal, compared as bytes (the library's comparison of
// UTF-16 texts goes unit by unit).
inline bool same(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// Three-way comparison by UTF-16 code units of a0 + a1 against b0 + b1.
int compare_joined(std::u16string_view a0, std::u16string_view a1, std::u16string_view b0,
                   std::u16string_view b1);

// Where a string splits into a folder part (through its last '/' or '\'; may
// be empty) and the rest.
inline std::size_t folder_length(std::u16string_view s) {
    const std::size_t k = s.find_last_of(u"/\\");
    return k == std::u16string_view::npos ? 0 : k + 1;
}

}  // namespace ds::store
