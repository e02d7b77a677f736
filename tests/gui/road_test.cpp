// The long commands from the window's buttons on fixture trees: scan, duplicate
// check, views, export, delete all and delete one, Stop from the progress window,
// and closing the window while a command runs.
#include <QCheckBox>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include "app/globals.h"
#include "gui_support.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/w_wait_for3.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

// A click that waits in the event queue, as one made while a step does not yield.
void queue_click(QWidget* target) {
    const QPointF at = QPointF(target->rect().center());
    const QPointF global = QPointF(target->mapToGlobal(target->rect().center()));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                        Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                        Qt::LeftButton, Qt::NoButton, {}));
}

bool has_text(const std::vector<std::u16string>& texts, std::u16string_view start) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::u16string& t) { return t.starts_with(start); });
}

// Fills the file list with n rows of duplicate pairs, as a check leaves them.
void fill_pairs(grid& g, int pairs) {
    (void)g.setredraw(false);
    for (int i = 0; i < 2 * pairs; ++i) {
        const long r = g.insertrow(0);
        (void)g.setitem(r, icol_machineid, r);
        (void)g.setitem(r, icol_filename, u"f");
        (void)g.setitem(r, icol_filepath, u"/d/f" + std::u16string(1, u'a' + i % 26));
        (void)g.setitem(r, icol_fileext, u".txt");
        (void)g.setitem(r, icol_filesizebyte, std::int64_t{i / 2 + 1});
        (void)g.setitem(r, icol_filegroup, i / 2 + 1);
        (void)g.setitem(r, icol_dupsweeper, i % 2);
    }
    (void)g.setredraw(true);
}

}  // namespace

class road_test : public QObject {
    Q_OBJECT

  private:
    // Eight files: a group of three .txt, a group of two .jpg, a unique file, two empty ones.
    QString make_tree(QTemporaryDir& d) {
        const QString r = d.path();
        write_file(r, "a/one.txt", "hello world");
        write_file(r, "a/two.txt", "hello world");
        write_file(r, "b/three.txt", "hello world");
        write_file(r, "b/pic.jpg", "JPEGDATA-1");
        write_file(r, "c/pic2.jpg", "JPEGDATA-1");
        write_file(r, "c/unique.bin", "unique content");
        write_file(r, "d/empty1", "");
        write_file(r, "d/empty2", "");
        return r;
    }

    void scan(ui::w_main& w) {
        QTest::mouseClick(w.findChild<QPushButton*>("cb_scandisk"), Qt::LeftButton);
    }
    void check(ui::w_main& w) {
        QTest::mouseClick(w.findChild<QPushButton*>("cb_preprogress"), Qt::LeftButton);
    }

  private slots:
    void scan_fills_the_list();
    void stop_the_scan();
    void check_shows_groups_and_exports();
    void full_road_deletes_all_copies();
    void complete_check_box_switches_the_pass();
    void single_delete();
    void close_while_a_command_runs();
    void clicks_while_locked_are_dropped();
    void new_view_starts_at_the_top();
    void close_during_a_check_asks_nothing();
    void long_export_progress_and_stop();
};

void road_test::scan_fills_the_list() {
    QTemporaryDir data;
    const QString root = make_tree(data);
    window_fixture fx;
    auto& w = fx.open();
    add_scan_folder(fx, root);
    // What the window looks like while the scan runs, seen from its first yield.
    bool locked_during = false, progress_shown = false;
    w.host().progress_hook = [&](ui::w_wait_for3& p) {
        QTimer::singleShot(0, &w, [&, pp = &p] {
            locked_during = all_enabled(w, false);
            progress_shown = pp->isVisible();
        });
    };
    scan(w);
    QVERIFY(locked_during);
    QVERIFY(progress_shown);
    QVERIFY(all_enabled(w, true));
    QVERIFY(w.host().progress() == nullptr);
    QCOMPARE(w.state().dw_2.rowcount(), 8L);
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 8);
    QCOMPARE(w.dw_2()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("8"));
    QVERIFY(!fx.progress_texts.empty());
    QCOMPARE(qs(fx.progress_texts.front()), QStringLiteral("搜索指定文件夹内的所有文件"));
    QCOMPARE(qs(fx.progress_texts.back()), QStringLiteral("共找到符合的文件: 8个,保存结果..."));
    QVERIFY(QFile::exists(fx.work_file(QStringLiteral("dupsweeper.dat"))));
    // The options shown in the window were the scan's.
    QCOMPARE(ii_scan_layers, std::int16_t(4));
    QCOMPARE(ii_dir_type, std::int16_t(1));
}

void road_test::stop_the_scan() {
    QTemporaryDir data;
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 10; ++f)
            write_file(data.path(), QStringLiteral("d%1/f%2.txt").arg(d).arg(f),
                       QByteArray::number(d * 10 + f));
    window_fixture fx;
    auto& w = fx.open();
    add_scan_folder(fx, data.path());
    // A person clicks Stop as soon as the progress window is up.
    w.host().progress_hook = [&](ui::w_wait_for3& p) {
        QTimer::singleShot(0, &p, [pp = &p] {
            QTest::mouseClick(pp->findChild<QPushButton*>("cb_stop"), Qt::LeftButton);
        });
    };
    // The closing message comes once the progress window has gone.
    bool progress_gone = false;
    fx.on_message_box = [&](std::u16string_view, std::u16string_view) {
        progress_gone = w.host().progress() == nullptr;
    };
    const std::size_t before = fx.answers.messages.size();
    scan(w);
    const long found = w.state().dw_2.rowcount();
    QVERIFY(found < 200);
    QVERIFY(!QFile::exists(fx.work_file(QStringLiteral("dupsweeper.dat"))));
    // The count and the message say that the scan was stopped and the list is partial.
    QCOMPARE(qs(fx.progress_texts.back()),
             QStringLiteral("扫描已停止!到停止时找到符合的文件: %1个,未保存结果").arg(found));
    QCOMPARE(fx.answers.messages.size(), before + 1);
    QCOMPARE(qs(fx.answers.messages.back().title), QStringLiteral("提示"));
    QCOMPARE(
        qs(fx.answers.messages.back().text),
        QStringLiteral("扫描已停止!到停止时找到符合的文件: %1个\n文件列表不完整, 没有保存结果。")
            .arg(found));
    QVERIFY(progress_gone);
    QVERIFY(all_enabled(w, true));
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), int(w.state().dw_2.rowcount()));
    // The next scan runs to its end again, and ends without a word.
    w.host().progress_hook = nullptr;
    scan(w);
    QCOMPARE(w.state().dw_2.rowcount(), 200L);
    QCOMPARE(fx.answers.messages.size(), before + 1);
    QVERIFY(QFile::exists(fx.work_file(QStringLiteral("dupsweeper.dat"))));
}

void road_test::check_shows_groups_and_exports() {
    QTemporaryDir data;
    const QString root = make_tree(data);
    window_fixture fx;
    auto& w = fx.open();
    add_scan_folder(fx, root);
    scan(w);
    fx.answers.answers = {1};  // Yes: show only the groups
    check(w);
    const auto& m = fx.answers.messages.back();
    QCOMPARE(qs(m.title), QStringLiteral("提示"));
    QCOMPARE(qs(m.text), QStringLiteral("检查完毕!存在重复分组: 2组\n是否把重复的分组过滤出来?"));
    QVERIFY(all_enabled(w, true));
    // The posted "显示重复文件" runs after the command: only the five grouped rows.
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 5);
    QCOMPARE(w.state().dw_2.filtertext(), std::string("filegroup > 0"));
    auto* model = w.dw_2()->list_model();
    int marked = 0;
    for (int r = 0; r < 5; ++r) marked += model->is_marked(r) ? 1 : 0;
    QCOMPARE(marked, 3);
    QCOMPARE(model->index(0, ui::dw_2_model::col_filegroup).data().toString(), QStringLiteral("1"));
    QVERIFY(!model->is_marked(0));  // the reference row first

    // Export of the rows on show, as a workbook and as text.
    const QString xlsx = fx.work_file(QStringLiteral("groups.xlsx"));
    const QString txt = fx.work_file(QStringLiteral("groups.txt"));
    fx.answers.save_answers = {save_choice{xlsx.toStdU16String(), 0},
                               save_choice{txt.toStdU16String(), 1}, std::nullopt};
    auto* saveas = w.findChild<QPushButton*>("cb_saveas");
    saveas->click();
    saveas->click();
    const std::size_t messages = fx.answers.messages.size();
    saveas->click();  // cancelled: no file, no message
    QCOMPARE(fx.answers.messages.size(), messages);
    QVERIFY(!fx.offered_types.empty());
    QVERIFY(QFileInfo(txt).size() > 0);
    QFile t(txt);
    QVERIFY(t.open(QIODevice::ReadOnly));
    QCOMPARE(t.readAll().count(QByteArray("\r\0\n\0", 4)), 6);  // heading + five rows
    const bool has_xlsx = std::any_of(fx.offered_types.begin(), fx.offered_types.end(),
                                      [](const file_type& f) { return f.extension == u"xlsx"; });
    if (has_xlsx) QVERIFY(QFileInfo(xlsx).size() > 0);

    // "显示所有" brings every row back.
    w.findChild<QPushButton*>("cb_showall")->click();
    QCOMPARE(w.dw_2()->model()->rowCount(), 8);
}

void road_test::full_road_deletes_all_copies() {
    QTemporaryDir data;
    const QString root = make_tree(data);
    window_fixture fx;
    auto& w = fx.open();
    add_scan_folder(fx, root);
    scan(w);
    fx.answers.answers = {2};  // No: the list stays unfiltered
    check(w);
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 8);
    QCOMPARE(w.state().dw_2.filtertext(), std::string());
    w.findChild<QPushButton*>("cb_repeat")->click();
    QCOMPARE(w.dw_2()->model()->rowCount(), 5);
    // Delete all, answering Yes to both warnings.
    bool locked_during = false;
    w.host().progress_hook = [&](ui::w_wait_for3&) {
        QTimer::singleShot(0, &w, [&] { locked_during = all_enabled(w, false); });
    };
    fx.answers.answers = {1, 1, 1};
    QTest::mouseClick(w.findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
    QVERIFY(locked_during);
    QVERIFY(all_enabled(w, true));
    // Both warnings count the three copies and their 32 bytes; the summary follows.
    const auto& msgs = fx.answers.messages;
    QVERIFY(msgs.size() >= 3);
    for (std::size_t i : {msgs.size() - 3, msgs.size() - 2}) {
        QCOMPARE(qs(msgs[i].title),
                 i == msgs.size() - 3 ? QStringLiteral("警告1") : QStringLiteral("警告2"));
        QVERIFY(
            qs(msgs[i].text)
                .startsWith(QStringLiteral(
                    "你将把所有重复的文件从磁盘上删除: \n要删除的重复文件: 3个, 共 32 字节\n\n")));
    }
    QCOMPARE(qs(msgs.back().title), QStringLiteral("提示"));
    // ... and names the action and the log of the run, for its undo.
    QVERIFY2(qs(msgs.back().text)
                 .startsWith(QStringLiteral(
                     "删除完毕!\n已删除: 3个文件, 释放空间 32 字节\n\n处理方式: 删除\n")),
             qPrintable(qs(msgs.back().text)));
    QVERIFY(qs(msgs.back().text).contains(QStringLiteral("\n操作记录: ")));
    // Exactly one copy of every content is left, the empty files untouched.
    const auto left = copies_by_content(root);
    QCOMPARE(left.size(), std::size_t(4));  // hello world, JPEG, unique, empty
    for (const auto& [digest, n] : left) {
        const bool empty = digest == QCryptographicHash::hash({}, QCryptographicHash::Sha1);
        QCOMPARE(n, empty ? 2 : 1);
    }
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 2);  // the two reference rows
    QCOMPARE(int(w.state().dw_2.rowcount()), 2);
    // The progress counts the three copies, not the rows.
    for (const char16_t* text : {u"正在删除: 1/3", u"正在删除: 3/3"})
        QVERIFY(std::find(fx.progress_texts.begin(), fx.progress_texts.end(), text) !=
                fx.progress_texts.end());
}

// A and C equal, B of their size between them: the complete check, the default,
// finds them; with the box unticked the neighbour pass does not.
void road_test::complete_check_box_switches_the_pass() {
    QTemporaryDir data;
    const QString root = data.path();
    for (const auto& [name, bytes] :
         {std::pair{"a.txt", "aaaa"}, {"b.txt", "bbbb"}, {"c.txt", "aaaa"}}) {
        write_file(root, QString::fromLatin1(name), bytes);
        QTest::qWait(30);  // creation times in this order
    }
    window_fixture fx;
    auto& w = fx.open();
    auto* box = w.findChild<QCheckBox*>("cbx_complete");
    QVERIFY(box != nullptr);
    QVERIFY(box->isChecked());
    QVERIFY(w.state().cbx_complete);
    add_scan_folder(fx, root);
    scan(w);
    bool locked_during = false;
    w.host().progress_hook = [&](ui::w_wait_for3&) {
        QTimer::singleShot(0, &w, [&] { locked_during = all_enabled(w, false); });
    };
    fx.answers.answers = {2};
    check(w);
    QVERIFY(locked_during);
    QVERIFY(all_enabled(w, true));
    QCOMPARE(qs(fx.answers.messages.back().text),
             QStringLiteral("检查完毕!存在重复分组: 1组\n是否把重复的分组过滤出来?"));
    for (long r = 1; r <= 3; ++r)
        QCOMPARE(QFileInfo(qs(w.state().dw_2.itemview(r, icol_filepath))).fileName(),
                 QLatin1Char(char('a' + r - 1)) + QStringLiteral(".txt"));
    const grid& g = w.state().dw_2;
    QCOMPARE(g.getitemint(1, icol_filegroup), std::optional<std::int64_t>(1));
    QCOMPARE(g.getitemint(2, icol_filegroup), std::optional<std::int64_t>(0));
    QCOMPARE(g.getitemint(3, icol_filegroup), std::optional<std::int64_t>(1));
    QCOMPARE(g.getitemint(3, icol_dupsweeper), std::optional<std::int64_t>(1));

    w.host().progress_hook = nullptr;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(!w.state().cbx_complete);
    fx.answers.answers = {2};
    check(w);
    QCOMPARE(qs(fx.answers.messages.back().text), QStringLiteral("检查完毕!不存在重复分组!"));
    for (long r = 1; r <= 3; ++r)
        QCOMPARE(g.getitemint(r, icol_filegroup), std::optional<std::int64_t>(0));
}

void road_test::single_delete() {
    QTemporaryDir data;
    const QString root = make_tree(data);
    window_fixture fx;
    auto& w = fx.open();
    add_scan_folder(fx, root);
    scan(w);
    fx.answers.answers = {1};
    check(w);
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 5);
    auto* v = w.dw_2();
    auto* sle = w.findChild<QLineEdit*>("sle_filefullpath");
    v->horizontalScrollBar()->setValue(v->horizontalScrollBar()->maximum());
    auto click_delete = [&](int row) {
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                          cell_centre(v, row, ui::dw_2_model::col_button));
    };
    // The reference row (mark 0): the refusal, nothing deleted.
    click_delete(0);
    QCOMPARE(qs(fx.answers.messages.back().title), QStringLiteral("提示"));
    QVERIFY(qs(fx.answers.messages.back().text)
                .startsWith(QStringLiteral("本软件不会在重复校验前删除文件")));
    QCOMPARE(v->model()->rowCount(), 5);
    // A marked row, answered No: file and row stay.
    const QString path = qs(w.state().dw_2.itemview(2, icol_filepath));
    fx.answers.answers = {2};
    click_delete(1);
    QCOMPARE(qs(fx.answers.messages.back().title), QStringLiteral("警告"));
    QVERIFY(qs(fx.answers.messages.back().text).contains(path));
    QVERIFY(QFile::exists(path));
    QCOMPARE(v->model()->rowCount(), 5);
    // Yes: the file goes, the rows below move up, the path field keeps the path.
    fx.answers.answers = {1};
    click_delete(1);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(v->model()->rowCount(), 4);
    QCOMPARE(sle->text(), path);
    QVERIFY(qs(w.state().dw_2.itemview(2, icol_filepath)) != path);
}

void road_test::close_while_a_command_runs() {
    QTemporaryDir data;
    const QString root = make_tree(data);
    window_fixture fx;
    auto& w = fx.open();
    add_scan_folder(fx, root);
    scan(w);
    // The user closes the window while the check shows its closing message (the
    // progress window has gone by then).
    bool still_open = false, progress_gone = false;
    fx.on_message_box = [&](std::u16string_view title, std::u16string_view) {
        if (title != u"提示") return;
        progress_gone = w.host().progress() == nullptr;
        w.close();
        still_open = w.isVisible();
    };
    fx.answers.answers = {1};
    check(w);
    QVERIFY(still_open);
    QVERIFY(progress_gone);
    // Once the command has returned the window closes and saves the scan folders.
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(QFile::exists(fx.work_file(QStringLiteral("dupsweeper_scanpath.dll"))));
    QCOMPARE(w.state().dw_2.rowcount(), 0L);
    QTest::qWait(20);  // the posted "显示重复文件" does not run on the closed window
    QCOMPARE(w.state().dw_2.filtertext(), std::string());
}

// Clicks on greyed controls that wait in the queue while the scan saves its
// results (a step without a yield) are dropped, not run once the controls are
// enabled again; the focus goes back to the button, the path field unselected.
void road_test::clicks_while_locked_are_dropped() {
    QTemporaryDir data;
    const QString root = make_tree(data);
    window_fixture fx;
    auto& w = fx.open();
    w.activateWindow();
    add_scan_folder(fx, root);
    auto* scan_button = w.findChild<QPushButton*>("cb_scandisk");
    auto* check_button = w.findChild<QPushButton*>("cb_preprogress");
    auto* del_button = w.findChild<QPushButton*>("cb_del");
    bool queued = false;
    w.host().message_hook = [&](std::u16string_view m) {
        fx.progress_texts.emplace_back(m);
        if (!m.starts_with(u"共找到符合的文件")) return;
        QVERIFY(!check_button->isEnabled() && !del_button->isEnabled());
        queue_click(check_button);
        queue_click(del_button);
        queued = true;
    };
    scan(w);
    QVERIFY(queued);
    QVERIFY(all_enabled(w, true));
    QTest::qWait(50);  // whatever was still queued is delivered now
    QVERIFY2(!has_text(fx.progress_texts, u"文件排重"), "the queued click started a check");
    QCOMPARE(fx.answers.messages.size(), std::size_t(1));  // the start-up message only
    QCOMPARE(w.state().dw_1.rowcount(), 1L);               // the scan folder is still there
    QCOMPARE(w.focusWidget(), static_cast<QWidget*>(scan_button));
    QVERIFY(w.findChild<QLineEdit*>("sle_filefullpath")->selectedText().isEmpty());
    // The same buttons work once the window is idle.
    check(w);
    QVERIFY(has_text(fx.progress_texts, u"文件排重"));
}

// A new filter or sort shows the list from its first row: after "显示重复文件"
// and "显示所有" clicked at the end of a long list, and after Yes in the check's
// closing question, which follows a pass that scrolled to its last rows.
void road_test::new_view_starts_at_the_top() {
    window_fixture fx;
    auto& w = fx.open();
    fill_pairs(w.state().dw_2, 150);
    auto* v = w.dw_2();
    QTRY_COMPARE(v->model()->rowCount(), 300);
    auto* bar = v->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    for (const char* button : {"cb_repeat", "cb_showall"}) {
        v->scrollToBottom();
        QTRY_VERIFY(bar->value() > 0);
        w.findChild<QPushButton*>(button)->click();
        QTRY_COMPARE(v->model()->rowCount(), 300);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(v->rowAt(0), 0);
    }

    QTemporaryDir data;
    for (int i = 0; i < 150; ++i) {
        const QByteArray bytes(i + 1, 'x');  // a size of its own: the pair sorts together
        write_file(data.path(), QStringLiteral("a/%1.txt").arg(i), bytes);
        write_file(data.path(), QStringLiteral("b/%1.txt").arg(i), bytes);
    }
    add_scan_folder(fx, data.path());
    scan(w);
    bool scrolled_down = false;
    fx.on_message_box = [&](std::u16string_view title, std::u16string_view) {
        // While the question is up, the list shows where the pass got to.
        if (title == u"提示")
            scrolled_down = QTest::qWaitFor([&] { return bar->value() > 0; }, 2000);
    };
    fx.answers.answers = {1};
    check(w);
    QVERIFY(scrolled_down);
    QTRY_COMPARE(w.state().dw_2.filtertext(), std::string("filegroup > 0"));
    QTRY_COMPARE(v->model()->rowCount(), 300);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(v->rowAt(0), 0);
}

// Closing the window during a check stops it and closes without the closing
// message; Stop from the progress window keeps the message, which says the
// check was stopped.
void road_test::close_during_a_check_asks_nothing() {
    for (const bool by_close : {true, false}) {
        QTemporaryDir data;
        const QString root = make_tree(data);
        window_fixture fx;
        auto& w = fx.open();
        add_scan_folder(fx, root);
        scan(w);
        const std::size_t before = fx.answers.messages.size();
        w.host().progress_hook = [&](ui::w_wait_for3& p) {
            QTimer::singleShot(0, &p, [&, pp = &p] {
                if (by_close)
                    w.close();
                else
                    QTest::mouseClick(pp->findChild<QPushButton*>("cb_stop"), Qt::LeftButton);
            });
        };
        check(w);
        if (by_close) {
            QCOMPARE(fx.answers.messages.size(), before);
            QTRY_VERIFY(!w.isVisible());
            QVERIFY(QFile::exists(fx.work_file(QStringLiteral("dupsweeper_scanpath.dll"))));
        } else {
            QCOMPARE(fx.answers.messages.size(), before + 1);
            QVERIFY(qs(fx.answers.messages.back().text).startsWith(QStringLiteral("排重已停止!")));
            QVERIFY(w.isVisible());
        }
    }
}

// A long export from "导出文件列表": the controls locked and the progress window
// with the rows written while it runs; Stop leaves no file, and a finished one
// is complete. A click queued meanwhile is dropped.
void road_test::long_export_progress_and_stop() {
    window_fixture fx;
    auto& w = fx.open();
    fill_pairs(w.state().dw_2, 20000);
    w.set_export_quiet_time(std::chrono::milliseconds(0));
    const QString file = fx.work_file(QStringLiteral("列表.txt"));
    auto* saveas = w.findChild<QPushButton*>("cb_saveas");
    for (const bool stop : {true, false}) {
        fx.progress_texts.clear();
        fx.answers.save_answers = {save_choice{file.toStdU16String(), 1}};
        bool locked_during = false, shown = false;
        w.host().progress_hook = [&](ui::w_wait_for3& p) {
            QTimer::singleShot(0, &p, [&, stop, pp = &p] {
                locked_during = all_enabled(w, false);
                shown = pp->isVisible() && pp->message().startsWith(QStringLiteral("正在导出: "));
                queue_click(w.findChild<QPushButton*>("cb_repeat"));
                if (stop) QTest::mouseClick(pp->findChild<QPushButton*>("cb_stop"), Qt::LeftButton);
            });
        };
        QTest::mouseClick(saveas, Qt::LeftButton);
        QVERIFY(locked_during);
        QVERIFY(shown);
        QVERIFY(all_enabled(w, true));
        QVERIFY(w.host().progress() == nullptr);
        // Stopped: nothing said; written: the rows and the file.
        QCOMPARE(fx.answers.messages.size(), std::size_t(stop ? 1 : 2));
        if (!stop)
            QCOMPARE(qs(fx.answers.messages.back().text),
                     QStringLiteral("导出完毕!共 40000 行\n") + file);
        QVERIFY(has_text(fx.progress_texts, u"正在导出: "));
        QTest::qWait(20);
        QCOMPARE(w.state().dw_2.filtertext(), std::string());  // the queued click was dropped
        QCOMPARE(w.focusWidget(), static_cast<QWidget*>(saveas));
        if (stop) {
            QVERIFY(!QFile::exists(file));
            QCOMPARE(QDir(fx.work_dir()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                     QStringList());
        } else {
            QFile t(file);
            QVERIFY(t.open(QIODevice::ReadOnly));
            QCOMPARE(t.readAll().count(QByteArray("\r\0\n\0", 4)), 40001);
            QCOMPARE(qs(fx.progress_texts.back()),
                     QStringLiteral("正在导出: 40000/40000,保存文件..."));
        }
    }
}

DS_GUI_TEST_MAIN(road_test)
#include "road_test.moc"
