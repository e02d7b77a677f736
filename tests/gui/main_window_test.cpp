// The main window on its own: controls and texts, layout and resize rule,
// control locking, the progress window, the columns and what opening the
// window reads (the lists' editing and clicks: window_lists_test.cpp; the
// dialogs: window_dialogs_test.cpp).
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

bool at_96_dpi(const ui::w_main& w) { return qFuzzyCompare(w.layout_units().scale(), 1.0); }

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
    void progress_window();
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
