// The long commands from the window's buttons on fixture trees: scan, duplicate
// check, views, export, delete all and delete one, Stop from the progress window,
// and closing the window while a command runs.
#include <QCryptographicHash>
#include <QDirIterator>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <map>

#include "app/globals.h"
#include "gui_support.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/w_wait_for3.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

const char* const locked_controls[] = {
    "cb_add",    "cb_del", "cb_scandisk", "cb_preprogress", "cb_repeat", "cb_showall",
    "cb_saveas", "dw_1",   "dw_2",        "ddlb_1",         "ddlb_2",    "cbx_sizecheckonly",
    "cb_delall", "cbx_complete"};

bool all_enabled(const ui::w_main& w, bool enabled) {
    for (const char* n : locked_controls)
        if (w.findChild<QWidget*>(n)->isEnabled() != enabled) return false;
    return true;
}

// Files below root by content digest.
std::map<QByteArray, int> copies_by_content(const QString& root) {
    std::map<QByteArray, int> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        ++out[QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)];
    }
    return out;
}

QPoint cell_centre(QTableView* v, int row, int column) {
    return v->visualRect(v->model()->index(row, column)).center();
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

    // Adds a scan folder through "1.增加文件路径" and the "..." button.
    void add_scan_folder(window_fixture& fx, const QString& folder) {
        auto& w = *fx.w;
        w.findChild<QPushButton*>("cb_add")->click();
        const int row = w.dw_1()->model()->rowCount() - 1;
        fx.answers.folder_answers.push_back(folder.toStdU16String());
        QTest::mouseClick(w.dw_1()->viewport(), Qt::LeftButton, {},
                          cell_centre(w.dw_1(), row, ui::dw_1_model::col_b_path));
        QCOMPARE(qs(w.state().dw_1.itemview(row + 1, icol_diskarea)), folder);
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
    scan(w);
    QVERIFY(w.state().dw_2.rowcount() < 200);
    QVERIFY(!QFile::exists(fx.work_file(QStringLiteral("dupsweeper.dat"))));
    QVERIFY(qs(fx.progress_texts.back()).startsWith(QStringLiteral("共找到符合的文件: ")));
    QVERIFY(all_enabled(w, true));
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), int(w.state().dw_2.rowcount()));
    // The next scan runs to its end again.
    w.host().progress_hook = nullptr;
    scan(w);
    QCOMPARE(w.state().dw_2.rowcount(), 200L);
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
    fx.answers.answers = {1, 1};
    QTest::mouseClick(w.findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
    QVERIFY(locked_during);
    QVERIFY(all_enabled(w, true));
    QCOMPARE(qs(fx.answers.messages[fx.answers.messages.size() - 2].title),
             QStringLiteral("警告1"));
    QCOMPARE(qs(fx.answers.messages.back().title), QStringLiteral("警告2"));
    // Exactly one copy of every content is left, the empty files untouched.
    const auto left = copies_by_content(root);
    QCOMPARE(left.size(), std::size_t(4));  // hello world, JPEG, unique, empty
    for (const auto& [digest, n] : left) {
        const bool empty = digest == QCryptographicHash::hash({}, QCryptographicHash::Sha1);
        QCOMPARE(n, empty ? 2 : 1);
    }
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 2);  // the two reference rows
    QCOMPARE(int(w.state().dw_2.rowcount()), 2);
    QVERIFY(std::find(fx.progress_texts.begin(), fx.progress_texts.end(), u"正在删除: 1/5") !=
            fx.progress_texts.end());
}

// A and C equal, B of their size between them: only the complete check finds them.
void road_test::complete_check_box_switches_the_pass() {
    QTemporaryDir data;
    const QString root = data.path();
    for (const auto& [name, bytes] : {std::pair{"a.txt", "aaaa"}, {"b.txt", "bbbb"}, {"c.txt", "aaaa"}}) {
        write_file(root, QString::fromLatin1(name), bytes);
        QTest::qWait(30);  // creation times in this order
    }
    window_fixture fx;
    auto& w = fx.open();
    auto* box = w.findChild<QCheckBox*>("cbx_complete");
    QVERIFY(box != nullptr);
    QVERIFY(!box->isChecked());
    add_scan_folder(fx, root);
    scan(w);
    fx.answers.answers = {2};
    check(w);
    QCOMPARE(qs(fx.answers.messages.back().text), QStringLiteral("检查完毕!不存在重复分组!"));
    for (long r = 1; r <= 3; ++r)
        QCOMPARE(qs(w.state().dw_2.itemview(r, icol_filepath)),
                 root + QLatin1Char('/') + QLatin1Char(char('a' + r - 1)) + QStringLiteral(".txt"));

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    QVERIFY(w.state().cbx_complete);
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
    const grid& g = w.state().dw_2;
    QCOMPARE(g.getitemint(1, icol_filegroup), std::optional<std::int64_t>(1));
    QCOMPARE(g.getitemint(2, icol_filegroup), std::optional<std::int64_t>(0));
    QCOMPARE(g.getitemint(3, icol_filegroup), std::optional<std::int64_t>(1));
    QCOMPARE(g.getitemint(3, icol_dupsweeper), std::optional<std::int64_t>(1));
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
    // The user closes the window while the check shows its closing message.
    bool still_open = false, stop_asked = false;
    fx.on_message_box = [&](std::u16string_view title, std::u16string_view) {
        if (title != u"提示") return;
        w.close();
        still_open = w.isVisible();
        stop_asked = w.host().progress() != nullptr && w.host().progress()->ib_stop();
    };
    fx.answers.answers = {1};
    check(w);
    QVERIFY(still_open);
    QVERIFY(stop_asked);
    // Once the command has returned the window closes and saves the scan folders.
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(QFile::exists(fx.work_file(QStringLiteral("dupsweeper_scanpath.dll"))));
    QCOMPARE(w.state().dw_2.rowcount(), 0L);
    QTest::qWait(20);  // the posted "显示重复文件" does not run on the closed window
    QCOMPARE(w.state().dw_2.filtertext(), std::string());
}

DS_GUI_TEST_MAIN(road_test)
#include "road_test.moc"
