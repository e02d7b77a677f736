/*
 * Holds cells column by column and changes a column's storage form when its values call for it. A
 * string goes through encode and then put, a real through set_real alone. Either path may convert
 * the whole column, to split strings or to raw bits, which makes the prepared initial value stale.
 * So can_append must come directly before append, with no such write between them. The string
 * columns share one dictionary and arena, which clear empties together with the cells.
 */
#include "grid/table.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ds::store {
namespace {

// Succeeds only when scaling loses nothing: 1.5 gives 1572864, but 0.1 gives about 104857.6 and
// fails. Negative zero fails as well, because a whole number cannot hold its sign.
bool scaled_code(double d, std::int64_t* out) {
    if (!std::isfinite(d) || (d == 0 && std::signbit(d))) return false;
    const double t = d * real_scale;
    if (t != std::trunc(t) || std::fabs(t) >= 0x1p62) return false;
    *out = static_cast<std::int64_t>(t);
    return true;
}

}  // namespace

table::table(const std::vector<column_def>& defs) {
    for (const auto& def : defs) {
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
        // A text too long would make encode, and with it can_append, fail for every row.
        if (c.type == coltype::str && !c.init_null && c.init_str.size() > max_len)
            c.init_null = true;
        cols.push_back(std::move(c));
    }
    clear();
}

bool table::encode(column& c, std::u16string_view s, string_code* out) {
    if (s.size() > max_len) return false;
    if (!c.split) {
        std::uint32_t id = c.last_id;
        bool added = false;
        if (!same(dict.at(id), s) && !dict.intern(s, texts, &id, &added)) return false;
        // Only texts new to the shared dictionary count. With the limit at 256, the 257th splits a
        // column of 2000 rows, as 257 * 8 = 2056 is more, but not one of 2056 rows.
        if (!added || ++c.distinct <= tuning::whole_values_up_to.get() ||
            std::uint64_t{c.distinct} * 8 <= c.v.size()) {
            c.last_id = id;
            out->id = id;
            return true;
        }
        if (!split_column(c)) return false;
    }
    const std::size_t k = folder_length(s);
    std::uint32_t id = 0;
    if (k > 0) {
        id = c.last_id;
        if (!same(dict.at(id), s.substr(0, k)) && !dict.intern(s.substr(0, k), texts, &id))
            return false;
        c.last_id = id;
    }
    const std::u16string_view tail = s.substr(k);
    if (!texts.add(tail, &out->tail_pos)) return false;
    out->id = id;
    out->tail_len = static_cast<std::int64_t>(tail.size());
    return true;
}

// Leaves the null bit alone, unlike set_real. A code must be put before the column's next encode,
// which may split the column and change the form.
void table::put(column& c, std::size_t p, const string_code& code) {
    c.v.set(p, code.id);
    if (c.split) {
        c.tail_pos.set(p, static_cast<std::int64_t>(code.tail_pos));
        c.tail_len.set(p, code.tail_len);
    }
}

// Turns a column of whole values into one of folder parts and rests. The rests
// are the ends of the values already stored, so nothing is copied.
bool table::split_column(column& c) {
    // Built aside and moved in at the end, so a failed intern leaves the column whole.
    packed_ints ids, pos, len;
    std::uint32_t last_head = 0;
    for (std::size_t p = 0; p < c.v.size(); ++p) {
        const auto id = static_cast<std::uint32_t>(c.v.get(p));
        const std::u16string_view s = dict.at(id);
        const std::size_t k = folder_length(s);
        std::uint32_t head = 0;
        if (k > 0) {
            head = last_head;
            if (!same(dict.at(head), s.substr(0, k)) && !dict.intern(s.substr(0, k), texts, &head))
                return false;
            last_head = head;
        }
        ids.push_back(head);
        // A value stored at 100 whose folder part has 9 units has its rest at 109.
        pos.push_back(id == 0 ? 0 : static_cast<std::int64_t>(dict.pos(id) + k));
        len.push_back(static_cast<std::int64_t>(s.size() - k));
    }
    c.v = std::move(ids);
    c.tail_pos = std::move(pos);
    c.tail_len = std::move(len);
    c.split = true;
    c.last_id = last_head;
    // The prepared initial value is still the id of a whole text, so it must be encoded again.
    c.init_ready = false;
    return true;
}

// The stored form of the initial value, made when the first row needs it.
bool table::prepare_initial(column& c) {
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
                // Cannot fail here, since clear() makes the column raw from the start when its
                // initial value does not scale.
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

void table::push_initial(column& c) {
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

bool table::can_append() {
    // The count is also the next id, so one more row at the maximum would wrap it to 0.
    if (nphys == std::numeric_limits<std::uint32_t>::max()) return false;
    for (auto& c : cols)
        if (!prepare_initial(c)) return false;
    return true;
}

std::uint32_t table::append() {
    for (auto& c : cols) push_initial(c);
    alive.push_back(true);
    ++alive_count;
    return nphys++;
}

// A real column meeting a value it cannot scale keeps raw bits from then on.
void table::make_raw(column& c) {
    packed_ints raw;
    // real_at decodes by real_raw, so the flag may change only after all values are read. Scaling
    // was exact, so each double comes back unchanged.
    for (std::size_t p = 0; p < c.v.size(); ++p)
        raw.push_back(std::bit_cast<std::int64_t>(c.real_at(p)));
    c.v = std::move(raw);
    c.real_raw = true;
    c.init_ready = false;
}

void table::set_real(column& c, std::uint32_t p, double value) {
    std::int64_t code = 0;
    // Storing 0.1 after 1.5 rewrites the 1.5 as bits too, and a later 1.5 is then stored as bits
    // as well.
    if (!c.real_raw && scaled_code(value, &code)) {
        c.v.set(p, code);
    } else {
        if (!c.real_raw) make_raw(c);
        c.v.set(p, std::bit_cast<std::int64_t>(value));
    }
    c.null.set(p, false);
}

void table::clear() {
    for (auto& c : cols) {
        c.null.clear();
        c.v.clear();
        c.tail_pos.clear();
        c.tail_len.clear();
        c.split = false;
        c.distinct = 0;
        // Old ids mean nothing once the dictionary is emptied below, and encode looks this one up
        // first, so it returns to 0, the id also used for no folder part.
        c.last_id = 0;
        c.init_ready = false;
        std::int64_t code = 0;
        c.real_raw = c.type == coltype::real && !c.init_null && !scaled_code(c.init_real, &code);
    }
    dict.clear();
    texts.clear();
    alive.clear();
    nphys = 0;
    alive_count = 0;
}

}  // namespace ds::store
