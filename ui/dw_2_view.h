// The file list dw_2: a view over the core grid's rows on show, in the visual
// column order, with the row count and the b_screen button in the heading and a
// "删除" button b_delfile painted on every row.
#pragma once

#include <QHeaderView>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/grid_model.h"
#include "ui/units.h"

namespace ds::ui {

class dw_2_model : public grid_model {
    Q_OBJECT
  public:
    enum column {
        col_machineid,
        col_filegroup,
        col_repeat,
        col_oldname,
        col_fileext,
        col_sizes,
        col_sizebytes,
        col_createdate,
        col_paths,
        col_note,
        col_button,
        col_count
    };
    explicit dw_2_model(grid& g, QObject* parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // A marked copy: its name in red (name_is_red), its 重复标志 ticked.
    [[nodiscard]] bool is_marked(int model_row) const;
    // The group's kept file: a row of a duplicate group not marked as a copy.
    [[nodiscard]] bool is_kept(int model_row) const;
    // Whether the list shows the duplicate groups alone ("显示重复文件"); there the
    // rows of every other group are shaded, elsewhere every other row.
    [[nodiscard]] bool shows_groups() const;
    [[nodiscard]] bool is_shaded(int model_row) const;
    // Caption of b_screen in the heading.
    [[nodiscard]] const QString& b_screen_text() const { return b_screen_text_; }
    void set_b_screen_text(const QString& text);
    // Object name of a click on a model column of a row.
    [[nodiscard]] static std::string object_name(int model_column);

  private:
    // The band (0 or 1) of each row in the group view: it changes where the
    // group does, so that every group is one band however the list is sorted.
    void count_bands() const;

    QString b_screen_text_ = QStringLiteral("全屏");
    char16_t group_separator_ = u',';
    mutable std::vector<std::uint8_t> bands_;
    mutable bool bands_stale_ = true;
};

// Paints the b_screen button in its heading section and reports clicks on it.
class dw_2_header : public QHeaderView {
    Q_OBJECT
  public:
    explicit dw_2_header(QWidget* parent = nullptr);

  signals:
    void section_clicked(int section);

  protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    // Whether x (in the viewport) is on the edge between two sections, where a drag resizes.
    [[nodiscard]] bool on_section_edge(int x) const;
    int pressed_ = -1;
};

// Paints the repeat check boxes and the b_delfile buttons.
class dw_2_delegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The shade of the rows of every other group, from the list's base colour:
    // plain enough to read on, clear in every style.
    [[nodiscard]] static QColor group_shade(const QPalette& palette);
};

class dw_2_view : public QTableView {
    Q_OBJECT
  public:
    dw_2_view(grid& g, const units& u, QWidget* parent = nullptr);

    [[nodiscard]] dw_2_model* list_model() const { return model_; }
    [[nodiscard]] dw_2_header* header() const { return header_; }
    // Left edge of a model column's section in the heading, in pixels.
    [[nodiscard]] int section_left(int column) const { return header_->sectionPosition(column); }
    // The designed width of a model column's section, in pixels: its least width.
    [[nodiscard]] int designed_width(int column) const;
    // The selected rows (from 1), in order.
    [[nodiscard]] std::vector<long> selected_rows() const;
    // The widths the user gave the columns by dragging, in layout units by model
    // column (0 for one the list fits itself), and the same given back.
    [[nodiscard]] QList<int> widths() const;
    void set_widths(const QList<int>& widths);

  signals:
    // A click on a row (from 1) or on the heading (row 0), with the object's name;
    // the Delete key on a row is a click on its b_delfile.
    void clicked_object(long row, const std::string& name);
    // A click on the heading over a model column (not b_screen's).
    void heading_clicked(int section);
    // Ctrl+K on a row (from 1): "设为保留文件".
    void keep_requested(long row);
    // Space on a row: its 重复标志 ticked or unticked.
    void mark_toggle_requested(long row);
    // Ctrl+O or a double click on a row: "打开文件"; Ctrl+Shift+O: "打开所在文件夹";
    // Ctrl+C: "复制路径".
    void open_requested(long row);
    void show_folder_requested(long row);
    void copy_requested(long row);
    // The current row moved (by a click or a key), from 1.
    void current_row_changed(long row);
    // The context menu asked for over a row (from 1; 0 off the rows), at a
    // place on the screen.
    void menu_requested(long row, const QPoint& global);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    // Gives the width the list has to spare to 路径, and on a wide list to 文件名
    // too; a column the user has dragged keeps the width given to it.
    void fit_columns();

    // The phases of building the view.
    void set_behaviour();
    void set_designed_columns();
    void connect_clicks();
    void connect_model();
    // The row a key acts on: the current one, 0 for none.
    [[nodiscard]] long current_row() const;

    units units_;
    dw_2_model* model_;
    dw_2_header* header_;
    std::vector<int> designed_;
    std::vector<bool> dragged_;
    bool fitting_ = false;
    int path_first_;  // how much of the spare width 路径 takes before 文件名 shares it
};

}  // namespace ds::ui
