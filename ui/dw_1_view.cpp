#include "ui/dw_1_view.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>

#include "app/globals.h"
#include "grid/definitions.h"
#include "ui/button_paint.h"
#include "ui/fonts.h"
#include "ui/units.h"

namespace ds::ui {

namespace {

QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
QString qs(const cell_text& t) { return qs(t.head()) + qs(t.tail()); }

}  // namespace

dw_1_model::dw_1_model(grid& g, QObject* parent)
    : grid_model(g, {0, icol_diskarea, icol_2fileext, 0}, parent) {}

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
    return {};
}

bool dw_1_model::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !has_row(index.row())) return false;
    const int col = grid_column(index.column());
    if (col == 0) return false;
    const std::u16string text = value.toString().toStdU16String();
    if (source().itemview(index.row() + 1, col) == text && !source().isnull(index.row() + 1, col))
        return true;
    if (source().setitem(index.row() + 1, col, std::u16string_view(text)) != 1) return false;
    // The grid tells the listener too; this keeps the view right if it does not.
    emit dataChanged(index, index);
    return true;
}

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
        return QString();
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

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
    QStyledItemDelegate::paint(p, option, index);
}

QWidget* dw_1_delegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QWidget* ed = nullptr;
    if (index.column() == dw_1_model::col_fileext) {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("fileext_editor"));
        for (auto ext : disk_area_extensions) combo->addItem(qs(ext));
        combo->setMaxVisibleItems(static_cast<int>(disk_area_extensions.size()));
        // A choice is written to the row at once, as a drop-down list does.
        auto* self = const_cast<dw_1_delegate*>(this);
        connect(combo, &QComboBox::activated, self,
                [self, combo] { emit self->commitData(combo); });
        ed = combo;
    } else {
        ed = QStyledItemDelegate::createEditor(parent, option, index);
        if (ed != nullptr) ed->setObjectName(QStringLiteral("diskarea_editor"));
    }
    editor_ = ed;
    return ed;
}

void dw_1_delegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QString v = index.data(Qt::EditRole).toString();
        int i = combo->findText(v, Qt::MatchExactly);
        if (i < 0) {
            // A value from the file that is not among the choices stays choosable.
            combo->insertItem(0, v);
            i = 0;
        }
        combo->setCurrentIndex(i);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void dw_1_delegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                 const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void dw_1_delegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    if (editor_ == editor) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

dw_1_view::dw_1_view(grid& g, const units& u, QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("dw_1"));
    setFont(ui_font(9));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    model_ = new dw_1_model(g, this);
    delegate_ = new dw_1_delegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setWordWrap(false);
    setShowGrid(false);
    auto* h = horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Interactive);  // widen by dragging; not kept
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Section widths from the left edges of the design: row number, path, extension, "...".
    h->resizeSection(dw_1_model::col_rownum, u.x(178));
    h->resizeSection(dw_1_model::col_diskarea, u.x(2048 - 178));
    h->resizeSection(dw_1_model::col_fileext, u.x(2565 - 2048));
    h->resizeSection(dw_1_model::col_b_path, u.x(142 + 16));

    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        sync_current_row();
        emit clicked_object(index.row() + 1, dw_1_model::object_name(index.column()));
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid() && model_->has_row(current.row()))
                    (void)model_->source().setrow(current.row() + 1);
            });
    connect(model_, &grid_model::scroll_requested, this, [this](long row) {
        if (row >= 1 && row <= model_->rowCount())
            scrollTo(model_->index(static_cast<int>(row - 1), 0));
    });
}

void dw_1_view::accepttext() {
    if (QWidget* ed = delegate_->open_editor()) emit delegate_->commitData(ed);
}

void dw_1_view::sync_current_row() {
    grid& g = model_->source();
    const QModelIndex cur = currentIndex();
    if (cur.isValid() && model_->has_row(cur.row())) {
        (void)g.setrow(cur.row() + 1);
    } else if (g.getrow() >= 1 && g.getrow() <= model_->rowCount()) {
        selectionModel()->setCurrentIndex(
            model_->index(static_cast<int>(g.getrow() - 1), dw_1_model::col_rownum),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

}  // namespace ds::ui
