// The grid as its users see it: rows on show by number from 1, cells by row and
// column, sort and filter, and a listener told of every change. The cells live
// in table.h, the rows on show in row_list.h, the sort in record_sort.h and the
// sort and filter texts in query.h.
#include "grid/grid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>
#include <utility>

#include "base/text.h"
#include "grid/query.h"
#include "grid/record_sort.h"
#include "grid/row_list.h"
#include "grid/table.h"

namespace ds {

// ---- cell_text ----

std::u16string cell_text::str() const {
    std::u16string s;
    assign_to(s);
    return s;
}

void cell_text::assign_to(std::u16string& out) const {
    // head() makes the check for a changed grid, so tail_ can then be read directly.
    out.assign(head());
    out.append(tail_);
}

bool cell_text::starts_with(std::u16string_view prefix) const {
    const std::u16string_view h = head();
    if (prefix.size() <= h.size()) return h.starts_with(prefix);
    // A prefix longer than the head must begin with all of it, and its rest must begin the tail:
    // with "C:/a/" + "b.txt", the prefix "C:/a/b" leaves "b" for the tail.
    return prefix.starts_with(h) && tail_.starts_with(prefix.substr(h.size()));
}

bool operator==(const cell_text& a, std::u16string_view b) {
    const std::u16string_view h = a.head();
    // The size test comes first: once it holds, b is at least as long as the head and substr
    // cannot throw.
    return b.size() == h.size() + a.tail_.size() && b.starts_with(h) &&
           b.substr(h.size()) == a.tail_;
}

bool operator==(const cell_text& a, const cell_text& b) {
    return a.size() == b.size() &&
           store::compare_joined(a.head(), a.tail(), b.head(), b.tail()) == 0;
}

// Reached from check() when the grid's change counter no longer matches the one the view was made
// with. It stops the program, as the views may point at text that has moved or gone.
void cell_text::used_after_change() {
    std::fputs("dupsweeper: a cell's text was used after its grid changed\n", stderr);
    std::abort();
}

std::string to_utf8(const cell_text& t) {
    // Exact part by part: the head ends in a separator, so no pair of surrogates
    // straddles the two.
    std::string s = to_utf8(t.head());
    s += to_utf8(t.tail());
    return s;
}

// ---- the search ----

namespace {

// One unit folds to one unit, so positions in folded and unfolded text agree.
char16_t fold_letter(char16_t ch) { return lower_unit(ch); }

// Whether text holds needle (already folded), letters in either case.
bool holds_folded(std::u16string_view text, std::u16string_view needle) {
    // Also keeps the subtraction below from wrapping. The needle must not be empty, since
    // needle[0] is read; apply_search returns early for an empty one.
    if (needle.size() > text.size()) return false;
    const char16_t first = needle[0];
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        // Text is folded as it is read, without a folded copy; most positions are dismissed on
        // this first unit.
        if (fold_letter(text[i]) != first) continue;
        std::size_t k = 1;
        while (k < needle.size() && fold_letter(text[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace

// ---- the grid ----

struct grid::impl {
    // defs must stay declared before t: members are initialised in declaration order, and t is
    // built from defs, not from the moved-from argument.
    explicit impl(std::vector<column_def> columns) : defs(std::move(columns)), t(defs) {}

    std::vector<column_def> defs;
    store::table t;
    // One bit per physical row, the joint verdict of filter and search. A new row starts out
    // visible.
    store::bits visible;
    // Every row in the current order; may still hold deleted rows, which are skipped.
    std::vector<std::uint32_t> order;
    // Set by deleterow, which leaves the dead index in order. rebuild_shown sweeps such indexes
    // out, and sort() clears the flag after remaking the order.
    bool order_has_deleted = false;
    bool all_visible = true;  // no filter hides a row: the order is what is shown
    // Physical indexes of the rows on show; row number r sits at position r - 1.
    store::row_list shown;
    long cur = 0;
    std::string sort_text, filter_text;
    // The keys, like the filter and the search, are merely stored when set; they take effect when
    // sort() or filter() runs.
    std::vector<query::sort_key> keys;
    query::filter filt;
    std::u16string search_text, search_folded;
    int search_column = 0, search_group = 0;
    bool redraw = true;
    grid_listener* listener = nullptr;
    // Changes so far: a cell_text holds while this stays as it was.
    std::uint64_t changes = 0;

    // phys() does no checking of its own, so callers test this first.
    bool row_ok(long row) const {
        return row >= 1 && static_cast<std::size_t>(row) <= shown.size();
    }
    bool col_ok(int c) const { return c >= 1 && c <= static_cast<int>(t.cols.size()); }
    const store::column& col(int c) const { return t.cols[static_cast<std::size_t>(c - 1)]; }
    // The row whose physical index phys() gave last: a row's cells are mostly
    // written and read one after the other.
    mutable long phys_row = 0;
    mutable std::uint32_t phys_of = 0;
    // phys_row 0 means nothing is remembered, as row numbers start at 1. Whatever changes shown
    // must reset phys_row or set both fields, or cells of the wrong row are read and written.
    // Const readers write these fields too, so threads reading at once must not come through here;
    // itemview_shared and read_column use copy_out instead.
    std::uint32_t phys(long row) const {
        if (row != phys_row) {
            phys_of = shown.at(static_cast<std::size_t>(row - 1));
            phys_row = row;
        }
        return phys_of;
    }

    // The counter goes up here and again in done(), listener or not, so a cell_text taken inside
    // about_to_change is ended by the change that follows.
    void about(grid_listener::change c, long row) {
        ++changes;
        if (listener) listener->about_to_change(c, row);
    }
    void done(grid_listener::change c, long row, int column) {
        // Counted before the listener is told, so a cell_text it takes inside changed() is still
        // good afterwards.
        ++changes;
        if (listener) listener->changed(c, row, column);
    }

    // Writes one cell when the row and column exist and accept(column) agrees,
    // with the listener told before and after.
    template <class Accept, class Write>
    int write_cell(long row, int column, Accept&& accept, Write&& write) {
        // All refusals come before about(): a write that returns -1 tells the listener nothing and
        // leaves existing cell_text views valid.
        if (!row_ok(row) || !col_ok(column)) return -1;
        auto& c = t.cols[static_cast<std::size_t>(column - 1)];
        if (!accept(c)) return -1;
        const std::uint32_t p = phys(row);
        about(grid_listener::change::cells, row);
        write(c, p);
        done(grid_listener::change::cells, row, column);
        return 1;
    }

    // Sort keys, filter and search are left in place, so they apply to rows added later at the
    // next sort() or filter().
    void clear_rows() {
        t.clear();
        visible.clear();
        order = {};
        order_has_deleted = false;
        all_visible = true;
        shown.clear();
        phys_row = 0;
        cur = 0;
    }

    // Rebuilds the rows on show from the current order and visibility, keeping
    // the current row when it is still on show.
    void rebuild_shown(long old_cur_phys) {
        if (order_has_deleted) {
            // Compacts in place; w cannot overtake the read position. With row 1 deleted, {3, 1,
            // 2} becomes {3, 2}.
            std::size_t w = 0;
            for (std::uint32_t p : order)
                if (t.alive.get(p)) order[w++] = p;
            order.resize(w);
            order_has_deleted = false;
        }
        // Row numbers are about to mean other rows, so the remembered lookup is dropped; cur stays
        // 0 unless the old row turns up again below.
        phys_row = 0;
        cur = 0;
        if (all_visible) {
            // The whole order can be copied because dead rows were swept out above and no live row
            // is hidden.
            shown.assign(order);
            // -1 stands for no current row and must not reach the cast, which would make it a
            // large index.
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
            // After a sort, neighbours in order can lie far apart in the bit set, so the bit
            // needed 32 steps on is fetched early. It is a hint and does not affect the result.
            if (i + ahead < order.size()) visible.prefetch(order[i + ahead]);
            if (!visible.get(p)) continue;
            shown.push_back(p);
            // The size just after the push is the row's number, counted from 1.
            if (static_cast<long>(p) == old_cur_phys) cur = static_cast<long>(shown.size());
        }
    }

    // Whether the text of physical row p in the search column holds the needle;
    // head_found remembers, per folder part, whether that part alone holds it.
    bool found(std::uint32_t p, std::vector<std::int8_t>& head_found,
               std::u16string& joined) const {
        const store::column& c = col(search_column);
        if (c.null.get(p)) return false;
        const store::text x = t.text_at(c, p);
        const std::u16string_view n = search_folded;
        if (!x.head.empty()) {
            // Rows with the same folder part have the same id here, so each folder is searched
            // once. In head_found -1 means not searched yet, 0 no match and 1 a match.
            const auto id = static_cast<std::size_t>(c.v.get(p));
            if (id >= head_found.size()) head_found.resize(id + 1, -1);
            if (head_found[id] < 0) head_found[id] = holds_folded(x.head, n) ? 1 : 0;
            if (head_found[id] == 1) return true;
        }
        if (holds_folded(x.tail, n)) return true;
        if (x.head.empty() || n.size() < 2) return false;
        // A match across the two parts.
        const std::size_t k = n.size() - 1;
        // Taking one unit less than the needle from each side means a match in joined must cross
        // the boundary. For "a/b", head "x/a/" gives "a/" and tail "bc.txt" gives "bc"; "a/bc"
        // holds it. The min calls cover parts shorter than that.
        joined.assign(x.head.substr(x.head.size() - std::min(k, x.head.size())));
        joined.append(x.tail.substr(0, std::min(k, x.tail.size())));
        return holds_folded(joined, n);
    }

    // The search's verdict on every alive row that passes the condition: its own
    // text or, for a row of a group, any row of its group.
    void apply_search() {
        if (search_folded.empty()) return;
        std::vector<std::int8_t> head_found;
        std::u16string joined;
        std::unordered_set<std::int64_t> groups;
        // Rows that match by themselves. None can be hidden during the first pass, because a later
        // row may still bring in their group.
        std::vector<std::uint8_t> own(t.nphys, 0);
        const store::column* g = search_group > 0 ? &col(search_group) : nullptr;
        // No group column, or no value in it, counts as 0; the callers treat 0 and below as
        // belonging to no group.
        auto group_of = [&](std::uint32_t p) -> std::int64_t {
            return g == nullptr || g->null.get(p) ? 0 : g->v.get(p);
        };
        for (std::uint32_t p = 0; p < t.nphys; ++p) {
            // Relies on filter() having just set the visible bits: a row the filter hides cannot
            // match and so cannot bring in its group.
            if (!t.alive.get(p) || !visible.get(p) || !found(p, head_found, joined)) continue;
            own[p] = 1;
            if (const std::int64_t group = group_of(p); group > 0) groups.insert(group);
        }
        for (std::uint32_t p = 0; p < t.nphys; ++p) {
            if (!t.alive.get(p) || !visible.get(p) || own[p]) continue;
            const std::int64_t group = group_of(p);
            // If groups are 5, 5 and 0 and the first row alone matches, the second stays through
            // its group and the third is hidden.
            if (group <= 0 || !groups.count(group)) visible.set(p, false);
        }
    }

    // Whether physical row p passes the filter.
    bool passes(std::uint32_t p) const {
        if (filt.keeps_every_row()) return true;
        const store::column& c = col(filt.column);
        // A cell with no value fails every comparison, <> included.
        if (c.null.get(p)) return false;
        if (c.type == coltype::real) return filt.keeps(c.real_at(p));
        return filt.keeps(c.v.get(p));
    }
};

grid::grid(std::vector<column_def> columns) : d_(std::make_unique<impl>(std::move(columns))) {}

// Defined here, where impl is complete, because unique_ptr needs the full type to delete it.
grid::~grid() = default;
// The source of a move is left without an impl, so it may then be assigned to or destroyed, but
// not otherwise used.
grid::grid(grid&&) noexcept = default;
grid& grid::operator=(grid&&) noexcept = default;

const std::vector<column_def>& grid::columns() const { return d_->defs; }
int grid::columncount() const { return static_cast<int>(d_->defs.size()); }
int grid::column_number(std::string_view name) const { return query::find_column(d_->defs, name); }

long grid::insertrow(long before) {
    impl& d = *d_;
    // Refused before the listener hears of it, both for a position other than 0 and when the table
    // can take no more rows.
    if (before != 0 || !d.t.can_append()) return -1;
    const long row = static_cast<long>(d.shown.size()) + 1;
    d.about(grid_listener::change::insert_row, row);
    // visible, order and shown must each grow by one along with the table. The row goes on show at
    // the end even if the filter would hide it, until filter() next runs.
    const std::uint32_t p = d.t.append();
    d.visible.push_back(true);
    d.order.push_back(p);
    d.shown.push_back(p);
    // The new row is remembered, so the setitem calls that usually follow need no lookup.
    d.phys_row = row;
    d.phys_of = p;
    d.done(grid_listener::change::insert_row, row, 0);
    return row;
}

int grid::deleterow(long row) {
    impl& d = *d_;
    if (!d.row_ok(row)) return -1;
    d.about(grid_listener::change::delete_row, row);
    // Looked up before the erase, after which the same number names the next row.
    const std::uint32_t p = d.phys(row);
    d.shown.erase(static_cast<std::size_t>(row - 1));
    d.phys_row = 0;
    // The row is marked dead and its cells stay where they are, so physical indexes of other rows
    // do not move. Its entry in order remains until the next rebuild.
    d.t.alive.set(p, false);
    d.order_has_deleted = true;
    --d.t.alive_count;
    const long n = static_cast<long>(d.shown.size());
    // With 5 rows and row 4 current, deleting row 2 makes it 3. Deleting current row 5 of 5 gives
    // min(5, 4) = 4, and deleting the sole row gives 0.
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
    d.clear_rows();
    d.done(grid_listener::change::reset_all, 0, 0);
    return 1;
}

long grid::rowcount() const { return static_cast<long>(d_->shown.size()); }
// Counts rows hidden by the search as well as by the filter; deleted rows are in neither number.
long grid::filteredcount() const { return static_cast<long>(d_->t.alive_count - d_->shown.size()); }
long grid::getrow() const { return d_->cur; }

int grid::setrow(long row) {
    // Accepted in an empty grid too. Moving the current row is not reported to the listener.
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
    // A bad address gives the same empty value as a cell without one, so a caller who must tell
    // them apart has to check the range.
    if (!d.row_ok(row) || !d.col_ok(column)) return {};
    const auto& c = d.col(column);
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return {};
    switch (c.type) {
        case coltype::i32:
        case coltype::i64:
            return c.v.get(p);
        case coltype::real:
            return c.real_at(p);
        case coltype::str: {
            const store::text t = d.t.text_at(c, p);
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
    const auto& c = d.col(column);
    if (c.type != coltype::str) return std::nullopt;
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return std::nullopt;
    const store::text t = d.t.text_at(c, p);
    std::u16string s(t.head);
    s.append(t.tail);
    return s;
}

std::optional<double> grid::getitemnumber(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.col(column);
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return std::nullopt;
    switch (c.type) {
        case coltype::i32:
        case coltype::i64:
            // Integers beyond 2^53 in size may be rounded, as a double cannot hold them all;
            // getitemint gives them exactly.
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
    const auto& c = d.col(column);
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return std::nullopt;
    // A real column gives nullopt here; its value is not cut down to an integer.
    if (c.type != coltype::i32 && c.type != coltype::i64) return std::nullopt;
    return c.v.get(p);
}

std::optional<datetime> grid::getitemdatetime(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return std::nullopt;
    const auto& c = d.col(column);
    if (c.type != coltype::datetime) return std::nullopt;
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return std::nullopt;
    return datetime{c.v.get(p)};
}

cell_text grid::itemview(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return {};
    const auto& c = d.col(column);
    if (c.type != coltype::str) return {};
    const std::uint32_t p = d.phys(row);
    if (c.null.get(p)) return {};
    const store::text t = d.t.text_at(c, p);
    // The view points at the change counter inside impl, which stays put when the grid object is
    // moved.
    return cell_text(t.head, t.tail, &d.changes);
}

cell_text grid::itemview_shared(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return {};
    const auto& c = d.col(column);
    if (c.type != coltype::str) return {};
    std::uint32_t p = 0;
    // Goes round phys(), which would write the remembered row while other threads read it. The
    // null counter pointer below switches off the check for later changes.
    d.shown.copy_out(static_cast<std::size_t>(row - 1), 1, &p);
    if (c.null.get(p)) return {};
    const store::text t = d.t.text_at(c, p);
    return cell_text(t.head, t.tail, nullptr);
}

bool grid::isnull(long row, int column) const {
    const impl& d = *d_;
    if (!d.row_ok(row) || !d.col_ok(column)) return true;
    return d.col(column).null.get(d.phys(row));
}

int grid::setitem(long row, int column, const cell_value& value) {
    // The case numbers are the positions of the types in cell_value and must follow its order.
    // Each goes to the typed overload, so the same type rules hold here.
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
            // A value that does not fit is refused, not cut off: 3000000000 returns -1 for an i32
            // column.
            if (c.type == coltype::i32)
                return value >= std::numeric_limits<std::int32_t>::min() &&
                       value <= std::numeric_limits<std::int32_t>::max();
            return c.type == coltype::i64 || c.type == coltype::real;
        },
        [&](auto& c, std::uint32_t p) {
            if (c.type == coltype::real) {
                d_->t.set_real(c, p, static_cast<double>(value));
                return;
            }
            c.v.set(p, value);
            // Without this a cell that held no value would go on reading as empty, since readers
            // test the null bit before the value.
            c.null.set(p, false);
        });
}

int grid::setitem(long row, int column, double value) {
    return d_->write_cell(
        row, column, [](const auto& c) { return c.type == coltype::real; },
        [&](auto& c, std::uint32_t p) { d_->t.set_real(c, p, value); });
}

int grid::setitem(long row, int column, std::u16string_view value) {
    // Filled in by the accept step and used by the write step, which runs when accept has returned
    // true. The type is tested before encode, so text meant for a column of another type is not
    // stored.
    store::string_code code;
    return d_->write_cell(
        row, column,
        // The text is stored first: when that fails nothing changes.
        [&](auto& c) { return c.type == coltype::str && d_->t.encode(c, value, &code); },
        [&](auto& c, std::uint32_t p) {
            d_->t.put(c, p, code);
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

// Works for any column type. Just the null bit is set; the old value stays in storage, unseen
// because readers test the bit first.
int grid::setnull(long row, int column) {
    return d_->write_cell(
        row, column, [](const auto&) { return true; },
        [](auto& c, std::uint32_t p) { c.null.set(p, true); });
}

int grid::setsort(std::string_view text) {
    // Parsed into a local first, so a malformed text leaves both the old keys and the old sort
    // text in place.
    auto keys = query::parse_sort(text, d_->defs);
    if (!keys) return -1;
    d_->keys = std::move(*keys);
    d_->sort_text = std::string(text);
    return 1;
}

int grid::sort() {
    impl& d = *d_;
    d.about(grid_listener::change::reset_all, 0);
    // The current row is remembered by physical index, which a sort leaves alone while row numbers
    // change.
    const long cur_phys = d.cur > 0 ? static_cast<long>(d.phys(d.cur)) : -1;
    store::sort_rows(d.t, d.keys, d.order);
    d.order_has_deleted = false;  // only rows alive were sorted
    d.rebuild_shown(cur_phys);
    d.done(grid_listener::change::reset_all, 0, 0);
    return 1;
}

int grid::setfilter(std::string_view condition) {
    auto f = query::parse_filter(condition, d_->defs);
    if (!f) return -1;
    d_->filt = *f;
    d_->filter_text = std::string(condition);
    return 1;
}

int grid::filter() {
    impl& d = *d_;
    d.about(grid_listener::change::reset_all, 0);
    const long cur_phys = d.cur > 0 ? static_cast<long>(d.phys(d.cur)) : -1;
    // Each live row is judged afresh, so rows hidden earlier can return. This must come before
    // apply_search, which just clears bits.
    for (std::uint32_t p = 0; p < d.t.nphys; ++p)
        if (d.t.alive.get(p)) d.visible.set(p, d.passes(p));
    d.apply_search();
    // Worked out after the search has had its say, as rebuild_shown copies the whole order when
    // this is true. Dead rows do not count, and the loop ends at the first hidden row.
    bool all = true;
    for (std::uint32_t p = 0; p < d.t.nphys && all; ++p)
        all = !d.t.alive.get(p) || d.visible.get(p);
    d.all_visible = all;
    d.rebuild_shown(cur_phys);
    d.done(grid_listener::change::reset_all, 0, 0);
    return 1;
}

int grid::setsearch(int column, std::u16string_view needle, int group_column) {
    impl& d = *d_;
    // Clearing the search works with any column numbers: they are not checked, and 0 is stored for
    // both.
    if (!needle.empty()) {
        if (!d.col_ok(column) || d.col(column).type != coltype::str) return -1;
        if (group_column != 0 &&
            (!d.col_ok(group_column) || (d.col(group_column).type != coltype::i32 &&
                                         d.col(group_column).type != coltype::i64)))
            return -1;
    }
    d.search_text = std::u16string(needle);
    // Folded once here for all rows to be searched, while searchtext() returns the needle as it
    // was given.
    d.search_folded = d.search_text;
    for (char16_t& ch : d.search_folded) ch = fold_letter(ch);
    d.search_column = needle.empty() ? 0 : column;
    d.search_group = needle.empty() ? 0 : group_column;
    return 1;
}

const std::u16string& grid::searchtext() const { return d_->search_text; }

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

// The grid does not own the listener, so whoever sets it must keep it alive or set nullptr before
// it goes.
void grid::set_listener(grid_listener* listener) { d_->listener = listener; }

long grid::physical(long row) const {
    if (!d_->row_ok(row)) return -1;
    // Uses the remembered lookup, so unlike read_column this is not for several threads at once.
    return static_cast<long>(d_->phys(row));
}

std::size_t grid::read_column(long first_row, std::size_t count, int column,
                              column_batch& out) const {
    const impl& d = *d_;
    if (!d.row_ok(first_row) || !d.col_ok(column)) return 0;
    const std::size_t from = static_cast<std::size_t>(first_row - 1);
    // row_ok has made sure that from is below the size, so this cannot wrap. With 1000 rows,
    // first_row 993 and count 256, from is 992 and n is 8.
    const std::size_t n = std::min(count, d.shown.size() - from);
    // The ids are local and the results go into the caller's batch, so threads do not meet as long
    // as each brings its own batch.
    std::vector<std::uint32_t> ids(n);
    d.shown.copy_out(from, n, ids.data());
    const auto& c = d.col(column);
    out.null.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.null[i] = c.null.get(ids[i]) ? 1 : 0;
    switch (c.type) {
        case coltype::i32:
        case coltype::i64:
        case coltype::datetime:
            out.ints.resize(n);
            // Cells without a value are copied too, with whatever storage holds, so out.null must
            // be consulted before using a number.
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
                    const store::text t = d.t.text_at(c, ids[i]);
                    if (!t.head.empty()) need += t.head.size() + t.tail.size();
                }
            out.text.resize(need);
            std::size_t at = 0;
            for (std::size_t i = 0; i < n; ++i) {
                if (out.null[i]) {
                    // An empty view also stands for an empty string; out.null tells the two apart.
                    out.strs[i] = {};
                    continue;
                }
                const store::text t = d.t.text_at(c, ids[i]);
                if (t.head.empty()) {
                    // With no folder part the view points straight into the grid's own storage,
                    // with no copy.
                    out.strs[i] = t.tail;
                    continue;
                }
                char16_t* w = out.text.data() + at;
                std::copy(t.head.begin(), t.head.end(), w);
                std::copy(t.tail.begin(), t.tail.end(), w + t.head.size());
                out.strs[i] = {w, t.head.size() + t.tail.size()};
                // For joined values of 8 and 5 units, at goes 0, 8, 13 and ends equal to need,
                // provided both passes skip the same cells.
                at += t.head.size() + t.tail.size();
            }
            break;
        }
    }
    return n;
}

bool grid::is_consistent() const {
    const impl& d = *d_;
    const std::size_t n = d.t.nphys;
    // Every per-row store has one entry per physical row, deleted rows included; columns that
    // split off a folder part have two more to match.
    if (d.t.alive.size() != n || d.visible.size() != n) return false;
    for (const auto& c : d.t.cols) {
        if (c.null.size() != n || c.v.size() != n) return false;
        if (c.split && (c.tail_pos.size() != n || c.tail_len.size() != n)) return false;
    }
    if (d.t.alive.count() != d.t.alive_count) return false;
    // order: every alive row exactly once.
    std::vector<std::uint8_t> seen(n, 0);
    std::size_t alive_in_order = 0;
    for (std::uint32_t p : d.order) {
        // The range is tested before seen is indexed. An index listed twice fails even if its row
        // is dead.
        if (p >= n || seen[p]) return false;
        seen[p] = 1;
        if (d.t.alive.get(p)) ++alive_in_order;
    }
    // Dead rows may linger in order, so live ones are counted; with duplicates ruled out, equal
    // counts mean none is missing.
    if (alive_in_order != d.t.alive_count) return false;
    if (!d.shown.consistent() || d.shown.size() > d.t.alive_count) return false;
    // shown: alive, visible rows, in the same relative order as in order.
    std::vector<std::uint32_t> pos(n, 0);
    // Indexing by the entries of order is possible because the loop above has checked that each is
    // below n.
    for (std::size_t i = 0; i < d.order.size(); ++i)
        pos[d.order[i]] = static_cast<std::uint32_t>(i);
    bool ok = true;
    long prev = -1;
    std::fill(seen.begin(), seen.end(), 0);
    d.shown.for_each([&](std::uint32_t p) {
        // The walk goes on after a failure, so the remaining calls return at once and keep the
        // verdict.
        if (!ok) return;
        if (p >= n || !d.t.alive.get(p) || !d.visible.get(p) || seen[p]) {
            ok = false;
            return;
        }
        seen[p] = 1;
        // Positions must rise strictly. With order {4, 2, 7}, shown {4, 7} gives 0 then 2 and
        // passes, while {7, 4} gives 2 then 0 and fails. Starting prev at -1 lets position 0
        // through.
        if (static_cast<long>(pos[p]) <= prev) ok = false;
        prev = pos[p];
    });
    if (!ok) return false;
    if (d.cur < 0 || d.cur > static_cast<long>(d.shown.size())) return false;
    return true;
}

}  // namespace ds
