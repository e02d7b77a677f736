// Choosing what stays through the window as a person does it: a reference
// folder from the scan-folder list's menu, the 重复标志 box clicked, several
// rows kept with Ctrl+K, one order for every group from the file list's menu,
// then the deletion, with the files on disk as the test. And what the window
// says meanwhile: the depth that cut the scan short, the marked copies in the
// status line.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

#include "app/scan_folders.h"
#include "gui_support.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

// The model row of a path below root, -1 when it is not on show. The walk
// joins names with the system's separator ('\' on Windows).
int row_of(ui::w_main& w, const QString& root, const QString& rel) {
    const QString path = root + QLatin1Char('/') + rel;
    for (long r = 1; r <= w.state().dw_2.rowcount(); ++r)
        if (QDir::fromNativeSeparators(qs(w.state().dw_2.itemview(r, icol_filepath))) == path)
            return static_cast<int>(r - 1);
    return -1;
}

std::int64_t mark_of(ui::w_main& w, const QString& root, const QString& rel) {
    const int r = row_of(w, root, rel);
    return r < 0 ? -1 : w.state().dw_2.getitemint(r + 1, icol_dupsweeper).value_or(-1);
}

void click_cell(QTableView* v, int row, int column, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(v->viewport(), Qt::LeftButton, mods, cell_centre(v, row, column));
}

// The context menu a right click on a row of a list opens, and the entry of
// that name in it, clicked as a person clicks it.
void choose_from_menu(QTableView* v, int row, const char* menu_name, const char* entry) {
    const QPoint at = cell_centre(v, row, 1);
    QContextMenuEvent e(QContextMenuEvent::Mouse, at, v->viewport()->mapToGlobal(at));
    QApplication::sendEvent(v->viewport(), &e);
    QMenu* menu = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (QWidget* t : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(t);
                    m && m->isVisible() && m->objectName() == QLatin1String(menu_name))
                    menu = m;
            return menu != nullptr;
        },
        5000));
    auto* a = menu->findChild<QAction*>(QString::fromLatin1(entry));
    QVERIFY2(a != nullptr && a->isEnabled(), entry);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    QTRY_VERIFY(!menu->isVisible());
}

// "2.扫描文件", then "3.排重" with its question answered Yes: the groups on show.
void scan_and_show_groups(window_fixture& fx, int rows) {
    auto& w = *fx.w;
    w.findChild<QPushButton*>("cb_scandisk")->click();
    fx.answers.answers = {1};
    w.findChild<QPushButton*>("cb_preprogress")->click();
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), rows);
}

}  // namespace

class choices_test : public QObject {
    Q_OBJECT
  private slots:
    void reference_folder_box_and_keys_choose_what_stays();
    void one_order_for_every_group_from_the_menu();
    void the_depth_and_the_marked_copies_are_told();
    void picture_at_1366x768();
};

// ref/ is a reference folder: its files stay whatever the check chose; a copy
// unticked is spared, the only kept file cannot be ticked, Ctrl+K on two
// selected rows keeps both.
void choices_test::reference_folder_box_and_keys_choose_what_stays() {
    window_fixture fx;
    auto& w = fx.open();
    QTemporaryDir data;
    const QString r = data.path();
    write_file(r, "work/photo.jpg", "photo");
    write_file(r, "work/photo (2).jpg", "photo");
    write_file(r, "ref/photo.jpg", "photo");
    for (const char* f : {"work/c1.bin", "work/c2.bin", "work/c3.bin", "work/c4.bin"})
        write_file(r, f, "four copies");
    for (const char* f : {"work", "ref"}) add_scan_folder(fx, r + "/" + f);
    choose_from_menu(w.dw_1(), 1, "dw_1_menu", "set_reference");
    QVERIFY(is_reference_folder(w.state(), 2));
    QVERIFY(!is_reference_folder(w.state(), 1));
    // The box of the reference column says so; a click on it takes it back and again.
    click_cell(w.dw_1(), 1, ui::dw_1_model::col_reference);
    QVERIFY(!is_reference_folder(w.state(), 2));
    click_cell(w.dw_1(), 1, ui::dw_1_model::col_reference);
    QVERIFY(is_reference_folder(w.state(), 2));

    scan_and_show_groups(fx, 7);
    QCOMPARE(mark_of(w, r, "ref/photo.jpg"), 0);
    QCOMPARE(mark_of(w, r, "work/photo.jpg"), 1);
    QCOMPARE(mark_of(w, r, "work/photo (2).jpg"), 1);
    auto* v = w.dw_2();
    const auto bold = [&](const char* rel) {
        return v->model()
            ->index(row_of(w, r, rel), ui::dw_2_model::col_oldname)
            .data(Qt::FontRole)
            .value<QFont>()
            .bold();
    };
    QVERIFY(bold("ref/photo.jpg"));

    // Ticking a file of the reference folder, and the only kept file: refused, said.
    const std::size_t said = fx.answers.messages.size();
    click_cell(v, row_of(w, r, "ref/photo.jpg"), ui::dw_2_model::col_repeat);
    QCOMPARE(mark_of(w, r, "ref/photo.jpg"), 0);
    QCOMPARE(fx.answers.messages.size(), said + 1);
    QVERIFY(qs(fx.answers.messages.back().text).contains(QStringLiteral("参照文件夹")));
    const char* c[] = {"work/c1.bin", "work/c2.bin", "work/c3.bin", "work/c4.bin"};
    const char* kept = nullptr;
    for (const char* f : c)
        if (mark_of(w, r, f) == 0) kept = f;
    QVERIFY(kept != nullptr);
    click_cell(v, row_of(w, r, kept), ui::dw_2_model::col_repeat);
    QCOMPARE(mark_of(w, r, kept), 0);
    QVERIFY(qs(fx.answers.messages.back().text).contains(QStringLiteral("唯一保留")));

    // Two copies selected (a click, then Ctrl with a click), Ctrl+K: both kept.
    std::vector<const char*> copies;
    for (const char* f : c)
        if (f != kept) copies.push_back(f);
    click_cell(v, row_of(w, r, copies[0]), ui::dw_2_model::col_oldname);
    click_cell(v, row_of(w, r, copies[1]), ui::dw_2_model::col_oldname, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(mark_of(w, r, copies[0]), 0);
    QCOMPARE(mark_of(w, r, copies[1]), 0);
    QCOMPARE(mark_of(w, r, kept), 1);
    QCOMPARE(mark_of(w, r, copies[2]), 1);
    // The last copy unticked by its box: spared.
    click_cell(v, row_of(w, r, copies[2]), ui::dw_2_model::col_repeat);
    QCOMPARE(mark_of(w, r, copies[2]), 0);
    QVERIFY(bold(copies[2]));

    // Every row selected, Space: each group ticked but its top file, the
    // reference folder's kept; Space again unticks them all; then back.
    const auto marks = [&] {
        std::vector<std::int64_t> m;
        for (long row = 1; row <= w.state().dw_2.rowcount(); ++row)
            m.push_back(w.state().dw_2.getitemint(row, icol_dupsweeper).value_or(-1));
        return m;
    };
    const std::vector<std::int64_t> chosen = marks();
    const std::size_t told = fx.answers.messages.size();
    v->setCurrentIndex(v->model()->index(1, ui::dw_2_model::col_oldname));
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    const bool second_marked = w.state().dw_2.getitemint(2, icol_dupsweeper) == 1;
    QTest::keyClick(v, Qt::Key_Space);
    if (second_marked) {
        QCOMPARE(marks(), std::vector<std::int64_t>(chosen.size(), 0));
        QTest::keyClick(v, Qt::Key_Space);
    }
    QCOMPARE(fx.answers.messages.size(), told);
    QCOMPARE(mark_of(w, r, "ref/photo.jpg"), 0);
    for (const char* f : {"work/photo.jpg", "work/photo (2).jpg"}) QCOMPARE(mark_of(w, r, f), 1);
    long kept_c = 0;
    for (const char* f : c) kept_c += mark_of(w, r, f) == 0;
    QCOMPARE(kept_c, 1L);
    QCOMPARE(mark_of(w, r, "work/c1.bin") + mark_of(w, r, "work/c2.bin") +
                 mark_of(w, r, "work/c3.bin") + mark_of(w, r, "work/c4.bin"),
             3);
    // The choices of before, by the boxes, for the deletion below.
    for (int row = 0; row < v->model()->rowCount(); ++row)
        if (w.state().dw_2.getitemint(row + 1, icol_dupsweeper) != chosen[std::size_t(row)])
            w.set_row_marked(row + 1, chosen[std::size_t(row)] == 1);
    QCOMPARE(marks(), chosen);

    fx.answers.answers = {1, 1};
    QTest::mouseClick(w.findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
    QVERIFY(qs(fx.answers.messages.back().text).startsWith(QStringLiteral("删除完毕!")));
    for (const char* f : {"ref/photo.jpg", copies[0], copies[1], copies[2]})
        QVERIFY2(QFile::exists(r + "/" + f), f);
    for (const char* f : {"work/photo.jpg", "work/photo (2).jpg", kept})
        QVERIFY2(!QFile::exists(r + "/" + f), f);
}

void choices_test::one_order_for_every_group_from_the_menu() {
    window_fixture fx;
    auto& w = fx.open();
    QTemporaryDir data;
    const QString r = data.path();
    write_file(r, "a/one-with-a-longer-name.txt", "one");
    write_file(r, "b/1.txt", "one");
    write_file(r, "a/2.txt", "two");
    write_file(r, "b/two-with-a-longer-name.txt", "two");
    for (const char* f : {"a", "b"}) add_scan_folder(fx, r + "/" + f);
    // Before a check there is nothing to choose.
    std::unique_ptr<QMenu> before(w.make_row_menu(0));
    QVERIFY(!before->findChild<QMenu*>("keep_rule_menu")->isEnabled());
    scan_and_show_groups(fx, 4);
    // The menu offers the keep table's orders that have a label, then 参数顺序.
    QStringList offered;
    for (const keep_order_entry& e : keep_orders)
        if (!e.label.empty())
            offered << QString::fromUtf16(e.label.data(), static_cast<qsizetype>(e.label.size()));
    offered << QStringLiteral("参数顺序");
    const struct {
        const char* label;
        const char* kept_one;
        const char* kept_two;
    } cases[] = {{"路径最短", "b/1.txt", "a/2.txt"},
                 {"路径最长", "a/one-with-a-longer-name.txt", "b/two-with-a-longer-name.txt"},
                 {"参数顺序", "a/one-with-a-longer-name.txt", "a/2.txt"}};
    for (const auto& k : cases) {
        std::unique_ptr<QMenu> menu(w.make_row_menu(1));
        auto* rule = menu->findChild<QMenu*>("keep_rule_menu");
        QVERIFY(rule != nullptr && rule->isEnabled());
        QStringList labels;
        for (QAction* a : rule->actions()) labels << a->text();
        QCOMPARE(labels, offered);
        QVERIFY(labels.contains(QString::fromUtf8(k.label)));
        rule->actions().at(static_cast<int>(labels.indexOf(QString::fromUtf8(k.label))))->trigger();
        QCOMPARE(mark_of(w, r, k.kept_one), 0);
        QCOMPARE(mark_of(w, r, k.kept_two), 0);
        QCOMPARE(mark_of(w, r, "a/one-with-a-longer-name.txt") + mark_of(w, r, "b/1.txt"), 1);
    }
}

void choices_test::the_depth_and_the_marked_copies_are_told() {
    window_fixture fx;
    auto& w = fx.open();
    QTemporaryDir data;
    const QString r = data.path();
    write_file(r, "top/a.txt", "same");
    write_file(r, "top/sub/b.txt", "same");
    write_file(r, "top/sub/c.txt", "same");
    write_file(r, "top/sub/deep/d.txt", "same");
    add_scan_folder(fx, r + "/top");
    w.findChild<QComboBox*>("ddlb_2")->setCurrentIndex(0);  // "1.二层"
    w.findChild<QPushButton*>("cb_scandisk")->click();
    const QString left_out = QStringLiteral("另有 1 个文件夹超出扫描深度, 未扫描");
    QCOMPARE(qs(fx.answers.messages.back().text),
             QStringLiteral("扫描完毕!共找到符合的文件: 3个\n") + left_out);
    auto* status = w.findChild<QLabel*>("st_status");
    QVERIFY(status != nullptr);
    // No room at the design size; a wider window shows it.
    QVERIFY(!status->isVisible());
    w.resize(1366, 768);
    QTRY_VERIFY(status->isVisible());
    QVERIFY(status->text().startsWith(QStringLiteral("扫描完毕!")));
    QVERIFY2(w.status_text().contains(left_out), qPrintable(w.status_text()));
    fx.answers.answers = {1};
    w.findChild<QPushButton*>("cb_preprogress")->click();
    QVERIFY(qs(fx.answers.messages.back().text).contains(left_out));
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 3);
    QVERIFY2(w.status_text().endsWith(QStringLiteral("标记的重复文件: 2个, 共 8 字节")),
             qPrintable(w.status_text()));
    QVERIFY(w.status_text().contains(left_out));
    // A copy spared: one left, told at once.
    for (int row = 0; row < 3; ++row)
        if (w.state().dw_2.getitemint(row + 1, icol_dupsweeper) == 1) {
            click_cell(w.dw_2(), row, ui::dw_2_model::col_repeat);
            break;
        }
    QVERIFY(w.status_text().endsWith(QStringLiteral("标记的重复文件: 1个, 共 4 字节")));
    QVERIFY(status->toolTip() == w.status_text());
}

// Pictures for docs/window.md (DS_SCREENSHOT=stem: stem-list.png and
// stem-menu.png): the window at 1366 x 768 with a reference folder, the list
// sorted by size and narrowed by a search, then the file list's context menu
// with its submenu of orders.
void choices_test::picture_at_1366x768() {
    const QString shot = qEnvironmentVariable("DS_SCREENSHOT");
    if (shot.isEmpty()) QSKIP("DS_SCREENSHOT names no picture to make");
    window_fixture fx;
    auto& w = fx.open();
    QTemporaryDir data;
    const QString root = data.path() + QStringLiteral("/照片");
    write_file(root, QStringLiteral("2023/海边.jpg"), QByteArray(1200000, 'c'));
    write_file(root, QStringLiteral("2023/海边 - 副本.jpg"), QByteArray(1200000, 'c'));
    write_file(root, QStringLiteral("备份/海边.jpg"), QByteArray(1200000, 'c'));
    write_file(root, QStringLiteral("2023/日落.jpg"), QByteArray(900000, 'd'));
    write_file(root, QStringLiteral("备份/日落.jpg"), QByteArray(900000, 'd'));
    write_file(root, QStringLiteral("2024/生日/蛋糕.jpg"), QByteArray(700000, 'e'));
    write_file(root, QStringLiteral("备份/蛋糕.jpg"), QByteArray(700000, 'e'));
    write_file(root, QStringLiteral("视频/旅行.mp4"), QByteArray(3000000, 'f'));
    write_file(root, QStringLiteral("下载/旅行.mp4"), QByteArray(3000000, 'f'));
    write_file(root, QStringLiteral("下载/说明.txt"), "notes");
    w.showNormal();
    w.setGeometry(0, 0, 1366, 768);
    QTRY_COMPARE(w.size(), QSize(1366, 768));
    for (const char* f : {"2023", "2024", "视频", "下载", "备份"})
        add_scan_folder(fx, root + "/" + QString::fromUtf8(f));
    (void)set_reference_folder(w.state(), 5, true);
    scan_and_show_groups(fx, 9);
    w.sort_by_heading(ui::dw_2_model::col_sizebytes);
    auto* search = w.findChild<QLineEdit*>("sle_search");
    search->setText(QStringLiteral(".jpg"));
    w.search_now(search->text());
    QCOMPARE(w.dw_2()->model()->rowCount(), 7);
    QVERIFY(w.grab().save(shot + QStringLiteral("-list.png")));

    QImage picture = w.grab().toImage();
    const int row = 2;
    w.dw_2()->selectRow(row);
    const QRect cell =
        w.dw_2()->visualRect(w.dw_2()->model()->index(row, ui::dw_2_model::col_oldname));
    const QPoint at = w.dw_2()->viewport()->mapTo(&w, cell.center());
    std::unique_ptr<QMenu> menu(w.make_row_menu(row + 1));
    menu->popup(w.mapToGlobal(at));
    QTRY_VERIFY(menu->isVisible());
    auto* rule = menu->findChild<QMenu*>("keep_rule_menu");
    const QRect entry = menu->actionGeometry(rule->menuAction());
    rule->popup(menu->mapToGlobal(QPoint(menu->width() - 4, entry.top())));
    QTRY_VERIFY(rule->isVisible());
    picture = w.grab().toImage();
    QPainter p(&picture);
    p.drawPixmap(w.mapFromGlobal(menu->pos()), menu->grab());
    p.drawPixmap(w.mapFromGlobal(rule->pos()), rule->grab());
    p.end();
    QVERIFY(picture.save(shot + QStringLiteral("-menu.png")));
    rule->hide();
    menu->hide();
}

DS_GUI_TEST_MAIN(choices_test)
#include "choices_test.moc"
