#include "ui/w_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/globals.h"
#include "app/scan_folders.h"
#include "dedup/grouping.h"
#include "dedup/keep.h"
#include "dedup/marks.h"
#include "delete/delete_all.h"
#include "delete/delete_one.h"
#include "delete/journal.h"
#include "delete/undo.h"
#include "scan/scan_driver.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/enter_key.h"
#include "ui/folder_view.h"
#include "ui/fonts.h"
#include "ui/resources.h"
#include "ui/settings.h"
#include "ui/texts.h"
#include "view/views.h"

namespace ds::ui {

namespace {

// Text and background of make_label; the check boxes share the background.
const QColor label_red(255, 0, 0);
const QColor light_blue(166, 203, 240);

// Without a primary screen the result is 96, which gives units a scale of 1.
double screen_dpi() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s != nullptr ? s->logicalDotsPerInchX() : 96.0;
}

// The button belongs to parent, which deletes it; r is in pixels, already converted by units.
QPushButton* make_button(QWidget* parent, const char* name, const QString& text, double points,
                         const QRect& r) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(ui_font(points));
    b->setGeometry(r);
    return b;
}

QLabel* make_strip(QWidget* parent, const char* name, const QRect& r) {
    auto* p = new QLabel(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setPixmap(QPixmap(QStringLiteral(":/bg_8.jpg")));
    // The picture stretches with the label, so apply_resize_rules can widen a strip by resizing it
    // alone.
    p->setScaledContents(true);
    p->setGeometry(r);
    return p;
}

QString qs(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

template <std::size_t N>
QComboBox* make_drop_down(QWidget* parent, const char* name,
                          const std::u16string_view (&entries)[N]) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setFont(ui_font(8));
    for (const std::u16string_view e : entries) c->addItem(qs(e));
    return c;
}

QLabel* make_label(QWidget* parent, const char* name, const QString& text, const QRect& r) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(ui_font(8));
    l->setGeometry(r);
    // A child widget leaves its background unpainted by default; without this the light blue of
    // the palette would not show.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, light_blue);
    pal.setColor(QPalette::WindowText, label_red);
    l->setPalette(pal);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// A check box of the option row: 8 pt on the labels' light blue; Tab reaches it
// like every other control.
QCheckBox* make_check_box(QWidget* parent, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setFont(ui_font(8));
    c->setAutoFillBackground(true);
    QPalette cp = c->palette();
    cp.setColor(QPalette::Window, light_blue);
    c->setPalette(cp);
    c->setFocusPolicy(Qt::StrongFocus);
    return c;
}

// The controls in the order a reader meets them: line by line from the top (a
// control whose middle lies within the height of the line above joins it), each
// line from the left.
std::vector<QWidget*> reading_order(std::vector<QWidget*> controls) {
    // Sorting by the top edge lets one pass form the lines; being stable, it keeps the caller's
    // order for equal tops.
    std::stable_sort(controls.begin(), controls.end(),
                     [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    std::vector<std::vector<QWidget*>> lines;
    int line_bottom = 0;
    for (QWidget* c : controls) {
        // At 96 dpi cb_add_ spans 7 to 32 px. cbx_complete_ starts at 12 and is 16 high, so its
        // middle, 20, lies above 32 and it joins that line. dw_1_ starts at 40 with its middle far
        // below 32 and opens a new one.
        if (lines.empty() || c->y() + c->height() / 2 > line_bottom) {
            lines.emplace_back();
            line_bottom = c->y() + c->height();
        }
        lines.back().push_back(c);
        // A taller control lowers the edge that the following controls are measured against.
        line_bottom = std::max(line_bottom, c->y() + c->height());
    }
    std::vector<QWidget*> out;
    for (auto& line : lines) {
        std::stable_sort(line.begin(), line.end(),
                         [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// A null on either side counts as outside. The container itself is tested separately because
// isAncestorOf is false for the widget itself.
bool inside(const QWidget* w, const QWidget* container) {
    return w != nullptr && container != nullptr && (w == container || container->isAncestorOf(w));
}

}  // namespace

// The lock callback only captures this; the controls it needs exist once build has run. build has
// to precede open_event, which reads the boxes it creates.
w_main::w_main(QWidget* parent)
    : QWidget(parent),
      units_(screen_dpi()),
      host_(this, [this](int flag) { ue_lock_buttom(flag); }),
      export_quiet_(export_quiet_time) {
    init_resources();
    host_.run_posted = [this](const std::function<void()>& fn) { run_posted(fn); };
    build();
    open_event();
}

// Deleting a list that holds the focus can emit focusChanged, and on_focus_changed would then use
// a list that is being destroyed; so that connection is cut first.
w_main::~w_main() {
    // The list models are children of this window but read the grids in state_,
    // which go before the children would: let them go first.
    disconnect(qApp, nullptr, this, nullptr);
    delete dw_1_;
    dw_1_ = nullptr;
    delete dw_2_;
    dw_2_ = nullptr;
}

void w_main::build() {
    build_frame();
    build_top_row();
    build_option_row();
    build_lists_and_path();
    build_ours();
    build_tab_order();
    connect_options();
    connect_commands();
    connect_lists();
    // Normal place: the design size, centred on the screen.
    resize(units_.x(4023), units_.y(2408));
    if (const QScreen* s = screen()) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}

void w_main::build_frame() {
    setObjectName(QStringLiteral("w_main"));
    setWindowTitle(window_title());
    setWindowIcon(app_icon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(ui_font(9));
}

void w_main::build_top_row() {
    const units& u = units_;
    p_1_ = make_strip(this, "p_1", u.rect(0, 0, 4032, 164));
    cb_add_ =
        make_button(this, "cb_add", QStringLiteral("1.增加文件路径"), 10, u.rect(46, 28, 549, 100));
    cb_del_ =
        make_button(this, "cb_del", QStringLiteral("删除文件路径"), 10, u.rect(617, 28, 512, 100));
    cb_scandisk_ = make_button(this, "cb_scandisk", QStringLiteral("2.扫描文件"), 10,
                               u.rect(1243, 28, 434, 100));
    cb_preprogress_ = make_button(this, "cb_preprogress", QStringLiteral("3.排重"), 10,
                                  u.rect(1806, 28, 530, 100));
    cb_repeat_ = make_button(this, "cb_repeat", QStringLiteral("显示重复文件"), 10,
                             u.rect(2885, 28, 503, 100));
    cb_showall_ =
        make_button(this, "cb_showall", QStringLiteral("显示所有"), 10, u.rect(3419, 28, 370, 100));
    cb_repeat_folders_ = add_folder_view_button(*this, cb_showall_);
    // A command control as the others: Tab reaches it, a command locks it.
    cb_repeat_folders_->setFocusPolicy(Qt::StrongFocus);
    dw_1_ = new dw_1_view(state_.dw_1, u, this);
    dw_1_->setGeometry(u.rect(0, 160, 3995, 596));
}

void w_main::build_option_row() {
    const units& u = units_;
    p_2_ = make_strip(this, "p_2", u.rect(0, 752, 4032, 136));
    st_1_ = make_label(this, "st_1", QStringLiteral("文件夹识别"), u.rect(50, 792, 293, 60));
    ddlb_1_ = make_drop_down(this, "ddlb_1", ddlb_1_entries);
    ddlb_1_->setGeometry(u.x(361), u.y(776), u.x(1198), ddlb_1_->sizeHint().height());
    st_2_ = make_label(this, "st_2", QStringLiteral("扫描深度"), u.rect(1641, 792, 233, 60));
    ddlb_2_ = make_drop_down(this, "ddlb_2", ddlb_2_entries);
    ddlb_2_->setGeometry(u.x(1920), u.y(776), u.x(521), ddlb_2_->sizeHint().height());
    cbx_sizecheckonly_ =
        make_check_box(this, "cbx_sizecheckonly", QStringLiteral("排重时忽略文件后缀名"));
    cbx_sizecheckonly_->setGeometry(u.rect(2514, 788, 626, 64));
    cb_saveas_ = make_button(this, "cb_saveas", QStringLiteral("导出文件列表"), 8,
                             u.rect(3186, 772, 462, 92));
    cb_delall_ = make_button(this, "cb_delall", QStringLiteral("删除所有重复文件"), 8,
                             u.rect(3689, 772, 485, 92));
}

void w_main::build_lists_and_path() {
    const units& u = units_;
    dw_2_ = new dw_2_view(state_.dw_2, u, this);
    dw_2_->setGeometry(u.rect(0, 884, 3995, 1308));
    p_3_ = make_strip(this, "p_3", u.rect(0, 2192, 4059, 116));
    sle_filefullpath_ = new QLineEdit(this);
    sle_filefullpath_->setObjectName(QStringLiteral("sle_filefullpath"));
    sle_filefullpath_->setReadOnly(true);
    sle_filefullpath_->setFont(ui_font(9));
    sle_filefullpath_->setGeometry(u.rect(27, 2212, 3918, 80));
}

void w_main::build_ours() {
    build_action_choice();
    build_complete_box();
    build_search_and_status();
    // The strips lie behind the controls of their rows; the file list is on top.
    p_1_->lower();
    p_2_->lower();
    p_3_->lower();
    dw_2_->raise();
    for (QPushButton* b : {cb_add_, cb_del_, cb_scandisk_, cb_preprogress_, cb_repeat_, cb_showall_,
                           cb_repeat_folders_, cb_saveas_, cb_delall_})
        click_on_enter(b);
}

void w_main::build_action_choice() {
    const units& u = units_;
    // The choice of what becomes of a marked copy, right beside the button that
    // does it, with the row's spacing; the file list's context menu offers the
    // same choice wherever the window is too narrow to show it.
    ddlb_action_ = new QComboBox(this);
    ddlb_action_->setObjectName(QStringLiteral("ddlb_action"));
    ddlb_action_->setFont(ui_font(8));
    for (const std::u16string_view label : action_labels) ddlb_action_->addItem(qs(label));
    ddlb_action_->setToolTip(
        QStringLiteral("\"删除所有重复文件\"和行的\"删除\"对重复文件的处理方式: 删除, 移到回收站, "
                       "替换为指向保留文件的硬链接, 或与保留文件共享数据块(btrfs, xfs)。"
                       "每次处理前都与保留文件逐字节比较; 每次运行写一份操作记录, 可以撤销。"));
    ddlb_action_->setGeometry(u.x(3689 + 485 + 41), u.y(776), ddlb_action_->sizeHint().width(),
                              ddlb_action_->sizeHint().height());
}

void w_main::build_complete_box() {
    const units& u = units_;
    // The complete check, ticked at open, in the free space right of "3.排重" whose
    // pass it chooses: every window size shows it there. The full sentence is its tooltip.
    cbx_complete_ = make_check_box(this, "cbx_complete", QStringLiteral("完整排重"));
    cbx_complete_->setToolTip(QStringLiteral(
        "完整排重(比较所有同大小文件): 同大小(及同后缀名)的文件两两比较, 找出所有重复文件; "
        "不勾选则只比较排序后相邻的文件, 较快, 但会漏掉其间夹着其他同大小文件的重复文件"));
    cbx_complete_->setChecked(true);
    cbx_complete_->setGeometry(u.x(1806 + 530 + 41), u.y(28 + (100 - 64) / 2),
                               cbx_complete_->sizeHint().width(), u.y(64));
}

void w_main::build_search_and_status() {
    const units& u = units_;
    // The search right of the action, the status line right of "显示所有": where
    // the rows have room once the window is wider than designed (it opens
    // maximised); their sizes follow the window (apply_resize_rules).
    sle_search_ = new QLineEdit(this);
    sle_search_->setObjectName(QStringLiteral("sle_search"));
    sle_search_->setFont(ui_font(8));
    sle_search_->setPlaceholderText(QStringLiteral("搜索路径 (Ctrl+F)"));
    sle_search_->setClearButtonEnabled(true);
    sle_search_->setToolTip(
        QStringLiteral("只显示路径中含有这段文字的文件及其所在的整个重复分组(不区分大小写); "
                       "\"删除所有重复文件\"和\"导出文件列表\"只处理显示的行"));
    sle_search_->move(ddlb_action_->geometry().right() + 1 + u.x(41), u.y(776));
    sle_search_->resize(u.x(900), ddlb_action_->height());
    sle_search_->installEventFilter(this);
    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    find->setShortcutContext(Qt::WindowShortcut);
    connect(find, &QAction::triggered, this, [this] {
        if (!sle_search_->isEnabled()) return;
        sle_search_->setFocus(Qt::ShortcutFocusReason);
        sle_search_->selectAll();
    });
    addAction(find);
    st_status_ = new QLabel(this);
    st_status_->setObjectName(QStringLiteral("st_status"));
    st_status_->setFont(ui_font(8));
    st_status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    st_status_->setGeometry(cb_repeat_folders_->geometry().right() + 1 + u.x(41), u.y(8), 0,
                            u.y(148));
}

void w_main::build_tab_order() {
    // Tab goes through the controls as they are laid out, from the top left to
    // the bottom right, wherever a control sits.
    const std::vector<QWidget*> tab_order = reading_order(
        {cb_add_, cb_del_, cb_scandisk_, cb_preprogress_, cb_repeat_, cb_showall_,
         cb_repeat_folders_, dw_1_, ddlb_1_, ddlb_2_, cbx_sizecheckonly_, cb_saveas_, cb_delall_,
         ddlb_action_, sle_search_, cbx_complete_, dw_2_, sle_filefullpath_});
    for (std::size_t i = 1; i < tab_order.size(); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);
}

void w_main::connect_options() {
    connect(ddlb_1_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { state_.ddlb_1_text = t.toStdU16String(); });
    connect(ddlb_2_, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { state_.ddlb_2_text = t.toStdU16String(); });
    connect(cbx_sizecheckonly_, &QCheckBox::toggled, this,
            [this](bool on) { state_.cbx_sizecheckonly = on; });
    connect(cbx_complete_, &QCheckBox::toggled, this,
            [this](bool on) { state_.cbx_complete = on; });
    connect(ddlb_action_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0 && i < static_cast<int>(std::size(copy_actions)))
            state_.action = copy_actions[i];
    });
    search_timer_.setSingleShot(true);
    search_timer_.setInterval(200);
    connect(sle_search_, &QLineEdit::textEdited, this, [this] { search_timer_.start(); });
    connect(&search_timer_, &QTimer::timeout, this, [this] { search_now(sle_search_->text()); });
}

void w_main::connect_commands() {
    connect(cb_add_, &QPushButton::clicked, this,
            [this] { run([this] { cb_add_clicked(state_); }); });
    connect(cb_del_, &QPushButton::clicked, this, [this] {
        run([this] {
            dw_1_->sync_current_row();
            cb_del_clicked(state_);
        });
    });
    connect(cb_scandisk_, &QPushButton::clicked, this,
            [this] { run([this] { cb_scandisk_clicked(state_, host_); }); });
    connect(cb_preprogress_, &QPushButton::clicked, this,
            [this] { run([this] { cb_preprogress_clicked(state_, host_); }); });
    connect(cb_repeat_, &QPushButton::clicked, this,
            [this] { run([this] { cb_repeat_clicked(state_.dw_2); }); });
    connect(cb_showall_, &QPushButton::clicked, this,
            [this] { run([this] { cb_showall_clicked(state_.dw_2); }); });
    connect(cb_saveas_, &QPushButton::clicked, this,
            [this] { run([this] { cb_saveas_clicked(state_.dw_2, host_, export_quiet_); }); });
    connect(cb_delall_, &QPushButton::clicked, this, [this] {
        run([this] {
            // The files under reference folders stay, whatever marks they have.
            (void)apply_reference_folders(state_.dw_2, reference_list(state_), false);
            cb_delall_clicked(state_, host_);
        });
    });
}

void w_main::connect_lists() {
    connect(dw_1_, &dw_1_view::clicked_object, this, [this](long row, const std::string& name) {
        if (name == "reference" && row > 0) {
            set_reference(row, !is_reference_folder(state_, row));
            return;
        }
        run([this, row, &name] { dw_1_clicked(state_, host_, row, name); });
    });
    connect(dw_1_, &dw_1_view::menu_requested, this, [this](long row, const QPoint& at) {
        QMenu* menu = make_folder_menu(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(dw_2_, &dw_2_view::clicked_object, this,
            [this](long row, const std::string& name) { dw_2_clicked(row, name); });
    connect(dw_2_, &dw_2_view::heading_clicked, this,
            [this](int section) { sort_by_heading(section); });
    connect(dw_2_, &dw_2_view::keep_requested, this, [this](long row) { set_kept(row); });
    connect(dw_2_, &dw_2_view::mark_toggle_requested, this,
            [this](long row) { toggle_marks(row); });
    connect(dw_2_, &dw_2_view::open_requested, this, [this](long row) { open_row(row); });
    connect(dw_2_, &dw_2_view::show_folder_requested, this,
            [this](long row) { show_row_in_folder(row); });
    connect(dw_2_, &dw_2_view::copy_requested, this,
            [this](long row) { copy_selected_paths(row); });
    connect(dw_2_, &dw_2_view::current_row_changed, this, [this](long row) {
        // The keys move the current row: the path field follows it.
        if (dw_2_->hasFocus()) show_path_of(row);
    });
    connect(dw_2_, &dw_2_view::menu_requested, this, [this](long row, const QPoint& at) {
        QMenu* menu = make_row_menu(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    connect(dw_2_->list_model(), &grid_model::rows_replaced, this, [this] {
        // A view or the check set its own order: the heading's sort is gone.
        if (sorted_column_ >= 0 &&
            state_.dw_2.sortkeys() !=
                column_sort_keys(dw_2_->list_model()->grid_column(sorted_column_),
                                 sorted_descending_)) {
            sorted_column_ = -1;
            dw_2_->header()->setSortIndicatorShown(false);
        }
    });
    connect(qApp, &QApplication::focusChanged, this, &w_main::on_focus_changed);
}

void w_main::open_event() {
    init_program_path();
    ddlb_1_->setCurrentIndex(0);
    ddlb_2_->setCurrentIndex(3);
    ddlb_action_->setCurrentIndex(0);
    apply_settings();
    state_.ddlb_1_text = ddlb_1_->currentText().toStdU16String();
    state_.ddlb_2_text = ddlb_2_->currentText().toStdU16String();
    state_.cbx_sizecheckonly = cbx_sizecheckonly_->isChecked();
    state_.cbx_complete = cbx_complete_->isChecked();
    state_.action = copy_actions[std::max(0, ddlb_action_->currentIndex())];
    sle_filefullpath_->setText(credit_line());
    sle_filefullpath_->setCursorPosition(0);
    (void)load_scan_folders(state_);
    update_status();
    QTimer::singleShot(0, this, [this] { ue_opened(); });
}

void w_main::apply_settings() {
    const window_settings s = load_window_settings();
    ddlb_1_->setCurrentIndex(s.folder_rule);
    ddlb_2_->setCurrentIndex(s.depth);
    cbx_sizecheckonly_->setChecked(s.ignore_extension);
    cbx_complete_->setChecked(s.complete);
    ddlb_action_->setCurrentIndex(static_cast<int>(s.action));
    dw_2_->set_widths(s.file_list_widths);
    dw_1_->set_widths(s.folder_list_widths);
    // A window closed in its normal place opens there again; otherwise maximised.
    if (!s.geometry.isEmpty() && restoreGeometry(s.geometry))
        restore_normal_ = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

void w_main::keep_settings() const {
    window_settings s;
    s.folder_rule = std::max(0, ddlb_1_->currentIndex());
    s.depth = std::max(0, ddlb_2_->currentIndex());
    s.ignore_extension = cbx_sizecheckonly_->isChecked();
    s.complete = cbx_complete_->isChecked();
    s.action = state_.action;
    s.geometry = saveGeometry();
    s.file_list_widths = dw_2_->widths();
    s.folder_list_widths = dw_1_->widths();
    save_window_settings(s);
}

void w_main::open() {
    if (restore_normal_)
        show();
    else
        showMaximized();
}

void w_main::ue_opened() {
    // The message belongs to the visible window; wait for it to be shown.
    if (!isVisible()) {
        opened_waiting_ = true;
        return;
    }
    opened_waiting_ = false;
    run([this] {
        (void)host_.messagebox(opened_title().toStdU16String(), opened_text().toStdU16String(),
                               mb_icon::information, mb_buttons::ok);
        if (state_.scanpath_refused)
            (void)host_.messagebox(u"提示", scanpath_refused_text(), mb_icon::information,
                                   mb_buttons::ok);
        // Files an interrupted deletion left under a temporary name get their names back.
        const std::u16string restored = restore_message(restore_interrupted());
        if (!restored.empty())
            (void)host_.messagebox(u"提示", restored, mb_icon::information, mb_buttons::ok);
    });
}

void w_main::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A window shown again may ask questions again; closeEvent had silenced the dialogs.
    host_.set_closing(false);
    if (opened_waiting_) {
        opened_waiting_ = false;
        // Deferred to the event loop so that the show event is finished before a message box
        // opens.
        QTimer::singleShot(0, this, [this] { ue_opened(); });
    }
}

void w_main::ue_lock_buttom(int flag) {
    if (flag != 0 && flag != 1) return;
    QWidget* const controls[] = {cb_add_,
                                 cb_del_,
                                 cb_scandisk_,
                                 cb_preprogress_,
                                 cb_repeat_,
                                 cb_showall_,
                                 cb_saveas_,
                                 dw_1_,
                                 dw_2_,
                                 ddlb_1_,
                                 ddlb_2_,
                                 cbx_sizecheckonly_,
                                 cb_delall_,
                                 cbx_complete_,
                                 ddlb_action_,
                                 sle_search_,
                                 cb_repeat_folders_};
    if (flag == 1) {
        // Disabling the control that has the focus would pass it on to the path
        // field, which selects its text; the window itself holds it meanwhile.
        QWidget* f = focusWidget();
        if (f != nullptr && f != this && f != sle_filefullpath_) focus_before_lock_ = f;
        if (f != nullptr && f != this) setFocus(Qt::OtherFocusReason);
    } else {
        // Clicks and keys that waited while a step did not yield reach the
        // disabled controls now, which drop them, instead of running afterwards.
        QGuiApplication::sync();
    }
    for (QWidget* c : controls) c->setEnabled(flag == 0);
    if (flag == 0) {
        QWidget* back = focus_before_lock_.data();
        focus_before_lock_ = nullptr;
        if (back == nullptr || !back->isEnabled() || !back->isVisible()) back = dw_2_;
        if (focusWidget() == this || focusWidget() == nullptr || focusWidget() == sle_filefullpath_)
            back->setFocus(Qt::OtherFocusReason);
        sle_filefullpath_->deselect();
    }
}

void w_main::run(const std::function<void()>& command) {
    dw_1_->accepttext();
    // A search still being typed applies first: the command acts on what it shows.
    if (busy_ == 0 && search_timer_.isActive()) {
        search_timer_.stop();
        search_paths(state_.dw_2, sle_search_->text().toStdU16String());
    }
    ++busy_;
    command();
    --busy_;
    if (busy_ > 0) return;
    if (!closing_) after_command();
    if (close_pending_) {
        close_pending_ = false;
        posted_.clear();
        close();
        return;
    }
    if (!posted_.empty()) {
        QTimer::singleShot(0, this, [this] {
            if (busy_ > 0 || posted_.empty()) return;
            auto fn = std::move(posted_.front());
            posted_.pop_front();
            run(fn);
        });
    }
}

void w_main::run_posted(const std::function<void()>& fn) {
    // A posted event runs after the command that posted it, never inside its
    // yields, and not at all once the window has closed.
    if (closing_) return;
    // The queue holds its own copy of fn, as the caller's may be gone when its turn comes.
    if (busy_ > 0) {
        posted_.push_back(fn);
        return;
    }
    run(fn);
}

void w_main::on_focus_changed(QWidget* old, QWidget* now) {
    // An edit is committed whenever the focus leaves the folder list, even for another program;
    // moving between the list and its cell editor does not count as leaving.
    if (inside(old, dw_1_) && !inside(now, dw_1_)) dw_1_->accepttext();
    // Focus going to a dialog or another program is not the list losing it to
    // another control: the path field keeps the clicked path then.
    if (inside(old, dw_2_) && !inside(now, dw_2_) && now != nullptr && now->window() == this) {
        // This also happens when ue_lock_buttom moves the focus from the list to the window
        // itself.
        sle_filefullpath_->setText(credit_line());
        sle_filefullpath_->setCursorPosition(0);
    }
}

void w_main::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    apply_resize_rules();
}

void w_main::apply_resize_rules() {
    const int W = width();
    const int H = height();
    const units& u = units_;
    dw_1_->resize(W, dw_1_->height());
    // Below the smallest size the list keeps height 0 instead of a negative one.
    dw_2_->setGeometry(dw_2_->x(), dw_2_->y(), W, std::max(0, H - dw_2_->y() - u.y(100)));
    p_1_->resize(W, p_1_->height());
    p_2_->resize(W, p_2_->height());
    p_3_->setGeometry(p_3_->x(), H - u.y(100), W, p_3_->height());
    sle_filefullpath_->setGeometry(sle_filefullpath_->x(), H - u.y(90), std::max(0, W - u.x(60)),
                                   sle_filefullpath_->height());
    // Ours take what the rows have to the right, never less than a short text.
    sle_search_->resize(std::max(u.x(600), W - sle_search_->x() - u.x(46)), sle_search_->height());
    st_status_->resize(std::max(0, W - st_status_->x() - u.x(46)), st_status_->height());
    // Too narrow to say anything (the design size): its tooltip would be all.
    st_status_->setVisible(st_status_->width() >= u.x(500));
    update_status();
}

void w_main::closeEvent(QCloseEvent* e) {
    if (busy_ > 0) {
        // A command is still running on this window: ask it to stop and close
        // once it has returned.
        close_pending_ = true;
        // Stopped by the close: the command's closing message is not shown.
        host_.set_closing(true);
        if (w_wait_for3* w = host_.progress()) w->request_stop();
        e->ignore();
        return;
    }
    if (!closing_) {
        closing_ = true;
        dw_1_->accepttext();
        (void)state_.dw_2.reset();
        (void)save_scan_folders(state_);
        keep_settings();
    }
    e->accept();
}

}  // namespace ds::ui
