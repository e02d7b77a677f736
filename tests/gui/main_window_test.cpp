// The main window on its own: controls and texts, layout and resize rule,
// control locking, scan-folder editing, the file list's display and clicks, the
// progress window, and what opening and closing the window read and write.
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

bool at_96_dpi(const ui::w_main& w) { return qFuzzyCompare(w.layout_units().scale(), 1.0); }

// Texts of the labels and buttons on show in a dialog that have Latin letters and
// no Chinese: Qt's own English left in a Chinese interface.
QStringList english_texts(const QWidget& dialog) {
    QStringList out;
    auto check = [&](const QString& t) {
        bool latin = false, chinese = false;
        for (QChar c : t) {
            latin = latin || (c.isLetter() && c.unicode() < 0x80);
            chinese = chinese || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
        }
        if (latin && !chinese) out << t;
    };
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        if (l->isVisibleTo(&dialog)) check(l->text());
    for (const QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->isVisibleTo(&dialog)) check(b->text());
    return out;
}

}  // namespace

class main_window_test : public QObject {
    Q_OBJECT

  private slots:
    void controls_and_texts_data();
    void controls_and_texts();
    void positions_at_96_dpi();
    void open_event();
    void restore_at_start();
    void resize_rule_data();
    void resize_rule();
    void lock_buttons();
    void add_and_delete_rows();
    void folder_picker();
    void edit_commits_on_focus_loss();
    void close_saves_scan_folders();
    void file_list_display();
    void file_list_follows_redraw();
    void b_screen_and_row_clicks();
    void progress_window();
    void real_dialogs();
    void deletion_warnings_default_to_no();
    void qt_dialogs_in_chinese();
    void columns_widen_by_dragging();
    void chinese_renders();
};

void main_window_test::controls_and_texts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("points");
    QTest::newRow("cb_add") << "cb_add"
                            << "QPushButton"
                            << "1.增加文件路径" << 10.0;
    QTest::newRow("cb_del") << "cb_del"
                            << "QPushButton"
                            << "删除文件路径" << 10.0;
    QTest::newRow("cb_scandisk") << "cb_scandisk"
                                 << "QPushButton"
                                 << "2.扫描文件" << 10.0;
    QTest::newRow("cb_preprogress") << "cb_preprogress"
                                    << "QPushButton"
                                    << "3.排重" << 10.0;
    QTest::newRow("cb_repeat") << "cb_repeat"
                               << "QPushButton"
                               << "显示重复文件" << 10.0;
    QTest::newRow("cb_showall") << "cb_showall"
                                << "QPushButton"
                                << "显示所有" << 10.0;
    QTest::newRow("cb_saveas") << "cb_saveas"
                               << "QPushButton"
                               << "导出文件列表" << 8.0;
    QTest::newRow("cb_delall") << "cb_delall"
                               << "QPushButton"
                               << "删除所有重复文件" << 8.0;
    QTest::newRow("st_1") << "st_1"
                          << "QLabel"
                          << "文件夹识别" << 8.0;
    QTest::newRow("st_2") << "st_2"
                          << "QLabel"
                          << "扫描深度" << 8.0;
    QTest::newRow("cbx_sizecheckonly") << "cbx_sizecheckonly"
                                       << "QCheckBox"
                                       << "排重时忽略文件后缀名" << 8.0;
    QTest::newRow("cbx_complete") << "cbx_complete"
                                  << "QCheckBox"
                                  << "完整排重" << 8.0;
    QTest::newRow("ddlb_1") << "ddlb_1"
                            << "QComboBox"
                            << "1.任何文件夹(隐藏的和系统的除外)" << 8.0;
    QTest::newRow("ddlb_2") << "ddlb_2"
                            << "QComboBox"
                            << "4.五层" << 8.0;
    QTest::newRow("sle_filefullpath") << "sle_filefullpath"
                                      << "QLineEdit" << ui::credit_line() << 9.0;
    QTest::newRow("dw_1") << "dw_1"
                          << "QTableView" << QString() << 9.0;
    QTest::newRow("dw_2") << "dw_2"
                          << "QTableView" << QString() << 9.0;
    QTest::newRow("p_1") << "p_1"
                         << "QLabel" << QString() << 0.0;
    QTest::newRow("p_2") << "p_2"
                         << "QLabel" << QString() << 0.0;
    QTest::newRow("p_3") << "p_3"
                         << "QLabel" << QString() << 0.0;
}

void main_window_test::controls_and_texts() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(double, points);
    window_fixture fx;
    auto& w = fx.open();
    auto* c = w.findChild<QWidget*>(name);
    QVERIFY2(c != nullptr, qPrintable(name));
    QVERIFY2(c->inherits(kind.toLatin1()), c->metaObject()->className());
    if (points > 0) QCOMPARE(c->font().pointSizeF(), points);
    if (auto* b = qobject_cast<QAbstractButton*>(c)) QCOMPARE(b->text(), text);
    if (auto* l = qobject_cast<QLabel*>(c); l && !text.isEmpty()) {
        QCOMPARE(l->text(), text);
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        QCOMPARE(l->palette().color(QPalette::Window), QColor(166, 203, 240));
    }
    if (auto* l = qobject_cast<QLabel*>(c); l && text.isEmpty()) {
        QVERIFY(!l->pixmap().isNull());
        QCOMPARE(l->pixmap().size(), QSize(3, 22));
        QVERIFY(l->hasScaledContents());
    }
    if (auto* cb = qobject_cast<QComboBox*>(c)) QCOMPARE(cb->currentText(), text);
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
        QCOMPARE(e->text(), text);
        QVERIFY(e->isReadOnly());
    }
    if (auto* x = qobject_cast<QCheckBox*>(c)) {
        // Our complete check is the default; the specified box starts unticked.
        QCOMPARE(x->isChecked(), name == QStringLiteral("cbx_complete"));
        QCOMPARE(w.state().cbx_complete, true);
        QCOMPARE(x->palette().color(QPalette::Window), QColor(166, 203, 240));
    }
}

void main_window_test::positions_at_96_dpi() {
    window_fixture fx;
    auto& w = fx.open(false);
    if (!at_96_dpi(w)) QSKIP("the screen is not at 96 dpi");
    struct expect {
        const char* name;
        QRect px;
    };
    // Design units converted by hand: x * 7 / 32 and y / 4.
    const expect table[] = {
        {"cb_add", {10, 7, 120, 25}},       {"cb_scandisk", {272, 7, 95, 25}},
        {"cb_showall", {748, 7, 81, 25}},   {"dw_1", {0, 40, 874, 149}},
        {"st_1", {11, 198, 64, 15}},        {"cbx_sizecheckonly", {550, 197, 137, 16}},
        {"cb_delall", {807, 193, 106, 23}}, {"dw_2", {0, 221, 874, 327}},
    };
    for (const auto& e : table) {
        auto* c = w.findChild<QWidget*>(QString::fromLatin1(e.name));
        QVERIFY(c != nullptr);
        QCOMPARE(c->geometry(), e.px);
    }
    QCOMPARE(w.findChild<QComboBox*>("ddlb_2")->pos(), QPoint(420, 194));
    // Our complete-check box in the top row's free space right of "3.排重", shown
    // whole with its text at the design size, between the two buttons and on
    // their strip.
    auto* complete = w.findChild<QCheckBox*>("cbx_complete");
    QCOMPARE(complete->geometry().topLeft(), QPoint(520, 12));  // 2377, 46 units
    // Our choice of the action right after "删除所有重复文件".
    QCOMPARE(w.findChild<QComboBox*>("ddlb_action")->pos(), QPoint(922, 194));  // 4215, 776 units
    QCOMPARE(complete->height(), 16);
    QVERIFY(complete->width() >= complete->sizeHint().width());
    QVERIFY(complete->geometry().left() >
            w.findChild<QWidget*>("cb_preprogress")->geometry().right());
    QVERIFY(complete->geometry().right() < w.findChild<QWidget*>("cb_repeat")->x());
    QVERIFY(w.findChild<QWidget*>("p_1")->geometry().contains(complete->geometry()));
    QVERIFY(!complete->toolTip().isEmpty());
    // The file list's heading sections start at the design's left edges.
    auto* dw2 = w.dw_2();
    QCOMPARE(dw2->section_left(ui::dw_2_model::col_filegroup), 53);  // 242 units
    QCOMPARE(dw2->section_left(ui::dw_2_model::col_oldname), 195);   // 891
    QCOMPARE(dw2->section_left(ui::dw_2_model::col_button), 939);    // 4293
    QCOMPARE(w.size(), QSize(880, 602));                             // 4023 x 2408
}

// A file an interrupted deletion left under its temporary name gets its name
// back when the window starts, and the window says so after its start-up message.
void main_window_test::restore_at_start() {
    QTemporaryDir data;
    const QString folder = QDir(data.path()).canonicalPath();
    const QString temp = QStringLiteral(".dupsweeper-00000000000000ab");
    {
        QFile f(folder + QLatin1Char('/') + temp);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hidden photo");
    }
    // QtTest points XDG_STATE_HOME at a temporary folder of its own.
    const auto state = plat::state_folder_path();
    QVERIFY(state.has_value());
    const QString journals = qs(*state);
    QVERIFY(QDir().mkpath(journals));
    {
        QFile j(journals + QStringLiteral("/aside-00000000000000cd.journal"));
        QVERIFY(j.open(QIODevice::WriteOnly));
        // The journal's escapes: a backslash is written twice.
        QString escaped = QDir::toNativeSeparators(folder);
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        j.write((QStringLiteral("m\t") + escaped + QStringLiteral("\t") + temp +
                 QStringLiteral("\tphoto.jpg\n"))
                    .toUtf8());
    }
    // Nothing of this case reaches the window starts of the others, passed or not.
    struct cleanup {
        QString file;
        ~cleanup() { QFile::remove(file); }
    } gone{journals + QStringLiteral("/aside-00000000000000cd.journal")};
    window_fixture fx;
    fx.open();
    QVERIFY(QTest::qWaitFor([&] { return fx.answers.messages.size() >= 2; }, 5000));
    QCOMPARE(qs(fx.answers.messages[1].text), QStringLiteral("已恢复 1 个被中断删除的文件"));
    QVERIFY(QFile::exists(folder + QStringLiteral("/photo.jpg")));
    QVERIFY(!QFile::exists(folder + QLatin1Char('/') + temp));
    QVERIFY(QDir(journals).entryList(QDir::Files).isEmpty());
}

void main_window_test::open_event() {
    window_fixture fx;
    auto& w = fx.open();
    // The program folder is the working directory with the platform's separator.
    QCOMPARE(qs(is_program_path), QDir::toNativeSeparators(QDir::currentPath() + QLatin1Char('/')));
    QCOMPARE(w.windowTitle(), ui::window_title());
    QVERIFY(w.windowTitle().contains(QStringLiteral("dupsweeper")));
    QVERIFY(!w.windowIcon().isNull());
    // The start-up message comes once, after the window is visible.
    QTest::qWait(20);
    QCOMPARE(fx.answers.messages.size(), std::size_t(1));
    QCOMPARE(fx.visible_at_message.front(), true);
    const auto& m = fx.answers.messages.front();
    QCOMPARE(m.icon, mb_icon::information);
    QCOMPARE(m.buttons, mb_buttons::ok);
    QVERIFY(qs(m.text).contains(QStringLiteral("免费")));
    QVERIFY(qs(m.text).contains(QStringLiteral("2.扫描文件")));
    // No scan-folder file: an empty list, no further message.
    QCOMPARE(w.state().dw_1.rowcount(), 0L);
    QCOMPARE(w.dw_1()->model()->rowCount(), 0);
    // The options in the window state match the controls.
    QCOMPARE(qs(w.state().ddlb_2_text), QStringLiteral("4.五层"));
    w.findChild<QComboBox*>("ddlb_2")->setCurrentIndex(5);
    QCOMPARE(qs(w.state().ddlb_2_text), QStringLiteral("6.所有层"));
    w.findChild<QComboBox*>("ddlb_1")->setCurrentIndex(1);
    QCOMPARE(w.state().ddlb_1_text.substr(0, 2), std::u16string(u"2."));
    w.findChild<QCheckBox*>("cbx_sizecheckonly")->click();
    QVERIFY(w.state().cbx_sizecheckonly);
    // Shown the way the program opens: maximised.
    ui::w_main other;
    other.host().messagebox_hook = [](auto, auto, auto, auto, auto) { return 1; };
    other.open();
    QVERIFY(other.windowState() & Qt::WindowMaximized);
}

void main_window_test::resize_rule_data() {
    QTest::addColumn<QSize>("inner");
    QTest::addColumn<int>("dw2_height");
    QTest::newRow("design") << QSize(880, 602) << 602 - 221 - 25;
    QTest::newRow("wide") << QSize(1400, 900) << 900 - 221 - 25;
    QTest::newRow("small") << QSize(500, 300) << 300 - 221 - 25;
    QTest::newRow("too small") << QSize(400, 200) << 0;  // would be -46
}

void main_window_test::resize_rule() {
    QFETCH(QSize, inner);
    QFETCH(int, dw2_height);
    window_fixture fx;
    auto& w = fx.open();
    if (!at_96_dpi(w)) QSKIP("the screen is not at 96 dpi");
    w.resize(inner);
    QTRY_COMPARE(w.size(), inner);
    const int W = inner.width(), H = inner.height();
    QCOMPARE(w.dw_1()->width(), W);
    QCOMPARE(w.dw_1()->height(), 149);  // keeps its height
    QCOMPARE(w.dw_2()->geometry(), QRect(0, 221, W, dw2_height));
    for (const char* p : {"p_1", "p_2", "p_3"}) QCOMPARE(w.findChild<QWidget*>(p)->width(), W);
    QCOMPARE(w.findChild<QWidget*>("p_3")->y(), H - 25);  // H - 100 units
    QCOMPARE(w.findChild<QWidget*>("sle_filefullpath")->geometry().topLeft(),
             QPoint(6, H - 23));                                           // H - 90
    QCOMPARE(w.findChild<QWidget*>("sle_filefullpath")->width(), W - 13);  // W - 60 units
    // The buttons stay where they are.
    QCOMPARE(w.findChild<QWidget*>("cb_delall")->pos(), QPoint(807, 193));
}

void main_window_test::lock_buttons() {
    window_fixture fx;
    auto& w = fx.open();
    const char* locked[] = {"cb_add",    "cb_del",      "cb_scandisk", "cb_preprogress",
                            "cb_repeat", "cb_showall",  "cb_saveas",   "dw_1",
                            "dw_2",      "ddlb_1",      "ddlb_2",      "cbx_sizecheckonly",
                            "cb_delall", "cbx_complete"};
    const char* untouched[] = {"sle_filefullpath", "st_1", "st_2", "p_1", "p_2", "p_3"};
    auto all = [&](bool enabled) {
        for (const char* n : locked)
            if (w.findChild<QWidget*>(n)->isEnabled() != enabled) return false;
        for (const char* n : untouched)
            if (!w.findChild<QWidget*>(n)->isEnabled()) return false;
        return true;
    };
    QVERIFY(all(true));
    w.host().ue_lock_buttom(1);
    QVERIFY(all(false));
    w.ue_lock_buttom(2);
    QVERIFY(all(false));
    w.ue_lock_buttom(0);
    QVERIFY(all(true));
    w.ue_lock_buttom(-1);
    QVERIFY(all(true));
}

void main_window_test::add_and_delete_rows() {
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

void main_window_test::folder_picker() {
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

void main_window_test::edit_commits_on_focus_loss() {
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

void main_window_test::close_saves_scan_folders() {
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

void main_window_test::file_list_display() {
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

void main_window_test::file_list_follows_redraw() {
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

void main_window_test::b_screen_and_row_clicks() {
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

void main_window_test::progress_window() {
    window_fixture fx;
    auto& w = fx.open();
    auto& h = w.host();
    h.progress_open();
    ui::w_wait_for3* p = h.progress();
    QVERIFY(p != nullptr);
    QVERIFY(p->isVisible());
    QVERIFY(p->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!p->isModal());
    QCOMPARE(p->palette().color(QPalette::Window), QColor(255, 0, 0));
    auto* note = p->findChild<QLabel*>("st_note");
    auto* stop = p->findChild<QPushButton*>("cb_stop");
    auto* pic = p->findChild<QLabel*>("p_1");
    QVERIFY(note && stop && pic);
    QCOMPARE(stop->text(), QStringLiteral("停止"));
    QVERIFY(stop->isFlat());
    QCOMPARE(note->font().pointSizeF(), 10.0);
    QCOMPARE(note->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(note->palette().color(QPalette::Window),
             QGuiApplication::palette().color(QPalette::Window));
    QCOMPARE(pic->pixmap().size(), QSize(420, 62));
    if (const QScreen* s = p->screen())
        QCOMPARE(p->geometry().center(), s->availableGeometry().center());
    h.of_setmessage(u"文件排重...开始");
    QCOMPARE(note->text(), QStringLiteral("文件排重...开始"));
    // The bar under the text: a check a quarter through its bytes after 10 s.
    auto* bar = p->findChild<QProgressBar*>("pb_progress");
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->maximum(), 0);  // busy until the command says how far it is
    auto t = std::chrono::steady_clock::time_point{};
    h.now = [&t] { return t; };
    h.set_progress({work_phase::check, 0, 340, 0, 0, 4000000000});
    t += std::chrono::seconds(10);
    h.set_progress({work_phase::check, 85, 340, 12, 1000000000, 4000000000});
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 250);
    QCOMPARE(bar->text(), QStringLiteral("25%  剩余约 30秒"));
    h.now = [] { return std::chrono::steady_clock::now(); };
    if (QString shot = qEnvironmentVariable("DS_SCREENSHOT"); !shot.isEmpty())
        QVERIFY(
            p->grab().save(shot.replace(QStringLiteral(".png"), QStringLiteral("-progress.png"))));
    // Stop sets the flag; a second click changes nothing; the window stays.
    QVERIFY(!h.ib_stop());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(h.ib_stop());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(h.ib_stop());
    QVERIFY(p->isVisible());
    // A missing frame keeps the picture; a frame beside the program replaces it.
    const auto before = pic->pixmap().cacheKey();
    p->of_setpic(1);
    p->of_setpic(9);
    QCOMPARE(pic->pixmap().cacheKey(), before);
    QDir().mkpath(fx.work_file(QStringLiteral("pic")));
    QImage frame(10, 10, QImage::Format_RGB32);
    frame.fill(Qt::green);
    QVERIFY(frame.save(fx.work_file(QStringLiteral("pic/6.gif")), "PNG"));
    p->of_setpic(2);
    QCOMPARE(pic->pixmap().size(), QSize(10, 10));
    h.progress_close();
    QVERIFY(h.progress() == nullptr);
    QVERIFY(!h.ib_stop());
    // Each opening is a fresh window with the flag down.
    h.progress_open();
    QVERIFY(!h.ib_stop());
    h.progress_close();
}

// Types a file name into a file dialog's name field, as a person does. (selectFile
// leaves the field alone while it has the keyboard focus, which depends on the
// machine's window activation, so tests never rely on it.)
void type_file_name(QFileDialog& d, const QString& name) {
    auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY2(edit != nullptr, "the file dialog has no name field");
    edit->setText(name);
}

void main_window_test::real_dialogs() {
    ui::qt_host h(nullptr, {});
    // Message boxes: the icon asked for, Yes = 1, No = 2, OK = 1.
    struct box_case {
        const char* what;
        mb_icon icon;
        mb_buttons buttons;
        QMessageBox::StandardButton press;
        QMessageBox::Icon shown;
        int result;
    };
    const box_case boxes[] = {
        {"warning Yes/No box", mb_icon::exclamation, mb_buttons::yes_no, QMessageBox::Yes,
         QMessageBox::Warning, 1},
        {"stop Yes/No box", mb_icon::stop, mb_buttons::yes_no, QMessageBox::No,
         QMessageBox::Critical, 2},
        {"information OK box", mb_icon::information, mb_buttons::ok, QMessageBox::Ok,
         QMessageBox::Information, 1},
    };
    for (const auto& c : boxes) {
        QMessageBox::Icon seen = QMessageBox::NoIcon;
        bool has_yes = false;
        modal_answer<QMessageBox> answer(QString::fromLatin1(c.what), [&](QMessageBox& b) {
            seen = b.icon();
            has_yes = b.button(QMessageBox::Yes) != nullptr;
            b.button(c.press)->click();
        });
        QCOMPARE(h.messagebox(u"提示", u"text", c.icon, c.buttons), c.result);
        QVERIFY2(answer.ok(), answer.failure());
        QCOMPARE(seen, c.shown);
        QCOMPARE(has_yes, c.buttons == mb_buttons::yes_no);
    }

    // Folder picker: the prompt as title, the start folder, cancel.
    QTemporaryDir dir;
    QString title, start;
    {
        modal_answer<QFileDialog> answer(QStringLiteral("folder picker"), [&](QFileDialog& d) {
            title = d.windowTitle();
            start = d.directory().absolutePath();
            static_cast<QDialog&>(d).accept();  // QFileDialog::accept, as its OK button does
        });
        const auto chosen = h.pick_folder(u"请选择磁盘或文件夹", dir.path().toStdU16String());
        QVERIFY2(answer.ok(), answer.failure());
        QCOMPARE(title, QStringLiteral("请选择磁盘或文件夹"));
        QCOMPARE(start, dir.path());
        QVERIFY(chosen.has_value());
        QCOMPARE(qs(*chosen), QDir::toNativeSeparators(dir.path()));
    }
    {
        modal_answer<QFileDialog> answer(QStringLiteral("folder picker"),
                                         [](QFileDialog& d) { d.reject(); });
        QVERIFY(!h.pick_folder(u"p", dir.path().toStdU16String()).has_value());
        QVERIFY2(answer.ok(), answer.failure());
    }

    // Save As, set up and read without a modal loop: the offered types as filters,
    // the default suffix following the type chosen, the chosen type's index.
    const std::vector<file_type> types = {{u"Excel 工作簿", u"xlsx"}, {u"文本文件", u"txt"}};
    {
        const auto d = ui::qt_host::make_save_dialog(nullptr, u"导出文件列表", types);
        QCOMPARE(d->windowTitle(), QStringLiteral("导出文件列表"));
        QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(d->nameFilters(), QStringList({QStringLiteral("Excel 工作簿 (*.xlsx)"),
                                                QStringLiteral("文本文件 (*.txt)")}));
        QCOMPARE(d->defaultSuffix(), QStringLiteral("xlsx"));
        d->setDirectory(dir.path());
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(combo != nullptr);
        QTest::keyClick(combo, Qt::Key_Down);  // the user picks the second type
        QCOMPARE(d->selectedNameFilter(), QStringLiteral("文本文件 (*.txt)"));
        QCOMPARE(d->defaultSuffix(), QStringLiteral("txt"));
        type_file_name(*d, QStringLiteral("list"));
        const auto c = ui::qt_host::save_choice_of(*d);
        QVERIFY(c.has_value());
        QCOMPARE(c->type_index, 1);
        QCOMPARE(qs(c->path), QDir::toNativeSeparators(dir.filePath(QStringLiteral("list.txt"))));
    }
    // And once through the real modal loop: a name typed and saved, then a cancel.
    {
        modal_answer<QFileDialog> answer(QStringLiteral("Save As dialog"), [&](QFileDialog& d) {
            type_file_name(d, dir.filePath(QStringLiteral("table.xlsx")));
            static_cast<QDialog&>(d).accept();  // QFileDialog::accept, as its Save button does
        });
        const auto saved = h.save_as(u"导出文件列表", types);
        QVERIFY2(answer.ok(), answer.failure());
        QVERIFY(saved.has_value());
        QCOMPARE(saved->type_index, 0);
        QCOMPARE(qs(saved->path),
                 QDir::toNativeSeparators(dir.filePath(QStringLiteral("table.xlsx"))));
    }
    {
        modal_answer<QFileDialog> answer(QStringLiteral("Save As dialog"),
                                         [](QFileDialog& d) { d.reject(); });
        QVERIFY(!h.save_as(u"t", types).has_value());
        QVERIFY2(answer.ok(), answer.failure());
    }
}

// The three confirmations of a deletion, as the commands open them in the real
// message box: No is the default button, so Enter (and Esc) keeps the files.
void main_window_test::deletion_warnings_default_to_no() {
    window_fixture fx;
    auto& w = fx.open();
    w.activateWindow();
    w.host().messagebox_hook = nullptr;  // the real message boxes from here on
    grid& g = w.state().dw_2;
    add_file_row(g, 1, u"a", 0, u"/nowhere/a.txt", u".txt", 5, 0, 1);
    add_file_row(g, 2, u"b", 0, u"/nowhere/b.txt", u".txt", 5, 1, 1);
    auto* v = w.dw_2();
    QTRY_COMPARE(v->model()->rowCount(), 2);
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());

    struct seen {
        QString title;
        bool no_is_default = false;
    };
    std::vector<seen> boxes;
    // Notes the box, then answers it: Yes clicked, or a key as a person presses it.
    auto answer = [&](QMessageBox& b, std::optional<Qt::Key> key) {
        boxes.push_back({b.windowTitle(), b.defaultButton() == b.button(QMessageBox::No)});
        if (!key) {
            b.button(QMessageBox::Yes)->click();
            return;
        }
        QWidget* target = b.focusWidget() != nullptr ? b.focusWidget() : &b;
        QTest::keyClick(target, *key);
    };
    struct key_case {
        const char* what;
        Qt::Key key;
        bool delete_all;  // else the row's delete button
        bool yes_to_the_first;
    };
    const key_case cases[] = {
        {"row warning, Enter", Qt::Key_Return, false, false},
        {"row warning, Esc", Qt::Key_Escape, false, false},
        {"first delete-all warning, Enter", Qt::Key_Return, true, false},
        {"second delete-all warning, Enter", Qt::Key_Enter, true, true},
    };
    for (const auto& c : cases) {
        boxes.clear();
        std::unique_ptr<modal_answer<QMessageBox>> second;
        modal_answer<QMessageBox> first(QString::fromLatin1(c.what), [&](QMessageBox& b) {
            if (!c.yes_to_the_first) {
                answer(b, c.key);
                return;
            }
            second = std::make_unique<modal_answer<QMessageBox>>(
                QString::fromLatin1(c.what), [&](QMessageBox& b2) { answer(b2, c.key); });
            answer(b, std::nullopt);
        });
        if (c.delete_all)
            QTest::mouseClick(w.findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
        else
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                              cell_centre(v, 1, ui::dw_2_model::col_button));
        QVERIFY2(first.ok(), first.failure());
        if (second) QVERIFY2(second->ok(), second->failure());
        QCOMPARE(boxes.size(), std::size_t(c.yes_to_the_first ? 2 : 1));
        const QString title = c.delete_all ? (c.yes_to_the_first ? "警告2" : "警告1") : "警告";
        QCOMPARE(boxes.back().title, title);
        for (const auto& b : boxes) QVERIFY2(b.no_is_default, qPrintable(b.title));
        // Answered No: nothing changed, not even the view.
        QCOMPARE(g.rowcount(), 2L);
        QCOMPARE(g.filtertext(), std::string());
        QVERIFY(g.itemview(2, icol_note).empty());
    }
    // Other questions keep Yes as their default.
    bool yes_is_default = false;
    modal_answer<QMessageBox> other(QStringLiteral("closing question"), [&](QMessageBox& b) {
        yes_is_default = b.defaultButton() == b.button(QMessageBox::Yes);
        b.button(QMessageBox::No)->click();
    });
    (void)w.host().messagebox(u"提示", u"检查完毕!", mb_icon::information, mb_buttons::yes_no);
    QVERIFY2(other.ok(), other.failure());
    QVERIFY(yes_is_default);
}

// Qt's own texts in the folder picker, the Save As dialog and the buttons of
// message boxes read in Chinese once Qt's translation is installed, as at start.
void main_window_test::qt_dialogs_in_chinese() {
    QTranslator* t = ui::install_qt_translation();
    QVERIFY2(t != nullptr, "Qt's Chinese translation not found (qt6-translations-l10n)");
    ui::qt_host h(nullptr, {});
    QStringList english;
    QString yes, no;
    {
        modal_answer<QMessageBox> answer(QStringLiteral("Yes/No box"), [&](QMessageBox& b) {
            english << english_texts(b);
            yes = b.button(QMessageBox::Yes)->text();
            no = b.button(QMessageBox::No)->text();
            b.button(QMessageBox::No)->click();
        });
        QCOMPARE(h.messagebox(u"警告", u"你将把该行的文件从磁盘上删除", mb_icon::exclamation,
                              mb_buttons::yes_no, mb_default::no),
                 2);
        QVERIFY2(answer.ok(), answer.failure());
    }
    QVERIFY2(yes.contains(QStringLiteral("是")), qPrintable(yes));
    QVERIFY2(no.contains(QStringLiteral("否")), qPrintable(no));
    QTemporaryDir dir;
    {
        modal_answer<QFileDialog> answer(QStringLiteral("folder picker"), [&](QFileDialog& d) {
            english << english_texts(d);
            d.reject();
        });
        QVERIFY(!h.pick_folder(u"请选择磁盘或文件夹", dir.path().toStdU16String()).has_value());
        QVERIFY2(answer.ok(), answer.failure());
    }
    {
        const auto d =
            ui::qt_host::make_save_dialog(nullptr, u"导出文件列表", {{u"文本文件", u"txt"}});
        d->setDirectory(dir.path());
        d->show();
        english << english_texts(*d);
        const auto* save = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        QVERIFY(save != nullptr);
        QVERIFY2(save->text().contains(QStringLiteral("保存")), qPrintable(save->text()));
    }
    QCoreApplication::removeTranslator(t);
    delete t;
    QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
}

// Both lists start at the designed column widths; dragging a heading's edge
// widens a column (a long path can be read in the list), and a drag on the edge
// next to "全屏" is no click on it.
void main_window_test::columns_widen_by_dragging() {
    window_fixture fx;
    auto& w = fx.open();
    struct drag_case {
        QTableView* view;
        int column;
    };
    const drag_case cases[] = {{w.dw_2(), ui::dw_2_model::col_paths},
                               {w.dw_2(), ui::dw_2_model::col_note},
                               {w.dw_1(), ui::dw_1_model::col_diskarea}};
    for (const auto& c : cases) {
        QHeaderView* header = c.view->horizontalHeader();
        c.view->horizontalScrollBar()->setValue(0);
        const int before = header->sectionSize(c.column);
        // The first pixel of the next section: still this column's edge.
        const int edge = header->sectionViewportPosition(c.column) + before + 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        QTest::mouseMove(header->viewport(), QPoint(edge + 60, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + 60, y));
        QCOMPARE(header->sectionSize(c.column), before + 60);
        QCOMPARE(w.dw_2()->list_model()->b_screen_text(), QStringLiteral("全屏"));
        QVERIFY(w.state().ib_dw2_fullscreen);
    }
}

void main_window_test::chinese_renders() {
    window_fixture fx;
    auto& w = fx.open();
    // Some installed family covers the interface's Chinese.
    const QString sample = QStringLiteral("增加文件路径扫描排重删除停止");
    bool covered = false;
    for (const QString& family : ui::ui_font(10).families()) {
        const QFontMetrics fm{QFont(family)};
        bool all = true;
        for (QChar ch : sample) all = all && fm.inFont(ch);
        covered = covered || all;
    }
    QVERIFY2(covered, "no CJK font installed (fonts-wqy-microhei)");
    // A picture of the window for people to look at (DS_SCREENSHOT=file.png):
    // two scan folders, a scanned and checked file list, one row clicked.
    const QString shot = qEnvironmentVariable("DS_SCREENSHOT");
    if (shot.isEmpty()) return;
    QTemporaryDir data;
    const QString root = data.path() + QStringLiteral("/音乐");
    write_file(root, QStringLiteral("流行/月亮代表我的心.mp3"), QByteArray(300000, 'a'));
    write_file(root, QStringLiteral("备份/月亮代表我的心.mp3"), QByteArray(300000, 'a'));
    write_file(root, QStringLiteral("流行/甜蜜蜜.mp3"), QByteArray(250000, 'b'));
    write_file(root, QStringLiteral("照片/海边.jpg"), QByteArray(120000, 'c'));
    write_file(root, QStringLiteral("照片/海边 (2).jpg"), QByteArray(120000, 'c'));
    write_file(root, QStringLiteral("照片/海边 (3).jpg"), QByteArray(120000, 'c'));
    write_file(root, QStringLiteral("文档/说明.txt"), QByteArray("dupsweeper"));
    w.resize(1200, 640);  // wide enough for every option of the row
    for (const QString& folder : {root, data.path() + QStringLiteral("/下载")}) {
        w.findChild<QPushButton*>("cb_add")->click();
        (void)w.state().dw_1.setitem(w.state().dw_1.rowcount(), icol_diskarea,
                                     std::u16string_view(folder.toStdU16String()));
    }
    w.findChild<QPushButton*>("cb_scandisk")->click();
    fx.answers.answers = {2};
    w.findChild<QPushButton*>("cb_preprogress")->click();
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 7);
    w.dw_2()->selectRow(2);
    w.dw_2_clicked(3, "oldname");
    QVERIFY(w.grab().save(shot));
    // And at the design size, that of the restored window.
    w.resize(880, 602);
    QTRY_COMPARE(w.size(), QSize(880, 602));
    QString design = shot;
    design.replace(QStringLiteral(".png"), QStringLiteral("-880x602.png"));
    QVERIFY(w.grab().save(design));
    w.resize(1200, 640);
    // And the start-up message as the real message box shows it.
    QString welcome = shot;
    welcome.replace(QStringLiteral(".png"), QStringLiteral("-welcome.png"));
    modal_answer<QMessageBox> answer(QStringLiteral("start-up message"), [welcome](QMessageBox& b) {
        QVERIFY(b.grab().save(welcome));
        b.button(QMessageBox::Ok)->click();
    });
    ui::qt_host h(&w, {});
    (void)h.messagebox(ui::opened_title().toStdU16String(), ui::opened_text().toStdU16String(),
                       mb_icon::information, mb_buttons::ok);
    QVERIFY2(answer.ok(), answer.failure());

    // And a long export on its way: the window locked, the progress window over it.
    grid& g = w.state().dw_2;
    (void)g.setredraw(false);
    for (int i = 1; i <= 60000; ++i) {
        const QString name = QStringLiteral("歌曲 %1").arg(i, 5, 10, QLatin1Char('0'));
        const std::u16string n = name.toStdU16String();
        const std::u16string path =
            (root + QStringLiteral("/流行/") + name + ".mp3").toStdU16String();
        add_file_row(g, i, n.c_str(), 3.2, path.c_str(), u".mp3", 3355443, 0, 0);
    }
    (void)g.setredraw(true);
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 60007);
    QString exporting = shot;
    exporting.replace(QStringLiteral(".png"), QStringLiteral("-export.png"));
    bool grabbed = false;
    w.host().message_hook = [&](std::u16string_view m) {
        if (grabbed || !m.starts_with(u"正在导出: 2")) return;
        grabbed = true;
        ui::w_wait_for3* p = w.host().progress();
        QVERIFY(p != nullptr);
        QPixmap picture = w.grab();
        QPainter painter(&picture);
        const QPixmap progress = p->grab();
        painter.drawPixmap((picture.width() - progress.width()) / 2,
                           (picture.height() - progress.height()) / 2, progress);
        painter.end();
        QVERIFY(picture.save(exporting));
    };
    w.set_export_quiet_time(std::chrono::milliseconds(0));
    fx.answers.save_answers = {
        save_choice{(data.path() + QStringLiteral("/列表.txt")).toStdU16String(), 1}};
    w.findChild<QPushButton*>("cb_saveas")->click();
    QVERIFY(grabbed);
}

DS_GUI_TEST_MAIN(main_window_test)
#include "main_window_test.moc"
