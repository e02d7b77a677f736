// Finding a group and opening a file, through the window: a click on a heading
// sorts (groups together, sizes largest first, a second click the other way),
// the search field narrows the list, the context menu opens a file, shows it
// in its folder and copies paths, each with its key; the path field follows
// the current row; Enter clicks the focused button; a message's paths stay
// whole; the settings come back at the next start.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include "gui_support.h"
#include "ui/desktop.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/w_wait_for3.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

// Three groups of three sizes and a file of no group, as a check leaves them.
void list_groups(grid& g) {
    add_file_row(g, 1, u"小", 0, u"/data/小.txt", u".txt", 10, 0, 1);
    add_file_row(g, 2, u"小", 0, u"/backup/小.txt", u".txt", 10, 1, 1);
    add_file_row(g, 3, u"视频", 0, u"/data/视频.mp4", u".mp4", 300000000, 0, 2);
    add_file_row(g, 4, u"视频", 0, u"/backup/视频.mp4", u".mp4", 300000000, 1, 2);
    add_file_row(g, 5, u"海边", 0, u"/照片/海边.jpg", u".jpg", 5000, 0, 3);
    add_file_row(g, 6, u"海边", 0, u"/照片/备份/海边.jpg", u".jpg", 5000, 1, 3);
    add_file_row(g, 7, u"孤单", 0, u"/data/孤单.doc", u".doc", 7, 0, 0);
}

QStringList shown_paths(ui::w_main& w) {
    QStringList out;
    for (long r = 1; r <= w.state().dw_2.rowcount(); ++r)
        out << qs(w.state().dw_2.itemview(r, icol_filepath));
    return out;
}

// Typed key by key, as a keyboard (or an input method) gives it.
void type_text(QWidget* w, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), {});
}

void click_heading(ui::dw_2_view* v, int section) {
    auto* h = v->horizontalHeader();
    const int x = h->sectionViewportPosition(section) + h->sectionSize(section) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
}

// The window with the groups listed and checked, active, the list focused.
ui::w_main& open_with_groups(window_fixture& fx) {
    auto& w = fx.open();
    list_groups(w.state().dw_2);
    w.state().ib_checked_repeat = true;
    w.findChild<QPushButton*>("cb_repeat")->click();
    w.activateWindow();
    if (!QTest::qWaitForWindowActive(&w)) qWarning("window not active");
    return w;
}

}  // namespace

class find_and_open_test : public QObject {
    Q_OBJECT
  private slots:
    void a_heading_sorts_the_groups_as_wholes();
    void the_search_narrows_the_list();
    void the_menu_opens_shows_and_copies_with_its_keys();
    void the_path_field_follows_the_current_row();
    void enter_clicks_the_focused_button();
    void a_messages_paths_stay_on_their_lines();
    void settings_come_back_at_the_next_start();
};

void find_and_open_test::a_heading_sorts_the_groups_as_wholes() {
    window_fixture fx;
    auto& w = open_with_groups(fx);
    auto* v = w.dw_2();
    click_heading(v, ui::dw_2_model::col_sizebytes);
    QCOMPARE(shown_paths(w),
             (QStringList{"/data/视频.mp4", "/backup/视频.mp4", "/照片/海边.jpg",
                          "/照片/备份/海边.jpg", "/data/小.txt", "/backup/小.txt"}));
    QVERIFY(v->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(v->horizontalHeader()->sortIndicatorSection(), int(ui::dw_2_model::col_sizebytes));
    QCOMPARE(v->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    click_heading(v, ui::dw_2_model::col_sizebytes);
    QCOMPARE(shown_paths(w),
             (QStringList{"/data/小.txt", "/backup/小.txt", "/照片/海边.jpg", "/照片/备份/海边.jpg",
                          "/data/视频.mp4", "/backup/视频.mp4"}));
    QCOMPARE(v->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The name: each group as one, its kept file first.
    click_heading(v, ui::dw_2_model::col_oldname);
    QCOMPARE(shown_paths(w),
             (QStringList{"/data/小.txt", "/backup/小.txt", "/照片/海边.jpg", "/照片/备份/海边.jpg",
                          "/data/视频.mp4", "/backup/视频.mp4"}));
    // A view sets its own order: the indicator goes.
    w.findChild<QPushButton*>("cb_showall")->click();
    QVERIFY(!v->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(w.state().dw_2.sortkeys(), std::string("#6 A, #7 A, #5 A, #9 A"));
    // b_screen is no heading to sort by.
    const std::string keys = w.state().dw_2.sortkeys();
    click_heading(v, ui::dw_2_model::col_button);
    QCOMPARE(w.state().dw_2.sortkeys(), keys);
}

void find_and_open_test::the_search_narrows_the_list() {
    window_fixture fx;
    auto& w = open_with_groups(fx);
    auto* search = w.findChild<QLineEdit*>("sle_search");
    QVERIFY(search != nullptr && search->isVisible());
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(search->hasFocus());
    type_text(search, QStringLiteral("备份"));
    // The group of a match comes whole, after a moment for more typing.
    QTRY_COMPARE(shown_paths(w), (QStringList{"/照片/海边.jpg", "/照片/备份/海边.jpg"}));
    QVERIFY(w.status_text().contains(QStringLiteral("(搜索结果)")));
    QTest::keyClick(search, Qt::Key_Escape);
    QCOMPARE(w.dw_2()->model()->rowCount(), 6);
    QTest::keyClicks(search, QStringLiteral("DATA"));
    QTest::keyClick(search, Qt::Key_Return);  // at once
    QCOMPARE(w.dw_2()->model()->rowCount(), 4);
    // A search still being typed applies before a command runs.
    QTest::keyClick(search, Qt::Key_Escape);
    QTest::keyClicks(search, QStringLiteral("data"));
    w.findChild<QPushButton*>("cb_repeat")->click();
    QCOMPARE(w.dw_2()->model()->rowCount(), 4);
    QCOMPARE(search->text(), QStringLiteral("data"));
    // Every row: the file of no group too; a check clears the search, and the field.
    w.findChild<QPushButton*>("cb_showall")->click();
    QCOMPARE(w.dw_2()->model()->rowCount(), 5);
    w.findChild<QPushButton*>("cb_preprogress")->click();
    QCOMPARE(search->text(), QString());
    QCOMPARE(w.state().dw_2.searchtext(), std::u16string());
    // Locked with the other controls.
    w.ue_lock_buttom(1);
    QVERIFY(!search->isEnabled());
    w.ue_lock_buttom(0);
}

void find_and_open_test::the_menu_opens_shows_and_copies_with_its_keys() {
    window_fixture fx;
    auto& w = open_with_groups(fx);
    std::vector<std::pair<ui::desktop_act, QString>> asked;
    ui::desktop_hook = [&](ui::desktop_act act, const QString& path) {
        asked.emplace_back(act, path);
        return true;
    };
    std::unique_ptr<QMenu> menu(w.make_row_menu(3));
    const struct {
        const char* name;
        const char* text;
        QKeySequence keys;
    } entries[] = {
        {"open_file", "打开文件", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"open_folder", "打开所在文件夹", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {"copy_path", "复制路径", QKeySequence::Copy}};
    for (const auto& e : entries) {
        auto* a = menu->findChild<QAction*>(e.name);
        QVERIFY2(a != nullptr && a->isEnabled(), e.name);
        QCOMPARE(a->text(), QString::fromUtf8(e.text));
        QCOMPARE(a->shortcut(), e.keys);  // shown beside the entry
    }
    menu->findChild<QAction*>("open_file")->trigger();
    menu->findChild<QAction*>("open_folder")->trigger();
    const QString third = qs(w.state().dw_2.itemview(3, icol_filepath));
    QCOMPARE(asked.size(), std::size_t(2));
    QCOMPARE(asked[0], std::make_pair(ui::desktop_act::open_file, third));
    QCOMPARE(asked[1], std::make_pair(ui::desktop_act::show_in_folder, third));

    // The keys on the list, and a double click.
    auto* v = w.dw_2();
    v->setFocus();
    v->setCurrentIndex(v->model()->index(0, ui::dw_2_model::col_oldname));
    QTest::keyClick(v, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 1, ui::dw_2_model::col_paths));
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, {},
                       cell_centre(v, 1, ui::dw_2_model::col_paths));
    QCOMPARE(asked.size(), std::size_t(5));
    const QString first = qs(w.state().dw_2.itemview(1, icol_filepath));
    QCOMPARE(asked[2], std::make_pair(ui::desktop_act::open_file, first));
    QCOMPARE(asked[3], std::make_pair(ui::desktop_act::show_in_folder, first));
    QCOMPARE(asked[4].second, qs(w.state().dw_2.itemview(2, icol_filepath)));
    // Two rows selected: both paths, one a line.
    v->selectionModel()->select(v->model()->index(3, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    v->setCurrentIndex(v->model()->index(3, ui::dw_2_model::col_oldname));
    v->selectionModel()->select(v->model()->index(1, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             qs(w.state().dw_2.itemview(2, icol_filepath)) + QLatin1Char('\n') +
                 qs(w.state().dw_2.itemview(4, icol_filepath)));
    // A desktop that cannot: said so.
    ui::desktop_hook = [](ui::desktop_act, const QString&) { return false; };
    QTest::keyClick(v, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(qs(fx.answers.messages.back().text).startsWith(QStringLiteral("无法打开文件:\n")));
    ui::desktop_hook = nullptr;
}

void find_and_open_test::the_path_field_follows_the_current_row() {
    window_fixture fx;
    auto& w = open_with_groups(fx);
    auto* v = w.dw_2();
    auto* path = w.findChild<QLineEdit*>("sle_filefullpath");
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 0, ui::dw_2_model::col_oldname));
    QCOMPARE(path->text(), qs(w.state().dw_2.itemview(1, icol_filepath)));
    QTest::keyClick(v, Qt::Key_Down);
    QCOMPARE(path->text(), qs(w.state().dw_2.itemview(2, icol_filepath)));
    QTest::keyClick(v, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(path->text(), qs(w.state().dw_2.itemview(6, icol_filepath)));
}

void find_and_open_test::enter_clicks_the_focused_button() {
    window_fixture fx;
    auto& w = fx.open();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* add = w.findChild<QPushButton*>("cb_add");
    add->setFocus(Qt::TabFocusReason);
    QTest::keyClick(add, Qt::Key_Return);
    QTest::keyClick(add, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(w.state().dw_1.rowcount(), 2L);
    // The progress window's 停止 too.
    ui::w_wait_for3 progress(&w);
    progress.open_centred(&w);
    auto* stop = progress.findChild<QPushButton*>("cb_stop");
    stop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(stop, Qt::Key_Return);
    QVERIFY(progress.ib_stop());
}

// A summary with a long path in a real message box: the box takes the width
// the line needs, so the path is on one line.
void find_and_open_test::a_messages_paths_stay_on_their_lines() {
    window_fixture fx;
    auto& w = fx.open();
    const QString log = QStringLiteral(
        "C:\\users\\wine\\AppData\\Local\\dupsweeper\\actions\\2027-01-04_08-21-33.tsv");
    const QString text = QStringLiteral(
                             "删除完毕!\n已删除: 3个文件, 释放空间 32 字节\n\n"
                             "处理方式: 删除\n操作记录: ") +
                         log;
    int label_width = 0, needed = 0;
    bool wraps = true, centred = false;
    modal_answer<QMessageBox> answer(QStringLiteral("the summary"), [&](QMessageBox& m) {
        auto* label = m.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QTest::qWait(50);  // the box lays itself out once more after it is shown
        label_width = label->contentsRect().width();
        needed = label->fontMetrics().horizontalAdvance(QStringLiteral("操作记录: ") + log);
        wraps = label->wordWrap();
        centred = QTest::qWaitFor([&] { return centred_over(m, w); }, 2000);
        m.accept();
    });
    w.host().messagebox_hook = nullptr;
    (void)w.host().messagebox(u"提示", text.toStdU16String(), mb_icon::information, mb_buttons::ok);
    QVERIFY2(answer.ok(), answer.failure());
    QVERIFY2(label_width >= needed,
             qPrintable(QStringLiteral("%1 < %2").arg(label_width).arg(needed)));
    QVERIFY(!wraps);
    QVERIFY(centred);
}

void find_and_open_test::settings_come_back_at_the_next_start() {
    window_fixture fx;
    {
        auto& w = fx.open();
        w.findChild<QComboBox*>("ddlb_1")->setCurrentIndex(1);
        w.findChild<QComboBox*>("ddlb_2")->setCurrentIndex(5);
        w.findChild<QCheckBox*>("cbx_sizecheckonly")->setChecked(true);
        w.findChild<QCheckBox*>("cbx_complete")->setChecked(false);
        w.set_action(copy_action::trash);
        auto* h = w.dw_2()->horizontalHeader();
        h->resizeSection(ui::dw_2_model::col_note, h->sectionSize(ui::dw_2_model::col_note) + 80);
        w.showNormal();
        w.setGeometry(60, 50, 1000, 700);
        QTRY_COMPARE(w.size(), QSize(1000, 700));
        w.close();
    }
    // In this case's own folder, never the home folder.
    const QString file = QSettings(QSettings::defaultFormat(), QSettings::UserScope,
                                   QStringLiteral("dupsweeper"), QStringLiteral("dupsweeper"))
                             .fileName();
    QVERIFY2(QFile::exists(file), qPrintable(file));
    QVERIFY(file.startsWith(fx.config_dir() + QStringLiteral("/dupsweeper/dupsweeper.")));
    if (!drive_paths) QVERIFY(file.endsWith(QStringLiteral("/dupsweeper/dupsweeper.conf")));
    const int note_width = [&] {
        auto& w = fx.open(false);
        return w.dw_2()->horizontalHeader()->sectionSize(ui::dw_2_model::col_note);
    }();
    auto& w = fx.open(false);
    QCOMPARE(w.findChild<QComboBox*>("ddlb_1")->currentIndex(), 1);
    QCOMPARE(w.findChild<QComboBox*>("ddlb_2")->currentText(), QStringLiteral("6.所有层"));
    QCOMPARE(w.state().ddlb_2_text, std::u16string(u"6.所有层"));
    QVERIFY(w.state().cbx_sizecheckonly);
    QVERIFY(!w.state().cbx_complete);
    QCOMPARE(w.state().action, copy_action::trash);
    QCOMPARE(w.findChild<QComboBox*>("ddlb_action")->currentIndex(), 1);
    QCOMPARE(note_width, w.dw_2()->designed_width(ui::dw_2_model::col_note) + 80);
    w.open();
    QTRY_VERIFY(w.isVisible());
    QVERIFY(!w.isMaximized());
    QCOMPARE(w.size(), QSize(1000, 700));
    // A settings file of nonsense gives the defaults.
    w.close();
    {
        QSettings s(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("dupsweeper"),
                    QStringLiteral("dupsweeper"));
        s.setValue(QStringLiteral("scan/depth"), 99);
        s.setValue(QStringLiteral("action"), QStringLiteral("shred"));
        s.setValue(QStringLiteral("window/geometry"), QByteArray("junk"));
    }
    auto& again = fx.open(false);
    QCOMPARE(again.findChild<QComboBox*>("ddlb_2")->currentText(), QStringLiteral("4.五层"));
    QCOMPARE(again.state().action, copy_action::remove);
}

DS_GUI_TEST_MAIN(find_and_open_test)
#include "find_and_open_test.moc"
