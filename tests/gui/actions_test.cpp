// The window's choice of what becomes of a marked copy, the row action
// "设为保留文件", the kept row in bold and the undo of the last run, driven as a
// person would: the drop-down, the context menu and Ctrl+K.
#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include "gui_support.h"
#include "support/listed_folders.h"
#include "ui/dw_2_view.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

// Three files of one content (a group of three) and one of another.
void make_files(const QString& r) {
    write_file(r, "a/kept.txt", "hello world");
    write_file(r, "b/one.txt", "hello world");
    write_file(r, "c/two.txt", "hello world");
    write_file(r, "c/other.txt", "other bytes");
}

// The rows the check would leave: a/kept.txt kept, the other two its copies.
void list_group(ui::w_main& w, const QString& r) {
    grid& g = w.state().dw_2;
    const auto p = [&](const char* rel) { return (r + "/" + rel).toStdU16String(); };
    add_file_row(g, 1, u"kept.txt", 0, p("a/kept.txt").c_str(), u".txt", 11, 0, 1);
    add_file_row(g, 2, u"one.txt", 0, p("b/one.txt").c_str(), u".txt", 11, 1, 1);
    add_file_row(g, 3, u"two.txt", 0, p("c/two.txt").c_str(), u".txt", 11, 1, 1);
    add_file_row(g, 4, u"other.txt", 0, p("c/other.txt").c_str(), u".txt", 11, 0, 0);
    ds::testing::record_listed_folders(w.state());
}

QString file_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class actions_test : public QObject {
    Q_OBJECT
  private slots:
    void the_choice_names_itself_in_the_warnings_and_the_summary();
    void keep_a_row_by_menu_and_key();
    void undo_the_last_run();
    void picture_of_the_choice();
};

void actions_test::the_choice_names_itself_in_the_warnings_and_the_summary() {
    window_fixture fx;
    auto& w = fx.open();
    QTemporaryDir data;
    make_files(data.path());
    list_group(w, data.path());
    auto* how = w.findChild<QComboBox*>("ddlb_action");
    QVERIFY(how != nullptr);
    QCOMPARE(how->currentText(), QStringLiteral("删除"));  // the specified behaviour by default
    QCOMPARE(how->count(), 4);
    how->setCurrentIndex(1);
    QCOMPARE(w.state().action, copy_action::trash);

    fx.answers.answers = {1, 1, 1};
    QTest::mouseClick(w.findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
    const auto& m = fx.answers.messages;
    QVERIFY(m.size() >= 3);
    QCOMPARE(qs(m[m.size() - 3].title), QStringLiteral("警告1"));
    QVERIFY(
        qs(m[m.size() - 3].text).startsWith(QStringLiteral("你将把所有重复的文件移到回收站: ")));
    QVERIFY(
        qs(m[m.size() - 3].text).endsWith(QStringLiteral("确定移到回收站请点[yes],取消请点[no]")));
    QCOMPARE(qs(m[m.size() - 2].title), QStringLiteral("警告2"));
    QVERIFY(qs(m.back().text).contains(QStringLiteral("处理方式: 移到回收站")));
    QVERIFY(qs(m.back().text).contains(QStringLiteral("操作记录: ")));
    QVERIFY(!QFile::exists(data.path() + "/b/one.txt"));
    QVERIFY(!QFile::exists(data.path() + "/c/two.txt"));
    QCOMPARE(file_text(data.path() + "/a/kept.txt"), QStringLiteral("hello world"));
#ifndef _WIN32
    // On Windows the Recycle Bin holds it.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/";
    QCOMPARE(file_text(trash + "one.txt"), QStringLiteral("hello world"));
#endif
    // The locked window locks the choice too.
    w.ue_lock_buttom(1);
    QVERIFY(!how->isEnabled());
    w.ue_lock_buttom(0);
    QVERIFY(how->isEnabled());
}

void actions_test::keep_a_row_by_menu_and_key() {
    window_fixture fx;
    auto& w = fx.open();
    QTemporaryDir data;
    make_files(data.path());
    list_group(w, data.path());
    auto* m = w.dw_2()->list_model();
    QTRY_COMPARE(m->rowCount(), 4);
    const auto bold = [&](int row) {
        return m->index(row, ui::dw_2_model::col_oldname).data(Qt::FontRole).value<QFont>().bold();
    };
    QVERIFY(bold(0));
    QVERIFY(!bold(1));
    QVERIFY(!bold(3));  // in no group

    // The context menu of the second row: its entry makes it the kept file.
    std::unique_ptr<QMenu> menu(w.make_row_menu(2));
    auto* keep = menu->findChild<QAction*>("set_kept");
    QVERIFY(keep != nullptr && keep->isEnabled());
    keep->trigger();
    QCOMPARE(w.state().dw_2.getitemint(2, icol_dupsweeper), 0);
    QCOMPARE(w.state().dw_2.getitemint(1, icol_dupsweeper), 1);
    QVERIFY(bold(1));
    QVERIFY(!bold(0));
    // Kept already, or in no group: nothing to do.
    QVERIFY(
        !std::unique_ptr<QMenu>(w.make_row_menu(2))->findChild<QAction*>("set_kept")->isEnabled());
    QVERIFY(
        !std::unique_ptr<QMenu>(w.make_row_menu(4))->findChild<QAction*>("set_kept")->isEnabled());

    // Ctrl+K on the third row.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.dw_2()->setFocus();
    w.dw_2()->setCurrentIndex(m->index(2, ui::dw_2_model::col_oldname));
    QTest::keyClick(w.dw_2(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(w.state().dw_2.getitemint(3, icol_dupsweeper), 0);
    QCOMPARE(w.state().dw_2.getitemint(2, icol_dupsweeper), 1);
    QCOMPARE(w.state().dw_2.getitemint(3, icol_filegroup), 1);

    // The deletion now keeps c/two.txt and proves the others against it.
    fx.answers.answers = {1, 1, 1};
    QTest::mouseClick(w.findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
    QVERIFY(QFile::exists(data.path() + "/c/two.txt"));
    QVERIFY(!QFile::exists(data.path() + "/a/kept.txt"));
    QVERIFY(!QFile::exists(data.path() + "/b/one.txt"));
}

void actions_test::undo_the_last_run() {
    window_fixture fx;
    auto& w = fx.open();
    QTemporaryDir data;
    make_files(data.path());
    list_group(w, data.path());
    QVERIFY(
        !std::unique_ptr<QMenu>(w.make_row_menu(1))->findChild<QAction*>("undo_last")->isEnabled());
    w.set_action(copy_action::hardlink);
    fx.answers.answers = {1, 1, 1};
    QTest::mouseClick(w.findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
    QVERIFY(!w.state().last_action_log.empty());
    std::unique_ptr<QMenu> menu(w.make_row_menu(0));
    auto* undo = menu->findChild<QAction*>("undo_last");
    QVERIFY(undo != nullptr && undo->isEnabled());
    fx.answers.answers = {1};
    undo->trigger();
    QVERIFY(qs(fx.answers.messages.back().text).startsWith(QStringLiteral("已恢复 2 个文件")));
    QCOMPARE(file_text(data.path() + "/b/one.txt"), QStringLiteral("hello world"));
    QCOMPARE(file_text(data.path() + "/c/two.txt"), QStringLiteral("hello world"));
}

// A picture for the README (DS_SCREENSHOT=file.png): a checked list in the
// duplicate view with the kept rows in bold, the drop-down beside
// "删除所有重复文件" and the file list's context menu with the same choice.
void actions_test::picture_of_the_choice() {
    const QString shot = qEnvironmentVariable("DS_SCREENSHOT");
    if (shot.isEmpty()) QSKIP("DS_SCREENSHOT names no picture to make");
    window_fixture fx;
    auto& w = fx.open();
    QTemporaryDir data;
    const QString root = data.path() + QStringLiteral("/照片");
    write_file(root, QStringLiteral("2023/海边.jpg"), QByteArray(120000, 'c'));
    write_file(root, QStringLiteral("备份/海边.jpg"), QByteArray(120000, 'c'));
    write_file(root, QStringLiteral("备份/海边 (2).jpg"), QByteArray(120000, 'c'));
    write_file(root, QStringLiteral("2023/日落.jpg"), QByteArray(90000, 'd'));
    write_file(root, QStringLiteral("下载/日落.jpg"), QByteArray(90000, 'd'));
    w.resize(1400, 560);
    w.findChild<QPushButton*>("cb_add")->click();
    (void)w.state().dw_1.setitem(1, icol_diskarea, std::u16string_view(root.toStdU16String()));
    w.findChild<QPushButton*>("cb_scandisk")->click();
    fx.answers.answers = {1};
    w.findChild<QPushButton*>("cb_preprogress")->click();
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 5);
    w.set_action(copy_action::hardlink);
    QImage picture = w.grab().toImage();
    // The menu over the second row, its submenu of actions open beside it.
    const QRect row =
        w.dw_2()->visualRect(w.dw_2()->model()->index(1, ui::dw_2_model::col_oldname));
    const QPoint at = w.dw_2()->viewport()->mapTo(&w, row.center());
    std::unique_ptr<QMenu> menu(w.make_row_menu(2));
    menu->popup(w.mapToGlobal(at));
    QTRY_VERIFY(menu->isVisible());
    auto* how = menu->findChild<QMenu*>("action_menu");
    QVERIFY(how != nullptr);
    const QRect entry = menu->actionGeometry(how->menuAction());
    how->popup(menu->mapToGlobal(QPoint(menu->width() - 4, entry.top())));
    QTRY_VERIFY(how->isVisible());
    QPainter p(&picture);
    p.drawPixmap(w.mapFromGlobal(menu->pos()), menu->grab());
    p.drawPixmap(w.mapFromGlobal(how->pos()), how->grab());
    p.end();
    QVERIFY(picture.save(shot));
    how->hide();
    menu->hide();
}

DS_GUI_TEST_MAIN(actions_test)
#include "actions_test.moc"
