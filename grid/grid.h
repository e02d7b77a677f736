// The data grid behind both lists: typed columns stored column by column, every
// cell able to hold "no value", and a row index for the current sort and filter.
// Row numbers count the rows on show in the current order, from 1. Storage is
// compact: integers take the bytes their range needs, a value's folder part
// (text through its last '/' or '\') is kept once for all rows that share it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/datetime.h"
#include "grid/column_def.h"

namespace ds {

// Notified when the grid changes, so a view can follow without copying rows.
// about_to_change/changed come in pairs around every change.
class grid_listener {
  public:
    enum class change { insert_row, delete_row, cells, reset_all };
    virtual ~grid_listener() = default;
    virtual void about_to_change(change, long /*row*/) {}
    // For cells: row and column of the cell (column 0: several cells of the row).
    virtual void changed(change, long /*row*/, int /*column*/) {}
    virtual void setredraw(bool /*on*/) {}
    virtual void scrolltorow(long /*row*/) {}
};

// A string cell read without copying: the value as the grid stores it, in up to
// two parts (a folder part kept once for the rows that share it, then the rest).
// It holds while the grid does not change: any insertrow, deleterow, reset,
// setitem, setnull, sort or filter ends it, and a build with assertions on stops
// the program when one is used after that. Copy it (str(), assign_to, or
// std::u16string(t)) to keep it.
class cell_text {
  public:
    cell_text() = default;

    [[nodiscard]] std::size_t size() const { return head().size() + tail().size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    // The value is head() + tail(); head() is empty or ends in '/' or '\'.
    [[nodiscard]] std::u16string_view head() const {
        check();
        return head_;
    }
    [[nodiscard]] std::u16string_view tail() const {
        check();
        return tail_;
    }
    [[nodiscard]] std::u16string str() const;
    explicit operator std::u16string() const { return str(); }
    // Into out, whose room is reused.
    void assign_to(std::u16string& out) const;
    [[nodiscard]] bool starts_with(std::u16string_view prefix) const;

    friend bool operator==(const cell_text& a, std::u16string_view b);
    friend bool operator==(const cell_text& a, const cell_text& b);

  private:
    friend class grid;
    cell_text(std::u16string_view head, std::u16string_view tail, const std::uint64_t* changes)
        : head_(head), tail_(tail) {
#ifndef NDEBUG
        changes_ = changes;
        seen_ = changes ? *changes : 0;
#else
        (void)changes;
#endif
    }
    void check() const {
#ifndef NDEBUG
        if (changes_ && *changes_ != seen_) used_after_change();
#endif
    }
    [[noreturn]] static void used_after_change();

    std::u16string_view head_, tail_;
#ifndef NDEBUG
    const std::uint64_t* changes_ = nullptr;
    std::uint64_t seen_ = 0;
#endif
};

// The text as UTF-8 (base/text.h's to_utf8 of head() + tail()).
std::string to_utf8(const cell_text& t);

// Integer types other than std::int64_t and bool, for the setitem shorthand.
template <class T>
concept other_integer =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, std::int64_t>;

class grid {
  public:
    explicit grid(std::vector<column_def> columns);
    ~grid();
    grid(grid&&) noexcept;
    grid& operator=(grid&&) noexcept;
    grid(const grid&) = delete;
    grid& operator=(const grid&) = delete;

    [[nodiscard]] const std::vector<column_def>& columns() const;
    [[nodiscard]] int columncount() const;
    // Column number (from 1) of a column name, 0 if unknown.
    [[nodiscard]] int column_number(std::string_view name) const;

    // Appends one row with the definition's initial values; returns its row number.
    // The argument must be 0 (append); another value returns -1 and adds nothing.
    long insertrow(long before = 0);
    // Removes a row on show; the rows below move up. Returns 1, or -1 for a bad row.
    int deleterow(long row);
    // Removes every row (hidden ones too). Returns 1.
    int reset();
    // Rows on show.
    [[nodiscard]] long rowcount() const;
    // Rows hidden by the filter.
    [[nodiscard]] long filteredcount() const;
    // The current row (0 when there is none) and its setter (1 ok, -1 bad row;
    // 0 clears it). Deleting rows keeps it on a row on show or makes it 0; a sort
    // or filter keeps it on the same row while that row stays on show, else 0.
    [[nodiscard]] long getrow() const;
    int setrow(long row);

    // Cell access by row (on show, from 1) and column (from 1). Out-of-range rows or
    // columns, or a value of the wrong type, return nullopt / -1 and change nothing.
    [[nodiscard]] cell_value getitem(long row, int column) const;
    [[nodiscard]] std::optional<std::u16string> getitemstring(long row, int column) const;
    [[nodiscard]] std::optional<double> getitemnumber(long row, int column) const;
    [[nodiscard]] std::optional<std::int64_t> getitemint(long row, int column) const;
    [[nodiscard]] std::optional<datetime> getitemdatetime(long row, int column) const;
    // Fast read of a string cell, held until the grid changes (cell_text); empty
    // for no value or a bad address.
    [[nodiscard]] cell_text itemview(long row, int column) const;
    [[nodiscard]] bool isnull(long row, int column) const;

    // Writes a cell; 1 on success, -1 for a bad row, column or type. Integer values
    // go into integer and real columns, reals into real columns only.
    int setitem(long row, int column, const cell_value& value);
    int setitem(long row, int column, std::int64_t value);
    // Other integer types (int, long, ...) go through the 64-bit form.
    template <other_integer T>
    int setitem(long row, int column, T value) {
        return setitem(row, column, static_cast<std::int64_t>(value));
    }
    int setitem(long row, int column, double value);
    int setitem(long row, int column, std::u16string_view value);
    int setitem(long row, int column, const std::u16string& value) {
        return setitem(row, column, std::u16string_view(value));
    }
    int setitem(long row, int column, const char16_t* value) {
        return setitem(row, column, std::u16string_view(value));
    }
    int setitem(long row, int column, datetime value);
    int setnull(long row, int column);

    // Sort keys such as "#6 A, #7 A, #5 A, #9 A" ("D" for descending; a column may be
    // named instead of "#n"). Returns 1, or -1 for a malformed text (old keys stay).
    int setsort(std::string_view keys);
    // Sorts every row by the keys; ties keep the order in which rows were appended.
    // "No value" sorts before any value, descending keys too. Strings compare by
    // UTF-16 code units. Hidden rows are sorted as well and stay hidden. Returns 1.
    int sort();
    // "" shows every row; otherwise one comparison of a column (name or #n) with
    // an integer: =, <>, !=, <, <=, >, >= ("filegroup > 0"). A cell without value
    // matches no comparison. Only integer and real columns can be compared.
    // Returns 1, or -1 for a malformed condition (old filter stays).
    int setfilter(std::string_view condition);
    // Applies the filter to every row (hidden and shown); the shown rows keep the
    // current sort order. Returns 1.
    int filter();
    [[nodiscard]] const std::string& sortkeys() const;
    [[nodiscard]] const std::string& filtertext() const;
    // A search that narrows what the filter shows: the rows whose text in string
    // column `column` holds `needle` (letters in either case, as base/text.h's
    // lower_unit folds them: Latin, Greek, Cyrillic, full-width), and
    // with them every row that shares a value above 0 of `group_column` (an
    // integer column; 0 for none) with one of those rows the filter keeps, so a
    // group is shown whole or not at all. "" searches nothing. Applied by
    // filter(), and kept by setfilter. Returns 1, or -1 for a column of another
    // type (the old search stays).
    int setsearch(int column, std::u16string_view needle, int group_column = 0);
    [[nodiscard]] const std::u16string& searchtext() const;

    // Signals for the view; no-ops without a listener.
    int setredraw(bool on);
    [[nodiscard]] bool redraw() const;
    int scrolltorow(long row);

    // The edit in progress is committed by the view; the grid itself holds no editor.
    int accepttext();

    void set_listener(grid_listener* listener);

    // Physical storage index of a row on show (for views and exports that walk the
    // rows fast); -1 for a bad row.
    [[nodiscard]] long physical(long row) const;
    // itemview for threads that read the grid at once while no thread changes it:
    // it touches nothing the grid keeps of its last reader, and the text it gives
    // is not checked against later changes.
    [[nodiscard]] cell_text itemview_shared(long row, int column) const;

    // Cells of one column for a run of rows on show, read in bulk so that exports
    // and passes over a sorted list do not pay a cache miss per cell.
    struct column_batch {
        std::vector<std::uint8_t> null;  // 1 = no value
        std::vector<std::int64_t> ints;  // i32, i64 and datetime (milliseconds) columns
        std::vector<double> reals;       // real columns
        // String columns; valid until the grid changes or the batch is read into again.
        std::vector<std::u16string_view> strs;
        std::u16string text;  // the values strs joins from a folder part and the rest
    };
    // Reads up to `count` rows from `first_row` (on show, from 1) of `column` into
    // `out`, whose vectors of the column's kind are resized to the rows read.
    // Returns the rows read; 0 for a bad row or column. Several threads may call
    // it at once while nothing changes the grid.
    std::size_t read_column(long first_row, std::size_t count, int column, column_batch& out) const;

    // Internal consistency check for tests.
    [[nodiscard]] bool is_consistent() const;

  private:
    struct impl;
    std::unique_ptr<impl> d_;
};

}  // namespace ds
