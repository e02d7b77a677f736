// The scan-folder list dw_1: row number, editable path, extension chosen from a
// drop-down of the 21 choices or typed, and the "..." button b_path of every row.
#pragma once

#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <string>

#include "ui/grid_model.h"
#include "ui/units.h"

namespace ds::ui {

class dw_1_model : public grid_model {
    Q_OBJECT
  public:
    // col_reference is ours: ticked for a reference folder ("设为参照文件夹").
    enum column { col_rownum, col_diskarea, col_fileext, col_b_path, col_reference, col_count };
    explicit dw_1_model(grid& g, QObject* parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // The object name a click on a model column reports.
    [[nodiscard]] static std::string object_name(int model_column);
    [[nodiscard]] bool is_reference(int model_row) const;
};

// Paints the b_path buttons and edits the two cells; remembers the open editor
// so that the edit can be committed on demand.
class dw_1_delegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    [[nodiscard]] QWidget* open_editor() const { return editor_; }

  protected:
    // Tab in an editor ends the edit and leaves the list, as Tab on the list does.
    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    mutable QPointer<QWidget> editor_;
};

class dw_1_view : public QTableView {
    Q_OBJECT
  public:
    dw_1_view(grid& g, const units& u, QWidget* parent = nullptr);

    [[nodiscard]] dw_1_model* list_model() const { return model_; }
    // Commits the text being edited into its cell (the list's accepttext).
    void accepttext();
    // Makes the grid's current row follow the view's (and the view's the grid's
    // when the view has none).
    void sync_current_row();
    // The column widths in layout units by model column, and the same given back.
    [[nodiscard]] QList<int> widths() const;
    void set_widths(const QList<int>& widths);

  signals:
    // A click on a row (from 1) or off the rows (0), with the clicked object's name;
    // Enter on a row is a click on its b_path.
    void clicked_object(long row, const std::string& name);
    // The context menu asked for over a row (from 1; 0 off the rows).
    void menu_requested(long row, const QPoint& global);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    units units_;
    dw_1_model* model_;
    dw_1_delegate* delegate_;
};

}  // namespace ds::ui
