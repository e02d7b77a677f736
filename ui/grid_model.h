// A Qt table model that reads a core grid in place (no copy of the rows) and
// follows its changes. While the grid's redraw is off, changes are not passed on
// and the view keeps the row count it had; switching redraw on catches up.
#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <chrono>
#include <vector>

#include "grid/grid.h"

namespace ds::ui {

class grid_model : public QAbstractTableModel, public grid_listener {
    Q_OBJECT
  public:
    // grid_columns[i]: the grid column shown in model column i (0 = none, e.g. a button).
    grid_model(grid& g, std::vector<int> grid_columns, QObject* parent = nullptr);
    ~grid_model() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;

    [[nodiscard]] grid& source() const { return grid_; }
    // Grid column of a model column, 0 for none.
    [[nodiscard]] int grid_column(int model_column) const;
    // Model column of a grid column, -1 when not shown.
    [[nodiscard]] int model_column(int grid_column) const;
    // Whether a model row still names a row of the grid (the view may lag behind).
    [[nodiscard]] bool has_row(int model_row) const;
    // What changed while painting was off is passed on at most this often when
    // painting comes back on, and removals in quick succession are passed on
    // together; the rest follows within the interval. 0 (the default) passes
    // every change on at once.
    void set_catch_up_interval(std::chrono::milliseconds interval) {
        catch_up_interval_ = interval;
    }
    // Passes on whatever the view has not seen yet.
    void flush();

    // grid_listener
    void about_to_change(change kind, long row) override;
    void changed(change kind, long row, int column) override;
    void setredraw(bool on) override;
    void scrolltorow(long row) override;

  signals:
    // The grid asked for its row (from 1) to be brought into view.
    void scroll_requested(long row);
    // The number of rows the view shows changed.
    void rows_on_show_changed(int rows);
    // The grid was emptied, sorted or filtered: a new list, to be shown from its top.
    void rows_replaced();

  private:
    void catch_up();
    void flush_if_pending();

    grid& grid_;
    std::vector<int> grid_columns_;
    int rows_ = 0;              // rows the view knows
    bool live_ = true;          // the grid's redraw
    bool dirty_ = false;        // rows moved or went while redraw was off
    bool cells_dirty_ = false;  // cells written while redraw was off
    bool resetting_ = false;
    bool inserting_ = false;
    bool removing_ = false;
    long pending_scroll_ = 0;
    std::chrono::milliseconds catch_up_interval_{0};
    std::chrono::steady_clock::time_point last_catch_up_{};
    std::chrono::steady_clock::time_point last_live_delete_{};
    static constexpr std::chrono::milliseconds burst_gap{20};
    QTimer deferred_;
};

}  // namespace ds::ui
