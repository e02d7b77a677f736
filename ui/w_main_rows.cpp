// The main window's file list and scan-folder list at work: clicks and keys on
// the rows, the choices of what stays, the heading's sort, the search, the
// status line and the two context menus.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <array>

#include "app/globals.h"
#include "app/scan_folders.h"
#include "dedup/marks.h"
#include "delete/delete_all.h"
#include "delete/delete_one.h"
#include "delete/undo.h"
#include "grid/format.h"
#include "ui/desktop.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/w_main.h"
#include "view/views.h"

namespace ds::ui {

namespace {

// The length goes along with the pointer, so the view needs no terminating zero. The QString holds
// its own copy and may outlive the grid cell or buffer that the view points into.
QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// "参数顺序" beside the orders of the keep table: the command line's `--keep
// args`, the scan folders in the list's order.
constexpr std::u16string_view by_scan_folders_label = u"参数顺序";
constexpr std::u16string_view by_scan_folders_tip =
    u"每组保留扫描文件夹列表中排在最前的文件夹里的文件";

// The menu becomes the parent of the new action and deletes it with itself. An empty key sequence,
// such as the {} from make_folder_menu, leaves the entry without a shortcut.
QAction* add_entry(QMenu* menu, const char* name, const QString& text, const QKeySequence& keys,
                   bool enabled, const std::function<void()>& act) {
    QAction* a = menu->addAction(text, act);
    a->setObjectName(QString::fromLatin1(name));
    if (!keys.isEmpty()) a->setShortcut(keys);
    a->setEnabled(enabled);
    return a;
}

}  // namespace

// Handles b_screen before looking at the row, since that button works with no row under it. A row
// from 1 up then shows its path whatever was clicked, and only b_delfile and repeat go on to a
// command.
void w_main::dw_2_clicked(long row, const std::string& name) {
    if (name == "b_screen") {
        // With the flag set, a click clears it and stretches the list from the top of the window
        // down to p_3_. With the flag clear, a click sets it and fits the list between p_2_ and
        // p_3_. The flag, the button's text and the geometry have to change together.
        if (state_.ib_dw2_fullscreen) {
            state_.ib_dw2_fullscreen = false;
            dw_2_->list_model()->set_b_screen_text(QStringLiteral("恢复"));
            dw_2_->setGeometry(dw_2_->x(), 0, dw_2_->width(), p_3_->y());
        } else {
            state_.ib_dw2_fullscreen = true;
            dw_2_->list_model()->set_b_screen_text(QStringLiteral("全屏"));
            const int top = p_2_->y() + p_2_->height();
            // The height is held at 0 or more, because in a very low window p_3_ can lie above the
            // bottom of p_2_.
            dw_2_->setGeometry(dw_2_->x(), top, dw_2_->width(), std::max(0, p_3_->y() - top));
        }
    }
    if (row < 1) return;
    // An own copy of the path, taken before the command can change the grid. The lambda below
    // captures it by reference, which relies on run calling the command before it returns.
    const std::u16string ls_filepath(state_.dw_2.itemview(row, icol_filepath));
    show_path_of(row);
    if (name == "b_delfile")
        run([this, row, &ls_filepath] {
            // The files under reference folders stay, whatever marks they have.
            (void)apply_reference_folders(state_.dw_2, reference_list(state_), false);
            b_delfile_clicked(state_, host_, row, ls_filepath);
        });
    else if (name == "repeat")
        set_row_marked(row, state_.dw_2.getitemint(row, icol_dupsweeper) != 1);
}

void w_main::show_path_of(long row) {
    if (row < 1 || row > state_.dw_2.rowcount()) return;
    sle_filefullpath_->setText(qs(state_.dw_2.itemview(row, icol_filepath).str()));
    // setText leaves the cursor at the end, which would scroll a long path to its tail; position 0
    // shows its beginning.
    sle_filefullpath_->setCursorPosition(0);
}

// The enum's value serves as the combo box index, so the entries of ddlb_action_ must stand in the
// order of the copy_action values.
void w_main::set_action(copy_action a) {
    ddlb_action_->setCurrentIndex(static_cast<int>(a));
    state_.action = a;
}

// With rows 2, 3 and 4 selected, row 3 gives all three and row 7 gives only 7. The row itself is
// not checked against the list: 0 outside the selection comes back as {0}, so callers test the
// range before or after.
std::vector<long> w_main::rows_for(long row) const {
    std::vector<long> rows = dw_2_->selected_rows();
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows = {row};
    return rows;
}

void w_main::set_kept(long row) {
    // Commands do not nest: a call that comes while one is running, or while the list is disabled,
    // is dropped without a message. The menu's own enabling is no substitute, as it was worked out
    // when the menu was built.
    if (busy_ > 0 || !dw_2_->isEnabled()) return;
    const std::vector<long> rows = rows_for(row);
    run([this, &rows] {
        if (keep_rows(state_.dw_2, rows, reference_list(state_)) > 0) refresh_after_marks();
    });
}

void w_main::set_row_marked(long row, bool marked) {
    if (busy_ > 0 || !dw_2_->isEnabled()) return;
    run([this, row, marked] {
        const mark_refusal why = set_row_mark(state_.dw_2, row, marked, reference_list(state_));
        // Redrawn on a refusal too, and before the message opens, so that the list behind the
        // dialog shows the mark the grid really holds.
        refresh_after_marks();
        if (why != mark_refusal::none)
            (void)host_.messagebox(u"提示", refusal_text(why), mb_icon::information,
                                   mb_buttons::ok);
    });
}

void w_main::toggle_marks(long row) {
    if (busy_ > 0 || !dw_2_->isEnabled() || row < 1 || row > state_.dw_2.rowcount()) return;
    const std::vector<long> rows = rows_for(row);
    // A single row goes through set_row_marked, which tells the reason for a refusal. This has to
    // happen outside run, because set_row_marked starts a run of its own and returns at once while
    // busy_ is above 0.
    if (rows.size() == 1) {
        set_row_marked(row, state_.dw_2.getitemint(row, icol_dupsweeper) != 1);
        return;
    }
    // The row under the cursor decides for the whole selection. With rows 3, 5 and 8 selected and
    // 5 unticked, all three are asked to be ticked, in the order 8, 5, 3, even if 3 was ticked
    // before. A cell without a value counts as unticked.
    const bool mark = state_.dw_2.getitemint(row, icol_dupsweeper) != 1;
    run([this, &rows, mark] {
        // A selection ticked from its end: the top file of a group that is
        // selected whole stays its kept file, and the files under reference
        // folders stay as always; neither is worth a message here.
        const folder_list refs = reference_list(state_);
        for (auto r = rows.rbegin(); r != rows.rend(); ++r)
            (void)set_row_mark(state_.dw_2, *r, mark, refs);
        refresh_after_marks();
    });
}

// Follows the same pattern as set_kept: the rule works on the grid, and the lists are redrawn only
// when choose_kept_by_rule returns more than 0.
void w_main::choose_kept(keep_order order, bool by_scan_folders) {
    if (busy_ > 0 || !dw_2_->isEnabled()) return;
    run([this, order, by_scan_folders] {
        if (choose_kept_by_rule(state_, order, by_scan_folders) > 0) refresh_after_marks();
    });
}

// The order inside the command matters: the folder's own state is set first, so that the
// reference_list built afterwards already takes it into account when the marks are applied.
void w_main::set_reference(long row, bool on) {
    if (busy_ > 0 || !dw_1_->isEnabled() || row < 1 || row > state_.dw_1.rowcount()) return;
    run([this, row, on] {
        (void)set_reference_folder(state_, row, on);
        // A new reference folder keeps its files at once; one given up keeps
        // the marks as they are.
        if (on) (void)apply_reference_folders(state_.dw_2, reference_list(state_));
        refresh_after_marks();
    });
}

// The marks are written straight into the grid, so both lists are told here to repaint. The
// viewport is what a scroll area paints its content on, and update() only queues the repaint, so
// several calls in one command cost little.
void w_main::refresh_after_marks() {
    dw_2_->viewport()->update();
    dw_1_->viewport()->update();
    update_status();
}

void w_main::sort_by_heading(int model_column) {
    // A result of 0 means that the heading has no grid column to sort by, and the click does
    // nothing.
    const int column = dw_2_->list_model()->grid_column(model_column);
    if (column == 0 || busy_ > 0 || !dw_2_->isEnabled()) return;
    // A first click on a column takes that column's own default: descending for the two size
    // columns, ascending for the others. The next click on the same column turns it round, so a
    // size column goes descending, ascending, descending. Clicking another column in between
    // starts from the default again.
    const bool descending =
        model_column == sorted_column_ ? !sorted_descending_ : descending_first(column);
    sorted_column_ = model_column;
    sorted_descending_ = descending;
    run([this, column, descending] { sort_by_column(state_.dw_2, column, descending); });
    dw_2_->header()->setSortIndicatorShown(true);
    dw_2_->header()->setSortIndicator(model_column,
                                      descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// The timer is stopped first, even when nothing is searched, so that a delayed search for the same
// typing does not follow this one. A text equal to the grid's current search is skipped, which
// saves filtering the whole list again.
void w_main::search_now(const QString& text) {
    search_timer_.stop();
    if (busy_ > 0 || !sle_search_->isEnabled()) return;
    const std::u16string needle = text.toStdU16String();
    if (needle == state_.dw_2.searchtext()) return;
    run([this, &needle] { search_paths(state_.dw_2, needle); });
}

void w_main::after_command() {
    // A scan or a check searches nothing any more: the field says so.
    const QString search = qs(state_.dw_2.searchtext());
    // A running timer means that typed text is still waiting to be searched, so the field is left
    // alone; otherwise the grid's older search text would overwrite the typing.
    if (sle_search_->text() != search && !search_timer_.isActive()) sle_search_->setText(search);
    update_status();
}

// Before a duplicate check has set ib_checked_repeat, only the scan's text is given. Afterwards
// the marks follow on a line of their own, and update_status relies on that line break.
QString w_main::status_text() const {
    QString text = qs(state_.scan_status);
    if (!state_.ib_checked_repeat) return text;
    // This walks all rows on show, so every status update costs a pass over the list. The groups
    // are counted among those rows only, so a search can lower the number, which is why the suffix
    // for search results is added below.
    const view_result shown = what_is_shown(state_.dw_2);
    const marked_copies m = count_marked(state_.dw_2);
    QString marks = QStringLiteral("重复分组: %1组, 标记的重复文件: %2个, 共 %3")
                        .arg(shown.groups)
                        .arg(m.count)
                        .arg(qs(format_size_brief(m.bytes)));
    if (!state_.dw_2.searchtext().empty()) marks += QStringLiteral(" (搜索结果)");
    return text.isEmpty() ? marks : text + QLatin1Char('\n') + marks;
}

void w_main::update_status() {
    // The label is null until it has been built, and an update asked for before then has nowhere
    // to go.
    if (st_status_ == nullptr) return;
    const QString full = status_text();
    // Each line cut to the room there is; the whole text is the tooltip.
    QStringList lines = full.split(QLatin1Char('\n'));
    const int room = std::max(0, st_status_->width() - 4);
    for (QString& line : lines)
        line = st_status_->fontMetrics().elidedText(line, Qt::ElideRight, room);
    st_status_->setText(lines.join(QLatin1Char('\n')));
    st_status_->setToolTip(full);
}

// Enter searches at once instead of waiting for the timer. Returning true ends the key's handling
// here; every other event goes on to QWidget.
bool w_main::eventFilter(QObject* watched, QEvent* e) {
    if (watched == sle_search_ && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            search_now(sle_search_->text());
            return true;
        }
        // Escape is taken only while there is text to clear; in an empty field it keeps its usual
        // meaning. The field is cleared before search_now, which then stops any timer the change
        // may have started.
        if (k->key() == Qt::Key_Escape && !sle_search_->text().isEmpty()) {
            sle_search_->clear();
            search_now(QString());
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void w_main::undo_last_run() {
    if (busy_ > 0 || state_.last_action_log.empty()) return;
    run([this] {
        host_.ue_lock_buttom(1);
        const undo_report rep = undo_actions(state_.last_action_log);
        // The controls are unlocked before the result is told, so the message box does not stand
        // over a locked window.
        host_.ue_lock_buttom(0);
        (void)host_.messagebox(u"提示", undo_message(rep), mb_icon::information, mb_buttons::ok);
    });
}

void w_main::open_row(long row) { ask_desktop(desktop_act::open_file, row); }

void w_main::show_row_in_folder(long row) { ask_desktop(desktop_act::show_in_folder, row); }

// Opening a file or folder changes nothing in the grid, so this does not go through run and does
// not test busy_.
void w_main::ask_desktop(desktop_act act, long row) {
    if (row < 1 || row > state_.dw_2.rowcount()) return;
    const QString path = qs(state_.dw_2.itemview(row, icol_filepath).str());
    if (open_on_desktop(act, path)) return;
    const std::u16string what =
        act == desktop_act::open_file ? u"无法打开文件:\n" : u"无法打开所在文件夹:\n";
    (void)host_.messagebox(u"提示", what + path.toStdU16String(), mb_icon::information,
                           mb_buttons::ok);
}

void w_main::copy_selected_paths(long row) {
    QStringList paths;
    for (const long r : rows_for(row))
        if (r >= 1 && r <= state_.dw_2.rowcount())
            paths << qs(state_.dw_2.itemview(r, icol_filepath).str());
    // Rows outside the list were skipped above. When no path is left, the clipboard keeps what it
    // had.
    if (!paths.isEmpty()) copy_paths(paths);
}

// The window is the menu's parent, so an unused menu lives as long as the window unless the caller
// deletes it. The entries hold the row's number and not its path, so the menu must not be kept
// across a sort, search or filter.
QMenu* w_main::make_row_menu(long row) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("dw_2_menu"));
    const bool idle = busy_ == 0 && dw_2_->isEnabled();
    const bool on_row = row > 0 && row <= state_.dw_2.rowcount();
    const std::vector<long> rows = on_row ? rows_for(row) : std::vector<long>{};
    // Asks keep_rows about the same rows that set_kept would pass, here with true as a further
    // argument; the entry is enabled only for a result above 0.
    const bool keeps =
        idle && on_row && keep_rows(state_.dw_2, rows, reference_list(state_), true) > 0;
    add_entry(menu, "set_kept", QStringLiteral("设为保留文件"), QKeySequence(Qt::CTRL | Qt::Key_K),
              keeps, [this, row] { set_kept(row); });
    QMenu* rule = menu->addMenu(QStringLiteral("按规则选择保留文件"));
    rule->setObjectName(QStringLiteral("keep_rule_menu"));
    rule->setEnabled(idle && state_.ib_checked_repeat);
    for (const keep_order_entry& e : keep_orders) {
        // An order without a label has no text to show in a menu and is passed over.
        if (e.label.empty()) continue;
        QAction* a = rule->addAction(qs(e.label), this,
                                     [this, order = e.order] { choose_kept(order, false); });
        a->setToolTip(qs(e.tip));
    }
    QAction* by_folders = rule->addAction(qs(by_scan_folders_label), this,
                                          [this] { choose_kept(keep_order::first, true); });
    by_folders->setToolTip(qs(by_scan_folders_tip));
    // Qt menus do not show the tooltips of their actions by default; without this line those set
    // above would stay unseen.
    rule->setToolTipsVisible(true);
    menu->addSeparator();
    add_entry(menu, "open_file", QStringLiteral("打开文件"), QKeySequence(Qt::CTRL | Qt::Key_O),
              on_row, [this, row] { open_row(row); });
    add_entry(menu, "open_folder", QStringLiteral("打开所在文件夹"),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), on_row,
              [this, row] { show_row_in_folder(row); });
    add_entry(menu, "copy_path", QStringLiteral("复制路径"), QKeySequence::Copy, on_row,
              [this, row] { copy_selected_paths(row); });
    menu->addSeparator();
    QMenu* how = menu->addMenu(QStringLiteral("重复文件处理方式"));
    how->setObjectName(QStringLiteral("action_menu"));
    // An action group is exclusive by default, so ticking one action unticks the one before.
    auto* one_of = new QActionGroup(how);
    for (const copy_action a : copy_actions) {
        QAction* pick = how->addAction(qs(label_of(a)), this, [this, a] { set_action(a); });
        pick->setCheckable(true);
        pick->setActionGroup(one_of);
        // setChecked emits toggled but not triggered, so ticking the current choice here does not
        // call set_action.
        pick->setChecked(state_.action == a);
        pick->setEnabled(idle);
    }
    menu->addSeparator();
    QAction* undo = add_entry(menu, "undo_last", QStringLiteral("撤销上次操作"), {},
                              idle && !state_.last_action_log.empty(), [this] { undo_last_run(); });
    if (!state_.last_action_log.empty()) undo->setToolTip(qs(state_.last_action_log));
    return menu;
}

QMenu* w_main::make_folder_menu(long row) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("dw_1_menu"));
    const bool idle = busy_ == 0 && dw_1_->isEnabled();
    const bool on_row = row > 0 && row <= state_.dw_1.rowcount();
    const bool on = on_row && is_reference_folder(state_, row);
    // The entry captures the state read when the menu was built and asks for its opposite, so it
    // does not depend on the tick that Qt flips on a click. A row whose icol_diskarea is empty
    // names no folder, and the entry stays disabled.
    QAction* reference =
        add_entry(menu, "set_reference", QStringLiteral("设为参照文件夹"), {},
                  idle && on_row && !state_.dw_1.itemview(row, icol_diskarea).empty(),
                  [this, row, on] { set_reference(row, !on); });
    reference->setCheckable(true);
    reference->setChecked(on);
    reference->setToolTip(QStringLiteral(
        "参照文件夹中的文件总是保留, 从不删除或替换; 重复分组中的其他文件标记为重复文件"));
    menu->setToolTipsVisible(true);
    return menu;
}

}  // namespace ds::ui
