/*
 * Shows the grid of scan folders as an editable table. The model maps view rows, counted from 0,
 * to grid rows, counted from 1; the delegate paints the special cells and runs the editors; the
 * view turns clicks, keys and menu requests into signals. An edit travels from the editor through
 * setModelData to setData, which stores it in the grid. Grid and view each have a current row, and
 * sync_current_row aligns them before a click is reported, so that listeners find the right row in
 * the grid.
 */
#include "ui/dw_1_view.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "grid/definitions.h"
#include "scan/extensions.h"
#include "ui/button_paint.h"
#include "ui/fonts.h"
#include "ui/units.h"

namespace ds::ui {

namespace {

QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
// A cell's text comes in two pieces, which have to be joined in this order.
QString qs(const cell_text& t) { return qs(t.head()) + qs(t.tail()); }

QString extension_hint() {
    return QStringLiteral("从列表中选择, 或输入一个扩展名, 如 .pdf、pdf 或 *.pdf; .* 表示所有文件");
}

QString reference_hint() {
    return QStringLiteral(
        "参照文件夹: 其中的文件总是保留, 从不删除或替换; 重复分组中的其他文件标记为重复文件。"
        "点击勾选, 或在右键菜单中选择\"设为参照文件夹\"");
}

QString not_an_extension_text(const QString& typed) {
    return QStringLiteral("“%1”不是一个扩展名, 扩展名未改变。\n").arg(typed) + extension_hint();
}

}  // namespace

// The grid column behind each view column, in the order of the enum. 0 marks the row number and
// the button, which have no grid column; setData refuses those.
dw_1_model::dw_1_model(grid& g, QObject* parent)
    : grid_model(g, {0, icol_diskarea, icol_2fileext, 0, icol_2reference}, parent) {}

// An unset cell counts as 0, so a row is a reference folder only when its cell holds exactly 1.
bool dw_1_model::is_reference(int model_row) const {
    return has_row(model_row) &&
           source().getitemint(model_row + 1, icol_2reference).value_or(0) == 1;
}

// The button and reference columns give no text here, since the delegate paints them. The row
// number has a display value but no edit value.
QVariant dw_1_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !has_row(index.row())) return {};
    const long row = index.row() + 1;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
            case col_rownum:
                return role == Qt::DisplayRole ? QVariant(QString::number(row)) : QVariant();
            case col_diskarea:
                return qs(source().itemview(row, icol_diskarea));
            case col_fileext:
                return qs(source().itemview(row, icol_2fileext));
            default:
                return {};
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == col_rownum)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == col_diskarea)
        return qs(source().itemview(row, icol_diskarea));
    if (role == Qt::ToolTipRole && index.column() == col_reference) return reference_hint();
    return {};
}

bool dw_1_model::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !has_row(index.row())) return false;
    const int col = grid_column(index.column());
    if (col == 0) return false;
    const std::u16string text = value.toString().toStdU16String();
    // Unchanged text counts as success without a write. A null cell is written even if its text
    // compares equal, so that committing an empty editor turns null into an empty string.
    if (source().itemview(index.row() + 1, col) == text && !source().isnull(index.row() + 1, col))
        return true;
    if (source().setitem(index.row() + 1, col, std::u16string_view(text)) != 1) return false;
    // The grid tells the listener too; this keeps the view right if it does not.
    emit dataChanged(index, index);
    return true;
}

// The click handler of the view reads the editable flag too, so a column added here also opens its
// editor on a single click.
Qt::ItemFlags dw_1_model::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == col_diskarea || index.column() == col_fileext) f |= Qt::ItemIsEditable;
    return f;
}

QVariant dw_1_model::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        if (section == col_diskarea) return QStringLiteral("盘符(冒号);文件夹路径");
        if (section == col_fileext) return QStringLiteral("扩展名");
        if (section == col_reference) return QStringLiteral("参照文件夹");
        return QString();
    }
    if (role == Qt::ToolTipRole && section == col_reference) return reference_hint();
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// Listeners get these names through clicked_object. The view's Enter key sends "b_path" as a
// literal, so the two must stay the same.
std::string dw_1_model::object_name(int model_column) {
    switch (model_column) {
        case col_rownum:
            return "rownum";
        case col_diskarea:
            return "diskarea";
        case col_fileext:
            return "fileext";
        case col_b_path:
            return "b_path";
        case col_reference:
            return "reference";
        default:
            return {};
    }
}

void dw_1_delegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    if (index.column() == dw_1_model::col_b_path) {
        paint_cell_button(p, option, QStringLiteral("..."));
        return;
    }
    // The background goes first because the check box covers only the middle of the cell. With a
    // model of another type the box is drawn unticked.
    if (index.column() == dw_1_model::col_reference) {
        const auto* m = qobject_cast<const dw_1_model*>(index.model());
        paint_cell_background(p, option);
        paint_cell_check(p, option, m != nullptr && m->is_reference(index.row()));
        return;
    }
    QStyledItemDelegate::paint(p, option, index);
}

QWidget* dw_1_delegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QWidget* ed = nullptr;
    if (index.column() == dw_1_model::col_fileext) {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("fileext_editor"));
        for (auto ext : disk_area_extensions) combo->addItem(qs(ext));
        // Room for every entry, so the drop-down opens without scrolling.
        combo->setMaxVisibleItems(static_cast<int>(std::size(disk_area_extensions)));
        // An extension may also be typed; the list keeps its entries, and what is
        // typed is taken as it stands, not completed to an entry.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->setToolTip(extension_hint());
        // A choice is written to the row at once, as a drop-down list does.
        auto* self = const_cast<dw_1_delegate*>(this);
        // activated fires on the user's choice, not when setEditorData sets the index, so filling
        // the editor writes nothing back. The editor stays open after this commit.
        connect(combo, &QComboBox::activated, self,
                [self, combo] { emit self->commitData(combo); });
        ed = combo;
    } else {
        ed = QStyledItemDelegate::createEditor(parent, option, index);
        if (ed != nullptr) ed->setObjectName(QStringLiteral("diskarea_editor"));
    }
    // Kept for accepttext, which has no other way to reach the open editor. It may be null if the
    // base class made none.
    editor_ = ed;
    return ed;
}

void dw_1_delegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QString v = index.data(Qt::EditRole).toString();
        // An exact match picks the entry. Otherwise findText gives -1, which clears the choice,
        // and the value is then put in as free text.
        const int i = combo->findText(v, Qt::MatchExactly);
        combo->setCurrentIndex(i);
        // A typed value, or one from the file that is not among the choices.
        if (i < 0) combo->setEditText(v);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void dw_1_delegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QString typed = combo->currentText();
        // The stored form can differ from what was typed, so it goes into the combo as well; the
        // editor may stay open after the commit.
        if (const auto stored = extension_cell_text(typed.toStdU16String())) {
            model->setData(index, qs(*stored), Qt::EditRole);
            if (qs(*stored) != typed) combo->setEditText(qs(*stored));
            return;
        }
        // Not an extension: the row keeps the one it had, and says why once the
        // focus has settled (a tip goes when the focus moves).
        combo->setEditText(index.data(Qt::EditRole).toString());
        // The tip hangs on the combo's parent, since the combo may be gone when the timer fires.
        // Place and text are worked out now for the same reason.
        const QPointer<QWidget> where = combo->parentWidget();
        const QPoint at = combo->mapToGlobal(QPoint(0, combo->height()));
        QTimer::singleShot(0, where, [where, at, typed] {
            if (where) QToolTip::showText(at, not_an_extension_text(typed), where);
        });
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool dw_1_delegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor != nullptr && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        auto* combo = qobject_cast<QComboBox*>(editor);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // Returning true keeps the key from the base class, which would commit and close the
        // editor. A valid extension falls through to it.
        if (enter && combo != nullptr && combo->isEditable() &&
            !extension_cell_text(combo->currentText().toStdU16String())) {
            // Enter on what is no extension: the edit goes on, with the reason.
            combo->lineEdit()->selectAll();
            QToolTip::showText(combo->mapToGlobal(QPoint(0, combo->height())),
                               not_an_extension_text(combo->currentText()), combo);
            return true;
        }
        const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
        // Tab with Ctrl or Alt is left to the base class. Shift+Tab arrives as Backtab and is
        // handled here.
        if (tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // An editor's parent is the viewport, whose parent is the list. It is looked up before
            // closeEditor, after which the editor may no longer be relied on.
            QWidget* view = editor->parentWidget() != nullptr
                                ? editor->parentWidget()->parentWidget()
                                : nullptr;
            // Commit comes before close, or the text would be lost. Unlike Enter, Tab ends the
            // edit even on a bad extension: setModelData then puts the row's old value back.
            // NoHint keeps the view from opening another cell.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            // The list has the focus again; the same key moves it on.
            if (view != nullptr) {
                QKeyEvent again(QEvent::KeyPress, k->key(), k->modifiers());
                QApplication::sendEvent(view, &again);
            }
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void dw_1_delegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // Another editor may already have been opened when the old one is destroyed, so only the
    // remembered one is forgotten.
    if (editor_ == editor) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

dw_1_view::dw_1_view(grid& g, const units& u, QWidget* parent) : QTableView(parent), units_(u) {
    setObjectName(QStringLiteral("dw_1"));
    setFont(ui_font(9));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // Model and delegate are children of the view and go with it.
    model_ = new dw_1_model(g, this);
    delegate_ = new dw_1_delegate(this);
    // setModel creates the selection model, so it has to run before the connection to
    // selectionModel() below.
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A click on a cell edits it (below), as does F2 or a double click; moving
    // over the rows with the keyboard edits nothing, and Tab leaves the list.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(false);
    auto* h = horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);  // widen by dragging; not kept
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Section widths from the left edges of the design: row number, path, extension, "...".
    h->resizeSection(dw_1_model::col_rownum, u.x(178));
    // Each width is the next left edge minus its own: the path runs from 178 to 2048, which is
    // 1870 units, and the extension from 2048 to 2565, which is 517.
    h->resizeSection(dw_1_model::col_diskarea, u.x(2048 - 178));
    h->resizeSection(dw_1_model::col_fileext, u.x(2565 - 2048));
    h->resizeSection(dw_1_model::col_b_path, u.x(142 + 16));
    h->resizeSection(dw_1_model::col_reference, u.x(420));

    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        // The order matters: the grid's row is set first, then the editor opens, then listeners
        // hear of the click.
        sync_current_row();
        if (index.flags() & Qt::ItemIsEditable) edit(index);
        emit clicked_object(index.row() + 1, dw_1_model::object_name(index.column()));
    });
    // Moves by keyboard or by code reach the grid this way, without a click.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid() && model_->has_row(current.row()))
                    (void)model_->source().setrow(current.row() + 1);
            });
    // The grid asks with a row counted from 1; a row outside the list is ignored.
    connect(model_, &grid_model::scroll_requested, this, [this](long row) {
        if (row >= 1 && row <= model_->rowCount())
            scrollTo(model_->index(static_cast<int>(row - 1), 0));
    });
}

void dw_1_view::keyPressEvent(QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is masked out so that both keys work.
    // During an edit the key goes to the base class.
    if (enter && state() != EditingState &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        const QModelIndex cur = currentIndex();
        if (cur.isValid() && model_->has_row(cur.row())) {
            sync_current_row();
            e->accept();
            emit clicked_object(cur.row() + 1, "b_path");
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void dw_1_view::contextMenuEvent(QContextMenuEvent* e) {
    const bool by_key = e->reason() == QContextMenuEvent::Keyboard;
    // The menu key has no useful mouse position, so it takes the current cell, and the menu opens
    // at that cell's lower left corner.
    const QModelIndex at = by_key ? currentIndex() : indexAt(e->pos());
    const long row = at.isValid() && model_->has_row(at.row()) ? at.row() + 1 : 0;
    if (row > 0) {
        // The row is selected and made current in the grid before the signal, so the menu acts on
        // the row it was opened over. Off the rows the selection stays as it was.
        selectRow(at.row());
        sync_current_row();
    }
    e->accept();
    const QPoint where =
        by_key && row > 0 ? viewport()->mapToGlobal(visualRect(at).bottomLeft()) : e->globalPos();
    emit menu_requested(row, where);
}

QList<int> dw_1_view::widths() const {
    QList<int> out;
    // Scaling 1000 units at once keeps the rounding error of a single unit small. If they make 250
    // pixels, a section of 100 pixels is saved as 400 units. The minimum of 1 matters because
    // set_widths skips 0.
    const double per_unit = units_.x(1000) / 1000.0;
    for (int c = 0; c < dw_1_model::col_count; ++c)
        out << std::max(
            1, static_cast<int>(std::lround(horizontalHeader()->sectionSize(c) / per_unit)));
    return out;
}

void dw_1_view::set_widths(const QList<int>& widths) {
    // A shorter list sets just the first columns and surplus entries are ignored, so lists saved
    // with another column count still load.
    for (int c = 0; c < dw_1_model::col_count && c < widths.size(); ++c)
        if (widths[c] > 0) horizontalHeader()->resizeSection(c, units_.x(widths[c]));
}

void dw_1_view::accepttext() {
    // Emitting the delegate's signal makes the view write the text through setModelData while the
    // editor stays open. With no editor open nothing happens.
    if (QWidget* ed = delegate_->open_editor()) emit delegate_->commitData(ed);
}

void dw_1_view::sync_current_row() {
    grid& g = model_->source();
    const QModelIndex cur = currentIndex();
    // The view's row wins when it has one. Otherwise the grid's row is selected if it lies within
    // the list; if neither has a row, both stay as they are.
    if (cur.isValid() && model_->has_row(cur.row())) {
        (void)g.setrow(cur.row() + 1);
    } else if (g.getrow() >= 1 && g.getrow() <= model_->rowCount()) {
        // This fires currentRowChanged, which sets the grid to the row it already has, so the two
        // do not chase each other.
        selectionModel()->setCurrentIndex(
            model_->index(static_cast<int>(g.getrow() - 1), dw_1_model::col_rownum),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

}  // namespace ds::ui
