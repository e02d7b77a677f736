// The main window's two lists: scan-folder editing (add, delete, the folder
// picker, the edit kept when the focus leaves), the scan-folder file written at
// close, and the file list's display, its redraw and its clicks.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include "app/globals.h"
#include "app/scan_folders.h"
#include "delete/delete_all.h"
#include "fs/state_files.h"
#include "gui_support.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/fonts.h"
#include "ui/texts.h"
#include "ui/translation.h"
#include "ui/w_wait_for3.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

// Reads a UTF-16 LE text file (with or without a byte order mark) into lines.
QStringList read_utf16_lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray b = f.readAll();
    if (b.startsWith("\xff\xfe")) b.remove(0, 2);
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

}  // namespace

class window_lists_test : public QObject {
    Q_OBJECT

  private slots:
    void add_and_delete_rows();
    void folder_picker();
    void edit_commits_on_focus_loss();
    void close_saves_scan_folders();
    void file_list_display();
    void file_list_follows_redraw();
    void b_screen_and_row_clicks();
};

void window_lists_test::add_and_delete_rows() {
    window_fixture fx;
    auto& w = fx.open();
    auto* add = w.findChild<QPushButton*>("cb_add");
    auto* del = w.findChild<QPushButton*>("cb_del");
    del->click();  // empty list: nothing, no message
    QCOMPARE(fx.answers.messages.size(), std::size_t(1));
    add->click();
    add->click();
    add->click();
    auto* v = w.dw_1();
    QCOMPARE(v->model()->rowCount(), 3);
    QCOMPARE(w.state().dw_1.rowcount(), 3L);
    QCOMPARE(v->model()->index(0, ui::dw_1_model::col_fileext).data().toString(),
             QStringLiteral(".*"));
    QCOMPARE(v->model()->index(0, ui::dw_1_model::col_diskarea).data().toString(), QString());
    QCOMPARE(v->model()->index(2, ui::dw_1_model::col_rownum).data().toString(),
             QStringLiteral("3"));
    (void)w.state().dw_1.setitem(2, icol_diskarea, u"second");
    // The row the user picked in the view is the one deleted.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 1, ui::dw_1_model::col_rownum));
    QCOMPARE(w.state().dw_1.getrow(), 2L);
    del->click();
    QCOMPARE(v->model()->rowCount(), 2);
    QCOMPARE(w.state().dw_1.rowcount(), 2L);
    QVERIFY(w.state().dw_1.itemview(1, icol_diskarea).empty());
    QVERIFY(w.state().dw_1.itemview(2, icol_diskarea).empty());
    del->click();
    del->click();
    QCOMPARE(v->model()->rowCount(), 0);
    del->click();
    QCOMPARE(v->model()->rowCount(), 0);
    QCOMPARE(fx.answers.messages.size(), std::size_t(1));
}

void window_lists_test::folder_picker() {
    window_fixture fx;
    auto& w = fx.open();
    auto* v = w.dw_1();
    w.findChild<QPushButton*>("cb_add")->click();
    w.findChild<QPushButton*>("cb_add")->click();
    const QString chosen = fx.work_dir() + QStringLiteral("/音乐");
    fx.answers.folder_answers = {chosen.toStdU16String(), std::nullopt};
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 0, ui::dw_1_model::col_b_path));
    QCOMPARE(fx.answers.folder_prompts.size(), std::size_t(1));
    QCOMPARE(qs(fx.answers.folder_prompts[0]), QStringLiteral("请选择磁盘或文件夹"));
    QCOMPARE(fx.answers.folder_starts[0], default_picker_folder());
    QCOMPARE(v->model()->index(0, ui::dw_1_model::col_diskarea).data().toString(), chosen);
    // Cancel: the row keeps its (empty) path; the start folder is the last choice.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 1, ui::dw_1_model::col_b_path));
    QCOMPARE(fx.answers.folder_starts.size(), std::size_t(2));
    QCOMPARE(qs(fx.answers.folder_starts[1]), chosen);
    QVERIFY(w.state().dw_1.itemview(2, icol_diskarea).empty());
    QCOMPARE(qs(w.state().is_last_forder), chosen);
    // A click on a cell that is not the button opens nothing.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 1, ui::dw_1_model::col_rownum));
    QCOMPARE(fx.answers.folder_starts.size(), std::size_t(2));
}

void window_lists_test::edit_commits_on_focus_loss() {
    window_fixture fx;
    auto& w = fx.open();
    w.activateWindow();
    auto* v = w.dw_1();
    w.findChild<QPushButton*>("cb_add")->click();
    v->setFocus();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 0, ui::dw_1_model::col_diskarea));
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = open_editor<QLineEdit>(v, "diskarea_editor")) != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("E:"));
    QVERIFY(w.state().dw_1.itemview(1, icol_diskarea).empty());  // still being edited
    // Focus leaves the list for another control: the typed text is in the row.
    w.findChild<QLineEdit*>("sle_filefullpath")->setFocus();
    QTRY_COMPARE(qs(w.state().dw_1.itemview(1, icol_diskarea)), QStringLiteral("E:"));

    // The extension is chosen from the 21 values of the drop-down.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 0, ui::dw_1_model::col_fileext));
    QComboBox* combo = nullptr;
    QTRY_VERIFY((combo = open_editor<QComboBox>(v, "fileext_editor")) != nullptr);
    QCOMPARE(combo->count(), 21);
    QCOMPARE(combo->itemText(0), QStringLiteral(".*"));
    QCOMPARE(combo->itemText(20), QStringLiteral(".sis"));
    QCOMPARE(combo->currentText(), QStringLiteral(".*"));
    combo->setCurrentIndex(combo->findText(QStringLiteral(".mp3")));
    emit combo->activated(combo->currentIndex());
    QCOMPARE(qs(w.state().dw_1.itemview(1, icol_2fileext)), QStringLiteral(".mp3"));

    // A command started while a path is being typed sees the typed text.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 0, ui::dw_1_model::col_diskarea));
    QTRY_VERIFY((editor = open_editor<QLineEdit>(v, "diskarea_editor")) != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("F:"));
    w.findChild<QPushButton*>("cb_add")->click();
    QCOMPARE(qs(w.state().dw_1.itemview(1, icol_diskarea)), QStringLiteral("F:"));
    QCOMPARE(w.state().dw_1.rowcount(), 2L);
}

void window_lists_test::close_saves_scan_folders() {
    window_fixture fx;
    const QString file = fx.work_file(QStringLiteral("dupsweeper_scanpath.dll"));
    {
        auto& w = fx.open();
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        // First run: the file holds the heading line alone.
        QCOMPARE(read_utf16_lines(file).size(), 1);
    }
    {
        auto& w = fx.open();
        w.findChild<QPushButton*>("cb_add")->click();
        w.findChild<QPushButton*>("cb_add")->click();
        (void)w.state().dw_1.setitem(1, icol_diskarea, u"/tmp/照片");
        (void)w.state().dw_1.setitem(2, icol_2fileext, u".mp3");
        // The file list is emptied at close and never written.
        add_file_row(w.state().dw_2, 1, u"a", 0.0, u"/x/a.txt", u".txt", 1, 0, 0);
        QVERIFY(w.close());
        QCOMPARE(w.state().dw_2.rowcount(), 0L);
        const QStringList lines = read_utf16_lines(file);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], QStringLiteral("/tmp/照片\t.*"));
        QCOMPARE(lines[2], QStringLiteral("\t.mp3"));
    }
    {
        // The next start reads them back, Chinese included.
        auto& w = fx.open();
        QCOMPARE(w.dw_1()->model()->rowCount(), 2);
        QCOMPARE(qs(w.state().dw_1.itemview(1, icol_diskarea)), QStringLiteral("/tmp/照片"));
        QCOMPARE(qs(w.state().dw_1.itemview(2, icol_2fileext)), QStringLiteral(".mp3"));
    }
    QVERIFY(!QFile::exists(fx.work_file(QStringLiteral("dupsweeper.dat"))));
}

void window_lists_test::file_list_display() {
    window_fixture fx;
    auto& w = fx.open();
    grid& g = w.state().dw_2;
    add_file_row(g, 7, u"首", 1.5, u"/d/首.mp3", u".mp3", 1572864, 0, 1);
    add_file_row(g, 8, u"copy", 1.5, u"/d/copy.mp3", u".mp3", 1234567, 1, 1);
    add_file_row(g, 9, u"alone", 0.0, u"/d/alone", u".无", 0, 0, 0);
    auto* m = w.dw_2()->model();
    QCOMPARE(m->rowCount(), 3);
    using c = ui::dw_2_model;
    // Headings in the visual order; the first one is the row count, in red.
    const QStringList headings = {"3",      "重复分组", "重复标志",   "文件名",
                                  "扩展名", "体积(M)",  "体积(byte)", "创建日期",
                                  "路径",   "提示",     "全屏"};
    for (int i = 0; i < c::col_count; ++i)
        QCOMPARE(m->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), headings[i]);
    QCOMPARE(m->headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
             QColor(255, 0, 0));
    auto text = [&](int row, int col) { return m->index(row, col).data().toString(); };
    QCOMPARE(text(0, c::col_machineid), QStringLiteral("7"));
    QCOMPARE(text(0, c::col_filegroup), QStringLiteral("1"));
    QCOMPARE(text(2, c::col_filegroup), QString());  // no group: empty cell
    QCOMPARE(text(1, c::col_sizebytes), QStringLiteral("1,234,567"));
    QCOMPARE(text(2, c::col_sizebytes), QStringLiteral("0"));
    QCOMPARE(text(0, c::col_sizes), QStringLiteral("1.5"));
    QCOMPARE(text(2, c::col_sizes), QStringLiteral("0"));
    QCOMPARE(text(0, c::col_createdate), QStringLiteral("2021-03-04 05:06"));
    QCOMPARE(text(0, c::col_oldname), QStringLiteral("首"));
    QCOMPARE(text(0, c::col_paths), QStringLiteral("/d/首.mp3"));
    QCOMPARE(text(1, c::col_repeat), QString());  // a check box, no text
    // Marked copies have a red name, the others a black one.
    QCOMPARE(m->index(1, c::col_oldname).data(Qt::ForegroundRole).value<QColor>(),
             QColor(255, 0, 0));
    QCOMPARE(m->index(0, c::col_oldname).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
    // A changed mark repaints the name.
    QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
    (void)g.setitem(1, icol_dupsweeper, 1);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(m->index(0, c::col_oldname).data(Qt::ForegroundRole).value<QColor>(),
             QColor(255, 0, 0));
    // Filtering shows fewer rows and the heading count follows.
    (void)g.setfilter("filegroup > 0");
    (void)g.filter();
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("2"));
    // One delegate paints every row's button: no widget per row.
    QVERIFY(w.dw_2()->findChildren<QPushButton*>().isEmpty());
}

void window_lists_test::file_list_follows_redraw() {
    window_fixture fx;
    auto& w = fx.open();
    grid& g = w.state().dw_2;
    auto* m = w.dw_2()->model();
    add_file_row(g, 1, u"a", 0, u"/a", u".txt", 1, 0, 0);
    (void)g.setredraw(false);
    for (int i = 2; i <= 50; ++i) add_file_row(g, i, u"b", 0, u"/b", u".txt", 1, 0, 0);
    QCOMPARE(m->rowCount(), 1);  // painting is off: the view keeps its count
    (void)g.deleterow(1);
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("2"));  // read in place
    (void)g.setredraw(true);
    QCOMPARE(m->rowCount(), 49);
    // A reset is passed on at once, painting or not.
    (void)g.setredraw(false);
    (void)g.reset();
    QCOMPARE(m->rowCount(), 0);
    (void)g.setredraw(true);
    // Painting switched on again soon after: the view follows within a moment.
    (void)g.setredraw(false);
    for (int i = 1; i <= 5; ++i) add_file_row(g, i, u"c", 0, u"/c", u".txt", 1, 0, 0);
    (void)g.setredraw(true);
    QTRY_COMPARE(m->rowCount(), 5);
    for (int i = 6; i <= 300; ++i) add_file_row(g, i, u"c", 0, u"/c", u".txt", 1, 0, 0);
    QCOMPARE(m->rowCount(), 300);
    // scrolltorow brings the row into view and makes it current.
    (void)g.scrolltorow(250);
    QCOMPARE(w.dw_2()->currentIndex().row(), 249);
    QVERIFY(w.dw_2()->viewport()->rect().intersects(w.dw_2()->visualRect(m->index(249, 0))));
    QCOMPARE(g.getrow(), 250L);
    // Removals in quick succession reach the view together, a moment later.
    for (long r = 1; r <= 100; ++r) (void)g.deleterow(r);
    QTRY_COMPARE(m->rowCount(), 200);
    QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("2"));
    QCOMPARE(m->index(199, 0).data().toString(), QStringLiteral("300"));
}

void window_lists_test::b_screen_and_row_clicks() {
    window_fixture fx;
    auto& w = fx.open();
    w.activateWindow();
    add_file_row(w.state().dw_2, 1, u"a", 0, u"/d/a.txt", u".txt", 1, 0, 0);
    add_file_row(w.state().dw_2, 2, u"b", 0, u"/d/b.txt", u".txt", 1, 0, 0);
    auto* v = w.dw_2();
    auto* sle = w.findChild<QLineEdit*>("sle_filefullpath");
    auto* p2 = w.findChild<QWidget*>("p_2");
    auto* p3 = w.findChild<QWidget*>("p_3");
    auto* header = v->horizontalHeader();
    const int left = v->x(), width = v->width();
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    const QPoint button_now(header->sectionViewportPosition(ui::dw_2_model::col_button) + 5,
                            header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, button_now);
    QCOMPARE(v->list_model()->b_screen_text(), QStringLiteral("恢复"));
    QVERIFY(!w.state().ib_dw2_fullscreen);
    QCOMPARE(v->geometry(), QRect(left, 0, width, p3->y()));
    QCOMPARE(sle->text(), ui::credit_line());  // the heading is not a row
    // The enlarged list survives a resize.
    w.resize(w.width() + 40, w.height() + 40);
    QTRY_COMPARE(v->height(), p3->y());
    QCOMPARE(v->y(), 0);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, button_now);
    QCOMPARE(v->list_model()->b_screen_text(), QStringLiteral("全屏"));
    QVERIFY(w.state().ib_dw2_fullscreen);
    QCOMPARE(v->y(), p2->y() + p2->height());
    QCOMPARE(v->y() + v->height(), p3->y());
    // A click on a row shows its path; focus going elsewhere brings the credit line back.
    v->horizontalScrollBar()->setValue(0);
    v->setFocus();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 1, ui::dw_2_model::col_oldname));
    QCOMPARE(sle->text(), QStringLiteral("/d/b.txt"));
    w.findChild<QComboBox*>("ddlb_1")->setFocus();
    QTRY_COMPARE(sle->text(), ui::credit_line());
    // The delete button on a row not marked: the path first, then the refusal.
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 0, ui::dw_2_model::col_button));
    QCOMPARE(sle->text(), QStringLiteral("/d/a.txt"));
    QCOMPARE(qs(fx.answers.messages.back().title), QStringLiteral("提示"));
    QCOMPARE(w.state().dw_2.rowcount(), 2L);
}

DS_GUI_TEST_MAIN(window_lists_test)
#include "window_lists_test.moc"
