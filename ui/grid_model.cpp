#include "ui/grid_model.h"

#include <algorithm>

namespace ds::ui {

grid_model::grid_model(grid& g, std::vector<int> grid_columns, QObject* parent)
    : QAbstractTableModel(parent), grid_(g), grid_columns_(std::move(grid_columns)) {
    rows_ = static_cast<int>(grid_.rowcount());
    live_ = grid_.redraw();
    deferred_.setSingleShot(true);
    connect(&deferred_, &QTimer::timeout, this, [this] { catch_up(); });
    grid_.set_listener(this);
}

grid_model::~grid_model() { grid_.set_listener(nullptr); }

int grid_model::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int grid_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(grid_columns_.size());
}

int grid_model::grid_column(int model_column) const {
    if (model_column < 0 || model_column >= static_cast<int>(grid_columns_.size())) return 0;
    return grid_columns_[static_cast<std::size_t>(model_column)];
}

int grid_model::model_column(int grid_column) const {
    if (grid_column <= 0) return -1;
    auto it = std::find(grid_columns_.begin(), grid_columns_.end(), grid_column);
    return it == grid_columns_.end() ? -1 : static_cast<int>(it - grid_columns_.begin());
}

bool grid_model::has_row(int model_row) const {
    return model_row >= 0 && model_row < rows_ && model_row < grid_.rowcount();
}

void grid_model::flush() { catch_up(); }

void grid_model::flush_if_pending() {
    // Only changes the view is told of need the waiting rows first; while
    // painting is off they are picked up by the next catch-up anyway.
    if (live_ && deferred_.isActive()) catch_up();
}

void grid_model::about_to_change(change kind, long row) {
    if (kind == change::delete_row && live_ && catch_up_interval_.count() > 0) {
        // Deleting all duplicates removes rows one by one with painting on; a view
        // told of each removal spends far longer on it than the deletion itself.
        // A removal close after another joins it, and the view catches up once.
        const auto now = std::chrono::steady_clock::now();
        const bool burst = deferred_.isActive() ? dirty_ : now - last_live_delete_ < burst_gap;
        last_live_delete_ = now;
        if (burst) {
            dirty_ = true;
            if (!deferred_.isActive()) deferred_.start(catch_up_interval_);
            return;
        }
    }
    // A reset replaces everything the view waits for.
    if (kind == change::reset_all) deferred_.stop();
    // Another change while rows wait to be shown: show them first, so rows line up.
    flush_if_pending();
    switch (kind) {
        case change::reset_all:
            // A reset (empty list, sort, filter) is passed on at once, redraw or not:
            // afterwards the view and the grid agree again.
            beginResetModel();
            resetting_ = true;
            break;
        case change::insert_row:
            if (live_ && row == rows_ + 1) {
                beginInsertRows({}, rows_, rows_);
                inserting_ = true;
            }
            break;
        case change::delete_row:
            if (live_ && row >= 1 && row <= rows_) {
                beginRemoveRows({}, static_cast<int>(row - 1), static_cast<int>(row - 1));
                removing_ = true;
            } else {
                dirty_ = true;
            }
            break;
        case change::cells:
            break;
    }
}

void grid_model::changed(change kind, long row, int column) {
    switch (kind) {
        case change::reset_all:
            if (resetting_) {
                rows_ = static_cast<int>(grid_.rowcount());
                dirty_ = false;
                resetting_ = false;
                endResetModel();
                emit rows_on_show_changed(rows_);
                emit rows_replaced();
            }
            break;
        case change::insert_row:
            if (inserting_) {
                rows_ = static_cast<int>(grid_.rowcount());
                inserting_ = false;
                endInsertRows();
                emit rows_on_show_changed(rows_);
            } else if (live_) {
                // Not an append the view could follow row by row.
                dirty_ = true;
                catch_up();
            }
            break;
        case change::delete_row:
            if (removing_) {
                rows_ = static_cast<int>(grid_.rowcount());
                removing_ = false;
                endRemoveRows();
                emit rows_on_show_changed(rows_);
            } else if (live_ && !deferred_.isActive()) {
                catch_up();
            }
            break;
        case change::cells:
            // Only cells of rows the view already shows need a repaint later.
            if (!live_ && row >= 1 && row <= rows_) cells_dirty_ = true;
            if (live_ && row >= 1 && row <= rows_) {
                const int r = static_cast<int>(row - 1);
                const int c = column == 0 ? -1 : model_column(column);
                if (c < 0)
                    emit dataChanged(index(r, 0), index(r, columnCount() - 1));
                else
                    emit dataChanged(index(r, c), index(r, c));
            }
            break;
    }
}

void grid_model::setredraw(bool on) {
    live_ = on;
    if (!on) return;
    // The scan switches painting on every 1000 entries and the duplicate check
    // every 100 rows; a full repaint each time would cost more than the work
    // itself, so catch-ups closer together than the interval wait for it.
    const auto now = std::chrono::steady_clock::now();
    if (catch_up_interval_.count() > 0 && now - last_catch_up_ < catch_up_interval_) {
        if (!deferred_.isActive())
            deferred_.start(std::chrono::duration_cast<std::chrono::milliseconds>(
                catch_up_interval_ - (now - last_catch_up_)));
        return;
    }
    catch_up();
}

void grid_model::catch_up() {
    deferred_.stop();
    last_catch_up_ = std::chrono::steady_clock::now();
    const int n = static_cast<int>(grid_.rowcount());
    if (dirty_) {
        beginResetModel();
        rows_ = n;
        dirty_ = false;
        cells_dirty_ = false;
        endResetModel();
    } else if (n > rows_) {
        // Only appends happened: the view adds the new rows and keeps its place.
        beginInsertRows({}, rows_, n - 1);
        rows_ = n;
        endInsertRows();
    } else if (n < rows_) {
        beginRemoveRows({}, n, rows_ - 1);
        rows_ = n;
        endRemoveRows();
    }
    // Cells written while painting was off are shown now.
    if (cells_dirty_ && rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
    cells_dirty_ = false;
    emit rows_on_show_changed(rows_);
    if (pending_scroll_ > 0) {
        const long r = pending_scroll_;
        pending_scroll_ = 0;
        emit scroll_requested(r);
    }
}

void grid_model::scrolltorow(long row) {
    flush_if_pending();
    if (live_)
        emit scroll_requested(row);
    else
        pending_scroll_ = row;
}

}  // namespace ds::ui
