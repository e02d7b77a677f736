// The grid's cells: a column of compact storage for each column of the
// definition, the texts of all columns in one arena and dictionary, and which
// rows are alive. Rows are addressed by physical id, the order of appending;
// which of them are on show, and in what order, is the grid's business.
// Internal to the grid.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/tunable.h"
#include "grid/column_def.h"
#include "grid/column_store.h"

namespace ds {
namespace tuning {
// Distinct whole values a string column keeps once each before it stores every
// value as a folder part kept once and a rest per row (which it does once they
// are also more than an eighth of its rows): extensions and notes stay whole,
// names and paths split within their first rows. 0 splits a column as soon as
// its values are that varied; the largest value never splits one.
inline constinit tunable<std::uint32_t> whole_values_up_to{256};
}  // namespace tuning

namespace store {

// Longest string a cell holds, in UTF-16 units.
inline constexpr std::uint64_t max_len = (std::uint64_t{1} << 26) - 1;

// Real numbers with at most 20 binary fraction digits (sizes in megabytes are
// whole bytes / 2^20) are kept as whole numbers scaled by 2^20; a column that
// meets any other value keeps the bits of each double.
inline constexpr double real_scale = 1048576.0;
inline constexpr double real_unscale = 1.0 / real_scale;

// One column: a bit per "no value" and the values packed. Integers and
// date-times (milliseconds) are the values themselves; reals are scaled (or
// their bits, when raw); strings are dictionary ids of the whole value or, when
// split, of the folder part, with the rest's place and length in the arena.
struct column {
    coltype type;
    bits null;
    packed_ints v;
    packed_ints tail_pos, tail_len;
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

// A string cell as its two stored parts; the value is head + tail, and head is
// empty or ends in '/' or '\'.
struct text {
    std::u16string_view head, tail;
};

// The stored form of a string: an id (and, split, the rest's place and length).
struct string_code {
    std::int64_t id = 0;
    std::uint64_t tail_pos = 0;
    std::int64_t tail_len = 0;
};

class table {
  public:
    explicit table(const std::vector<column_def>& defs);

    std::vector<column> cols;
    arena texts;
    dictionary dict;
    bits alive;
    std::uint32_t nphys = 0;
    std::size_t alive_count = 0;

    [[nodiscard]] text text_at(const column& c, std::uint32_t p) const {
        const auto id = static_cast<std::uint32_t>(c.v.get(p));
        if (!c.split) return {{}, dict.at(id)};
        return {dict.at(id), texts.view(static_cast<std::uint64_t>(c.tail_pos.get(p)),
                                        static_cast<std::size_t>(c.tail_len.get(p)))};
    }

    // The stored form of s, made before any cell changes; false when it cannot
    // be stored (nothing changed then).
    bool encode(column& c, std::u16string_view s, string_code* out);
    void put(column& c, std::size_t p, const string_code& code);
    void set_real(column& c, std::uint32_t p, double value);

    // Whether a row can be appended, with every initial value in its stored form.
    bool can_append();
    // Appends a row of initial values (after can_append); returns its id.
    std::uint32_t append();
    // Every row gone, the storage given back.
    void clear();

  private:
    bool split_column(column& c);
    bool prepare_initial(column& c);
    void push_initial(column& c);
    void make_raw(column& c);
};

}  // namespace store
}  // namespace ds
