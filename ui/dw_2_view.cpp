/*
 * Shows a grid's rows as a table, with a painted button on each row and one in the heading, and
 * turns mouse and key input into signals. Cell text, colours and shading go from the grid through
 * the model to the delegate, which paints them. Model rows count from 0, while the grid and the
 * signals count from 1, so calls between them add or take off 1. The view's constructor installs
 * the header, then the model, then the column widths and connections, because the later steps work
 * on what the earlier ones set up. The flag fitting_ tells widths set by code from widths dragged
 * by the user.
 */
#include "ui/dw_2_view.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/globals.h"
#include "grid/format.h"
#include "ui/button_paint.h"
#include "ui/fonts.h"
#include "ui/units.h"
#include "view/views.h"

namespace ds::ui {

namespace {

// The length is passed along, so the text needs no closing null character and may be a slice of a
// longer string.
QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

QString qs(const std::u16string& s) { return qs(std::u16string_view(s)); }
QString qs(const cell_text& t) { return qs(t.head()) + qs(t.tail()); }

// Left edges of the heading sections in layout units, in visual order, and the
// end of the last one (b_screen, 4293 / 187).
constexpr int section_edges[] = {0, 242, 571, 891, 1920, 2167, 2437, 2811, 3310, 3941, 4293, 4480};

}  // namespace

// Each model column finds its grid column by its position in this list, so the list must keep the
// order and length of the column enum. The 0 stands at col_button, which takes no value from the
// grid.
dw_2_model::dw_2_model(grid& g, QObject* parent)
    : grid_model(
          g,
          {icol_machineid, icol_filegroup, icol_dupsweeper, icol_filename, icol_fileext,
           icol_filesizedec, icol_filesizebyte, icol_createdate, icol_filepath, icol_note, 0},
          parent) {
    // A locale's separator may be empty or longer than one UTF-16 unit; group_separator_ holds a
    // single unit, so in those cases the comma stays.
    const QString sep = QLocale().groupSeparator();
    if (sep.size() == 1) group_separator_ = sep.at(0).unicode();
    // The heading of col_machineid shows the row count, so it has to be redrawn whenever that
    // count changes.
    connect(this, &grid_model::rows_on_show_changed, this,
            [this] { emit headerDataChanged(Qt::Horizontal, col_machineid, col_machineid); });
    // Rows that come, go or move, and groups written anew, change the bands.
    const auto stale = [this] { bands_stale_ = true; };
    connect(this, &QAbstractItemModel::modelReset, this, stale);
    connect(this, &QAbstractItemModel::rowsInserted, this, stale);
    connect(this, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(this, &QAbstractItemModel::dataChanged, this, stale);
}

// Only the mark is tested, not the group, so a marked row reads as marked in the unfiltered list
// too.
bool dw_2_model::is_marked(int model_row) const {
    return name_is_red(source().getitemint(model_row + 1, icol_dupsweeper));
}

// A null group counts as 0 and so belongs to no group. A null mark is not equal to 0, so such a
// row is not taken for the kept file.
bool dw_2_model::is_kept(int model_row) const {
    const grid& g = source();
    return g.getitemint(model_row + 1, icol_filegroup).value_or(0) > 0 &&
           g.getitemint(model_row + 1, icol_dupsweeper) == 0;
}

bool dw_2_model::shows_groups() const { return source().filtertext() == repeat_filter; }

// Outside the group view rows 1, 3, 5 and so on are shaded. In the group view the bands are
// counted on the first question after a change, so a burst of changes costs one recount; a row
// beyond the counted bands is left unshaded.
bool dw_2_model::is_shaded(int model_row) const {
    if (!shows_groups()) return model_row % 2 == 1;
    // By the group, not the row: a group is one band however many rows it has,
    // and the next group the other band, in any order of the groups.
    if (bands_stale_) count_bands();
    return model_row >= 0 && static_cast<std::size_t>(model_row) < bands_.size() &&
           bands_[static_cast<std::size_t>(model_row)] == 1;
}

// Walks the group column from top to bottom and flips the band wherever the group differs from the
// row above. Groups 5, 5, 9, 2, 2 give bands 0, 0, 1, 0, 0. It is const because painting asks for
// it, hence the mutable members.
void dw_2_model::count_bands() const {
    bands_stale_ = false;
    // The model and the grid may differ in row count; the smaller one keeps both the reads and the
    // writes to bands_ in range.
    const long n = std::min<long>(rowCount(), source().rowcount());
    bands_.assign(static_cast<std::size_t>(std::max(0L, n)), 0);
    grid::column_batch batch;
    // The first row flips the band whatever its group, so starting at 1 makes the top group band
    // 0, the unshaded one.
    std::uint8_t band = 1;
    std::int64_t last = 0;
    constexpr std::size_t chunk = 65536;
    // The column is read in blocks, with first at 1, then 65537, and so on. Since band and last
    // live outside the loop, a group that runs across two blocks stays one band.
    for (long first = 1; first <= n; first += static_cast<long>(chunk)) {
        const std::size_t got = source().read_column(first, chunk, icol_filegroup, batch);
        for (std::size_t i = 0; i < got && first + static_cast<long>(i) <= n; ++i) {
            // Rows without a group count as group 0, so neighbouring ones share a band.
            const std::int64_t group = batch.null[i] ? 0 : batch.ints[i];
            if (first + static_cast<long>(i) == 1 || group != last) band ^= 1;
            last = group;
            bands_[static_cast<std::size_t>(first - 1) + i] = band;
        }
    }
}

// Answers for one cell, reading the grid anew at each call. An invalid index, or a row that
// has_row denies, gets an empty value before the grid is touched.
QVariant dw_2_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !has_row(index.row())) return {};
    const long row = index.row() + 1;
    const grid& g = source();
    switch (role) {
        case Qt::DisplayRole:
            switch (index.column()) {
                case col_machineid: {
                    // A null number gives an empty cell rather than a 0; the other numeric and
                    // date columns do the same.
                    auto v = g.getitemint(row, icol_machineid);
                    return v ? QString::number(*v) : QString();
                }
                case col_filegroup: {
                    auto v = g.getitemint(row, icol_filegroup);
                    return v ? qs(format_group(*v)) : QString();
                }
                case col_oldname:
                    return qs(g.itemview(row, icol_filename));
                case col_fileext:
                    return qs(g.itemview(row, icol_fileext));
                case col_sizes: {
                    auto v = g.getitemnumber(row, icol_filesizedec);
                    return v ? qs(format_general(*v)) : QString();
                }
                case col_sizebytes: {
                    auto v = g.getitemint(row, icol_filesizebyte);
                    return v ? qs(format_thousands(*v, group_separator_)) : QString();
                }
                case col_createdate: {
                    auto v = g.getitemdatetime(row, icol_createdate);
                    return v ? qs(format_datetime_minutes(*v)) : QString();
                }
                case col_paths:
                    return qs(g.itemview(row, icol_filepath));
                case col_note:
                    return qs(g.itemview(row, icol_note));
                // col_repeat and col_button have no text: the delegate paints a box and a button
                // there.
                default:
                    return {};
            }
        case Qt::ForegroundRole:
            if (index.column() == col_oldname)
                return QColor(is_marked(index.row()) ? QColor(255, 0, 0) : QColor(0, 0, 0));
            return {};
        case Qt::FontRole:
            // The file each group keeps stands out from its copies.
            if (index.column() == col_oldname && is_kept(index.row())) {
                QFont f = ui_font(9);
                f.setBold(true);
                return f;
            }
            return {};
        case Qt::TextAlignmentRole:
            switch (index.column()) {
                case col_machineid:
                case col_filegroup:
                case col_sizes:
                case col_sizebytes:
                    return int(Qt::AlignRight | Qt::AlignVCenter);
                default:
                    return int(Qt::AlignLeft | Qt::AlignVCenter);
            }
        case Qt::ToolTipRole: {
            // The cell's whole text, however narrow its column.
            const QVariant text = data(index, Qt::DisplayRole);
            // An empty cell returns an invalid value, not an empty string, so no tooltip is
            // offered for it.
            return text.toString().isEmpty() ? QVariant() : text;
        }
        case Qt::UserRole:
            // The number behind a numeric cell.
            if (index.column() == col_sizes)
                return g.getitemnumber(row, icol_filesizedec).value_or(0.0);
            return {};
        default:
            return {};
    }
}

// The cells are neither editable nor checkable as far as Qt knows: the box in col_repeat is only
// painted, and a click on it goes out as a signal like one on any other cell.
Qt::ItemFlags dw_2_model::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant dw_2_model::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal) return {};
    static const char* const headings[] = {nullptr,  "重复分组", "重复标志",   "文件名",
                                           "扩展名", "体积(M)",  "体积(byte)", "创建日期",
                                           "路径",   "提示",     nullptr};
    switch (role) {
        case Qt::DisplayRole:
            // The two sections with changing text are answered first, so the null entries at both
            // ends of headings are never reached.
            if (section == col_machineid) return QString::number(rowCount());
            if (section == col_button) return b_screen_text_;
            if (section > 0 && section < col_count) return QString::fromUtf8(headings[section]);
            return {};
        case Qt::ForegroundRole:
            if (section == col_machineid) return QColor(255, 0, 0);
            return {};
        case Qt::TextAlignmentRole:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

void dw_2_model::set_b_screen_text(const QString& text) {
    // An unchanged caption returns early and causes no repaint of the heading.
    if (b_screen_text_ == text) return;
    b_screen_text_ = text;
    emit headerDataChanged(Qt::Horizontal, col_button, col_button);
}

// The order must match the column enum. These strings are what clicked_object carries, so its
// receivers depend on their exact spelling; a column out of range gives an empty name.
std::string dw_2_model::object_name(int model_column) {
    static const char* const names[] = {"machineid", "filegroup", "repeat",    "oldname",
                                        "fileext",   "sizes",     "sizebytes", "createdate",
                                        "paths",     "note",      "b_delfile"};
    if (model_column < 0 || model_column >= col_count) return {};
    return names[model_column];
}

// Qt's own section clicks are off. The mouse handlers below decide what counts as a click and
// report it through section_clicked.
dw_2_header::dw_2_header(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void dw_2_header::paintSection(QPainter* p, const QRect& rect, int logical) const {
    if (logical != dw_2_model::col_button) {
        QHeaderView::paintSection(p, rect, logical);
        return;
    }
    // The band's background, then the button on it.
    QStyleOptionHeader h;
    initStyleOption(&h);
    h.rect = rect;
    h.section = logical;
    // CE_HeaderSection draws the section's background without its label, which would otherwise
    // show behind the button's caption.
    style()->drawControl(QStyle::CE_HeaderSection, &h, p, this);
    QStyleOptionViewItem o;
    o.initFrom(this);
    o.rect = rect;
    o.font = font();
    o.fontMetrics = fontMetrics();
    // The button looks pressed for as long as pressed_ holds this section, so the mouse handlers
    // must ask for a repaint when that changes.
    paint_cell_button(p, o, model()->headerData(logical, Qt::Horizontal).toString(),
                      pressed_ == logical);
}

// Uses the style's own grip margin. With a margin of 4 and a section ending at x = 242, the
// positions 238 to 246 count as its edge. The right end of the last section counts as well.
bool dw_2_header::on_section_edge(int x) const {
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    for (int s = 0; s < count(); ++s) {
        const int right = sectionViewportPosition(s) + sectionSize(s);
        if (std::abs(x - right) <= grip) return true;
    }
    return false;
}

void dw_2_header::mousePressEvent(QMouseEvent* e) {
    // A press on a section's edge drags the edge: it is no click on b_screen.
    const QPoint at = e->position().toPoint();
    // -1 stands for no press to follow: another mouse button, an edge, or a place outside the
    // sections.
    pressed_ = e->button() == Qt::LeftButton && !on_section_edge(at.x()) ? logicalIndexAt(at) : -1;
    if (pressed_ == dw_2_model::col_button) viewport()->update();
    // The base class still gets the event, since it does the dragging of the edges.
    QHeaderView::mousePressEvent(e);
}

void dw_2_header::mouseReleaseEvent(QMouseEvent* e) {
    const int was = pressed_;
    // Cleared before anything else runs, so the button is painted as released whatever the
    // receivers of the click do.
    pressed_ = -1;
    if (was == dw_2_model::col_button) viewport()->update();
    QHeaderView::mouseReleaseEvent(e);
    // A click needs the left button to go down and up over the same section; sliding off before
    // letting go cancels it.
    if (e->button() == Qt::LeftButton && was >= 0 && was == logicalIndexAt(e->position().toPoint()))
        emit section_clicked(was);
}

// Moves the base colour part of the way to the tint, one channel at a time. A white base gives 255
// + (166 - 255) * 0.45 + 0.5 = 215.45 for red, cut to 215, and the whole shade is (215, 232, 248).
QColor dw_2_delegate::group_shade(const QPalette& palette) {
    const QColor base = palette.color(QPalette::Normal, QPalette::Base);
    // The window's light blue over a light list, its highlight over a dark one.
    const QColor tint = base.lightness() >= 128
                            ? QColor(166, 203, 240)
                            : palette.color(QPalette::Normal, QPalette::Highlight);
    const double a = base.lightness() >= 128 ? 0.45 : 0.3;
    auto mix = [a](int from, int to) { return static_cast<int>(from + (to - from) * a + 0.5); };
    return QColor(mix(base.red(), tint.red()), mix(base.green(), tint.green()),
                  mix(base.blue(), tint.blue()));
}

// Paints the background first and then one of three things over it: the button, the check box or
// the text. Model and row are checked first, because the code below calls methods that only
// dw_2_model has.
void dw_2_delegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const auto* m = qobject_cast<const dw_2_model*>(index.model());
    if (m == nullptr || !m->has_row(index.row())) return;
    // The shade is ours, not the style's: some styles draw alternate rows barely
    // or not at all, and in the group view the group decides it, not the row.
    QStyleOptionViewItem o(option);
    if (m->is_shaded(index.row()))
        o.features |= QStyleOptionViewItem::Alternate;
    else
        o.features &= ~QStyleOptionViewItem::Alternate;
    if (m->shows_groups()) o.palette.setColor(QPalette::AlternateBase, group_shade(o.palette));
    paint_cell_background(p, o);
    if (index.column() == dw_2_model::col_button) {
        paint_cell_button(p, o, QStringLiteral("删除"));
        return;
    }
    if (index.column() == dw_2_model::col_repeat) {
        paint_cell_check(p, o, m->is_marked(index.row()));
        return;
    }
    const QVariant fg =
        index.column() == dw_2_model::col_oldname ? m->data(index, Qt::ForegroundRole) : QVariant();
    const bool bold = index.column() == dw_2_model::col_oldname && m->is_kept(index.row());
    const auto align = static_cast<Qt::Alignment>(m->data(index, Qt::TextAlignmentRole).toInt());
    QString text = m->data(index, Qt::DisplayRole).toString();
    if (index.column() == dw_2_model::col_sizes) {
        // Cutting a number's text would change its value (9.5367431640625e-06 is
        // not "9.5367..."): show fewer digits instead when it does not fit.
        const int room = o.rect.width() - 6;
        const double v = m->data(index, Qt::UserRole).toDouble();
        // Tries 15 significant digits, then 14, down to 2, until the text fits. The exponent
        // survives: at 5 digits 9.5367431640625e-06 becomes 9.5367e-06.
        for (int digits = 15; digits > 1 && o.fontMetrics.horizontalAdvance(text) > room; --digits)
            text = QString::number(v, 'g', digits);
    }
    const QColor pen = fg.isValid() ? fg.value<QColor>() : QColor();
    if (bold)
        paint_cell_text_bold(p, o, text, align, pen);
    else
        paint_cell_text(p, o, text, align, pen);
}

// The order matters. Sections can be resized only once the model has given the header its columns,
// and setModel creates the selection model that connect_model listens to.
dw_2_view::dw_2_view(grid& g, const units& u, QWidget* parent)
    : QTableView(parent), units_(u), path_first_(u.x(2000)) {
    setObjectName(QStringLiteral("dw_2"));
    header_ = new dw_2_header(this);
    setHorizontalHeader(header_);
    setFont(ui_font(9));
    // Fixed sizes everywhere, set before the model: the view never measures or
    // resizes a million rows one by one.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The user may widen a column by dragging its edge (to read a long path);
    // the window keeps the widths between runs.
    header_->setSectionResizeMode(QHeaderView::Interactive);
    model_ = new dw_2_model(g, this);
    model_->set_catch_up_interval(std::chrono::milliseconds(100));
    setModel(model_);
    // A view does not own its delegate, so the delegate gets the view as its parent and is deleted
    // with it.
    setItemDelegate(new dw_2_delegate(this));
    set_behaviour();
    set_designed_columns();
    connect_clicks();
    connect_model();
}

void dw_2_view::set_behaviour() {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows for "设为保留文件" and "复制路径" (Shift and Ctrl with a click).
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
    // The delegate shades the rows itself (every other row, or every other group).
    setAlternatingRowColors(false);
    setCornerButtonEnabled(false);
    // Tab leaves the list; the arrow keys move within it.
    setTabKeyNavigation(false);
}

// Fills designed_ and dragged_, which fit_columns indexes without a check, so it has to run before
// the first resize of the list.
void dw_2_view::set_designed_columns() {
    for (int c = 0; c < dw_2_model::col_count; ++c) {
        // Both edges are scaled and then subtracted, instead of scaling the difference, so
        // rounding does not add up from column to column. col_oldname runs from 891 to 1920, which
        // makes 1029 units.
        designed_.push_back(units_.x(section_edges[c + 1]) - units_.x(section_edges[c]));
        header_->resizeSection(c, designed_.back());
    }
    dragged_.assign(designed_.size(), false);
    // Connected only after the widths above are set, or each of them would be recorded as a drag
    // by the user.
    connect(header_, &QHeaderView::sectionResized, this, [this](int section, int, int) {
        if (!fitting_ && section >= 0 && section < static_cast<int>(dragged_.size()))
            dragged_[static_cast<std::size_t>(section)] = true;
    });
}

void dw_2_view::connect_clicks() {
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        emit clicked_object(index.row() + 1, dw_2_model::object_name(index.column()));
    });
    // A heading reports row 0 and the column's name with "_t" added, such as "oldname_t"; the
    // button reports "b_screen" and emits no heading_clicked.
    connect(header_, &dw_2_header::section_clicked, this, [this](int section) {
        emit clicked_object(0, section == dw_2_model::col_button
                                   ? std::string("b_screen")
                                   : dw_2_model::object_name(section) + "_t");
        if (section != dw_2_model::col_button) emit heading_clicked(section);
    });
    // The first click of a double click has already gone out as clicked_object by the time this
    // runs.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // The box and the button take clicks of their own.
        if (!index.isValid() || !model_->has_row(index.row()) ||
            index.column() == dw_2_model::col_repeat || index.column() == dw_2_model::col_button)
            return;
        emit open_requested(index.row() + 1);
    });
}

void dw_2_view::connect_model() {
    // Keeps the grid's current row in step with the list. It hears moves by mouse and key and
    // those made by scroll_requested below, so that handler need not call setrow itself.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (!current.isValid() || !model_->has_row(current.row())) return;
                (void)model_->source().setrow(current.row() + 1);
                emit current_row_changed(current.row() + 1);
            });
    connect(model_, &grid_model::rows_replaced, this, [this] {
        verticalScrollBar()->setValue(0);
        // The shading follows the view (rows or groups).
        viewport()->update();
    });
    connect(model_, &grid_model::scroll_requested, this, [this](long row) {
        // The row comes from outside the view and may not be on show; such a request is dropped.
        if (row < 1 || row > model_->rowCount()) return;
        const QModelIndex i = model_->index(static_cast<int>(row - 1), dw_2_model::col_machineid);
        selectionModel()->setCurrentIndex(
            i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(i);
    });
}

int dw_2_view::designed_width(int column) const {
    if (column < 0 || column >= static_cast<int>(designed_.size())) return 0;
    return designed_[static_cast<std::size_t>(column)];
}

// Reports row 0 when the place is not over a row. Otherwise the row is selected before the signal
// goes out, so that the selection already includes it when the menu is built.
void dw_2_view::contextMenuEvent(QContextMenuEvent* e) {
    // The menu key opens it for the current row, below that row.
    const bool by_key = e->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex at = by_key ? currentIndex() : indexAt(e->pos());
    const long row = at.isValid() && model_->has_row(at.row()) ? at.row() + 1 : 0;
    if (row > 0) selectRow(at.row());
    e->accept();
    // The key without a current row falls back to the position that came with the event.
    const QPoint where =
        by_key && row > 0 ? viewport()->mapToGlobal(visualRect(at).bottomLeft()) : e->globalPos();
    emit menu_requested(row, where);
}

long dw_2_view::current_row() const {
    const QModelIndex cur = currentIndex();
    return cur.isValid() && model_->has_row(cur.row()) ? cur.row() + 1 : 0;
}

// The selection model gives the rows in no set order, hence the sort.
std::vector<long> dw_2_view::selected_rows() const {
    std::vector<long> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (model_->has_row(i.row())) rows.push_back(i.row() + 1);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// With a current row, the listed keys become signals and are accepted, which keeps the table from
// also acting on them, as it would on Space or Copy. Other keys, and all keys without a current
// row, go on to the table.
void dw_2_view::keyPressEvent(QKeyEvent* e) {
    const long row = current_row();
    // Keys on the keypad carry a modifier of their own; without removing it, the keypad's Delete
    // would not count as plain.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool plain = mods == Qt::NoModifier;
    if (row > 0) {
        // The keys of the context menu's entries, and Delete as the row's "删除".
        if (e->key() == Qt::Key_K && ctrl) {
            emit keep_requested(row);
        } else if (e->key() == Qt::Key_Delete && plain) {
            emit clicked_object(row, "b_delfile");
        } else if (e->key() == Qt::Key_Space && plain) {
            emit mark_toggle_requested(row);
        } else if (e->key() == Qt::Key_O && ctrl) {
            emit open_requested(row);
        } else if (e->key() == Qt::Key_O && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            emit show_folder_requested(row);
        } else if (e->matches(QKeySequence::Copy)) {
            emit copy_requested(row);
        } else {
            QTableView::keyPressEvent(e);
            return;
        }
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

// Turns pixels back into layout units, so the stored widths hold at another scale. If x(1000) is
// 250, a dragged section of 300 pixels gives 1200. The result is at least 1, because 0 means that
// the column was not dragged.
QList<int> dw_2_view::widths() const {
    QList<int> out;
    const double per_unit = units_.x(1000) / 1000.0;
    for (int c = 0; c < dw_2_model::col_count; ++c)
        out << (dragged_[static_cast<std::size_t>(c)]
                    ? std::max(1, static_cast<int>(std::lround(header_->sectionSize(c) / per_unit)))
                    : 0);
    return out;
}

// Accepts a list shorter than the columns and skips entries of 0 or less. Skipping does not clear
// an earlier drag. With fitting_ set the resize handler stays out, so dragged_ is set here by
// hand.
void dw_2_view::set_widths(const QList<int>& widths) {
    fitting_ = true;
    for (int c = 0; c < dw_2_model::col_count && c < widths.size(); ++c) {
        if (widths[c] <= 0) continue;
        // Never narrower than designed, as a drag leaves it.
        header_->resizeSection(c, std::max(designed_width(c), units_.x(widths[c])));
        dragged_[static_cast<std::size_t>(c)] = true;
    }
    fitting_ = false;
    fit_columns();
}

void dw_2_view::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    fit_columns();
}

// Starts from the designed or dragged widths each time, so calling it again gives the same result
// and a narrower window takes the extra width back.
void dw_2_view::fit_columns() {
    const int path = dw_2_model::col_paths;
    const int name = dw_2_model::col_oldname;
    auto base = [this](int c) {
        return dragged_[static_cast<std::size_t>(c)] ? header_->sectionSize(c) : designed_width(c);
    };
    int used = 0;
    // 路径 and 文件名 count without the spare width they got last time; counting their present widths
    // would leave nothing to share out.
    for (int c = 0; c < dw_2_model::col_count; ++c)
        used += c == path || c == name ? base(c) : header_->sectionSize(c);
    const int spare = std::max(0, viewport()->width() - used);
    // 路径 takes the first of the spare width; past that, a third of the rest goes
    // to 文件名.
    const int first = path_first_;
    // With first at 500 and 800 to spare, 路径 gets 500 + 300 * 2 / 3 = 700 and 文件名 the other 100.
    // With 300 to spare, 路径 gets it all.
    int to_path = std::min(spare, first) + (std::max(0, spare - first) * 2) / 3;
    int to_name = spare - to_path;
    // A dragged column passes its share to the other one. If both were dragged, neither is resized
    // below and the spare width stays empty.
    if (dragged_[path]) to_name += std::exchange(to_path, 0);
    if (dragged_[name]) to_path += std::exchange(to_name, 0);
    fitting_ = true;
    if (!dragged_[path]) header_->resizeSection(path, designed_width(path) + to_path);
    if (!dragged_[name]) header_->resizeSection(name, designed_width(name) + to_name);
    fitting_ = false;
}

}  // namespace ds::ui
