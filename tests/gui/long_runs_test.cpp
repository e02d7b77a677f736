// What the long commands tell while and after they run, on real widgets: the
// progress bar with the share done and the time left, Stop and closing the
// window during a deletion, the scan folders a scan could not search, and the
// summary after a deletion.
#include <QDirIterator>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "app/globals.h"
#include "delete/protocol.h"
#include "gui_support.h"
#include "ui/dw_2_view.h"
#include "ui/w_wait_for3.h"

using namespace ds;
using namespace ds::gui_test;
using namespace std::chrono_literals;

namespace {

// The bar as it was at one moment.
struct bar_sample {
    int maximum;
    int value;
    QString text;
};

// Names an interrupted deletion would leave under the tree.
int aside_names(const QString& root) {
    int n = 0;
    QDirIterator it(root, {QStringLiteral(".dupsweeper-*")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

QByteArray pattern(qsizetype n, char seed) {
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) b[i] = static_cast<char>(seed + i * 7 % 251);
    return b;
}

// Clears the protocol's step hook however the test ends.
struct step_hook_guard {
    ~step_hook_guard() { delete_step_hook = nullptr; }
};

}  // namespace

class long_runs_test : public QObject {
    Q_OBJECT

  private:
    void scan(ui::w_main& w) {
        QTest::mouseClick(w.findChild<QPushButton*>("cb_scandisk"), Qt::LeftButton);
    }
    // "3.排重", its closing question answered No.
    void check(window_fixture& fx) {
        fx.answers.answers = {2};
        QTest::mouseClick(fx.w->findChild<QPushButton*>("cb_preprogress"), Qt::LeftButton);
    }
    // A reference and `copies` copies of one content in data/g, scanned and checked.
    ui::w_main& checked_group(window_fixture& fx, const QString& root, int copies,
                              qsizetype size = 1000) {
        const QByteArray bytes = pattern(size, 'a');
        for (int i = 0; i <= copies; ++i)
            write_file(root, QStringLiteral("g/%1.bin").arg(i, 2, 10, QLatin1Char('0')), bytes);
        auto& w = fx.open();
        add_scan_folder(fx, root);
        scan(w);
        check(fx);
        return w;
    }
    void delete_all(window_fixture& fx) {
        fx.answers.answers = {1, 1};
        QTest::mouseClick(fx.w->findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
    }

  private slots:
    void bar_shows_the_share_done_and_the_time_left();
    void stop_or_close_ends_a_deletion_after_the_current_file_data();
    void stop_or_close_ends_a_deletion_after_the_current_file();
    void closing_during_a_rows_delete_waits_for_its_file();
    void scan_names_the_folders_it_could_not_search();
    void summary_counts_what_stayed_and_why();
};

// The window's clock runs 250 ms per record, so that the time left comes after a
// few records whatever the machine's speed.
void long_runs_test::bar_shows_the_share_done_and_the_time_left() {
    QTemporaryDir data;
    const QByteArray big = pattern(5 * 2048000 + 7, 'b');
    write_file(data.path(), QStringLiteral("big/a.bin"), big);
    write_file(data.path(), QStringLiteral("big/b.bin"), big);
    for (int i = 0; i < 9; ++i)
        write_file(data.path(), QStringLiteral("small/%1.bin").arg(i), pattern(100000, 's'));
    window_fixture fx;
    auto& w = fx.open();
    add_scan_folder(fx, data.path());
    auto t = std::chrono::steady_clock::time_point{};
    w.host().now = [&t] { return t += 250ms; };
    // On one thread the check reports every block it reads; a team reports when
    // the window's thread looks, which on a tree this small may be only once.
    w.state().check_threads = 1;

    std::vector<bar_sample> samples;
    w.host().progress_hook = [&](ui::w_wait_for3& p) {
        auto* bar = p.findChild<QProgressBar*>("pb_progress");
        QVERIFY(bar != nullptr);
        // Under the text, above the banner, as wide as the text and Stop together.
        auto* note = p.findChild<QWidget*>("st_note");
        auto* stop = p.findChild<QWidget*>("cb_stop");
        auto* banner = p.findChild<QWidget*>("p_1");
        QVERIFY(bar->geometry().top() >= note->geometry().bottom());
        QVERIFY(bar->geometry().bottom() < banner->geometry().top());
        QCOMPARE(bar->geometry().left(), note->geometry().left());
        QVERIFY(std::abs(bar->geometry().right() - stop->geometry().right()) <= 1);
        QVERIFY(banner->geometry().bottom() < p.height());
        samples.push_back({bar->maximum(), bar->value(), bar->text()});
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [&samples, bar] {
            samples.push_back({bar->maximum(), bar->value(), bar->text()});
        });
    };

    // The scan knows no total: a busy bar from start to end.
    scan(w);
    QVERIFY(!samples.empty());
    for (const bar_sample& s : samples) QCOMPARE(s.maximum, 0);

    const QRegularExpression timed(QStringLiteral("^\\d+%  剩余约 \\d+(秒|分\\d\\d秒)$"));
    // The check and the deletion: the share from the bytes, rising to all of
    // them, first "estimating", then the time left.
    for (const char* phase : {"check", "deletion"}) {
        samples.clear();
        if (std::string_view(phase) == "check")
            check(fx);
        else
            delete_all(fx);
        QVERIFY2(samples.size() >= 5, phase);
        // As the window opens, before the first record: busy.
        QCOMPARE(samples.front().maximum, 0);
        samples.erase(samples.begin());
        QCOMPARE(samples.front().text, QStringLiteral("0%  正在估计剩余时间"));
        int last = -1;
        bool time_shown = false;
        for (const bar_sample& s : samples) {
            QCOMPARE(s.maximum, 1000);
            QVERIFY2(s.value >= last, phase);
            last = s.value;
            time_shown = time_shown || timed.match(s.text).hasMatch();
        }
        QVERIFY2(time_shown, phase);
        QCOMPARE(samples.back().value, 1000);
        QCOMPARE(samples.back().text, QStringLiteral("100%"));
    }
    QCOMPARE(qs(fx.answers.messages.back().text).left(5), QStringLiteral("删除完毕!"));

    // The export: the share of the rows, no time.
    samples.clear();
    w.set_export_quiet_time(0ms);
    fx.answers.save_answers = {
        save_choice{fx.work_file(QStringLiteral("列表.txt")).toStdU16String(), 1}};
    QTest::mouseClick(w.findChild<QPushButton*>("cb_saveas"), Qt::LeftButton);
    QVERIFY(samples.size() >= 2);
    QCOMPARE(samples.front().maximum, 0);  // as it opens
    samples.erase(samples.begin());
    for (const bar_sample& s : samples) {
        QCOMPARE(s.maximum, 1000);
        QVERIFY2(!s.text.contains(QStringLiteral("剩余")), qPrintable(s.text));
    }
    QCOMPARE(samples.back().text, QStringLiteral("100%"));

    // The texts of the time left, rounded up.
    const struct {
        long long seconds;
        const char* text;
    } texts[] = {{0, "剩余约 5秒"},          {3, "剩余约 5秒"},
                 {41, "剩余约 45秒"},        {60, "剩余约 1分00秒"},
                 {61, "剩余约 1分10秒"},     {3599, "剩余约 1小时00分"},
                 {3601, "剩余约 1小时01分"}, {36000, "剩余约 10小时00分"}};
    for (const auto& c : texts)
        QCOMPARE(ui::time_left_text(std::chrono::seconds(c.seconds)), QString::fromUtf8(c.text));
}

void long_runs_test::stop_or_close_ends_a_deletion_after_the_current_file_data() {
    QTest::addColumn<bool>("by_close");
    QTest::newRow("停止") << false;
    QTest::newRow("closing the window") << true;
}

// Stop (or closing the window) while the first copy is dealt with: that copy is
// deleted with its proof or keeps its name, the others stay with their marks,
// and the summary says that the run was stopped.
void long_runs_test::stop_or_close_ends_a_deletion_after_the_current_file() {
    QFETCH(bool, by_close);
    QTemporaryDir data;
    window_fixture fx;
    auto& w = checked_group(fx, data.path(), 5);
    QCOMPARE(w.state().dw_2.rowcount(), 6L);
    step_hook_guard guard;
    bool stopped_once = false, progress_up = false;
    delete_step_hook = [&](delete_step step, std::u16string_view) {
        if (step != delete_step::moved_aside || stopped_once) return;
        stopped_once = true;
        progress_up = w.host().progress() != nullptr;
        if (by_close)
            w.close();
        else
            QTest::mouseClick(w.host().progress()->findChild<QPushButton*>("cb_stop"),
                              Qt::LeftButton);
    };
    bool summary_alone = false;
    fx.on_message_box = [&](std::u16string_view title, std::u16string_view) {
        if (title == u"提示") summary_alone = w.host().progress() == nullptr;
    };
    const std::size_t before = fx.answers.messages.size();
    delete_all(fx);
    QVERIFY(stopped_once);
    QVERIFY(progress_up);

    // One content, at least one copy of it and nothing under another name.
    const auto left = copies_by_content(data.path());
    QCOMPARE(left.size(), std::size_t(1));
    const int files = left.begin()->second;
    QVERIFY2(files == 5 || files == 6, qPrintable(QString::number(files)));
    QCOMPARE(aside_names(data.path()), 0);
    if (by_close) {
        // Closed once the run has returned; nothing more was asked.
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(fx.answers.messages.size(), before + 2);  // the two warnings
        QVERIFY(QFile::exists(fx.work_file(QStringLiteral("dupsweeper_scanpath.dll"))));
        return;
    }
    QVERIFY(w.isVisible());
    QVERIFY(all_enabled(w, true));
    // The four copies not reached keep their rows, marks and no note.
    const grid& g = w.state().dw_2;
    int marked = 0;
    for (long r = 1; r <= g.rowcount(); ++r) {
        if (g.getitemint(r, icol_dupsweeper) != 1) continue;
        ++marked;
        QVERIFY(QFile::exists(qs(g.itemview(r, icol_filepath))));
    }
    QVERIFY(marked >= 4);
    QCOMPARE(fx.answers.messages.size(), before + 3);
    const QString summary = qs(fx.answers.messages.back().text);
    QVERIFY2(summary.startsWith(QStringLiteral("删除已停止!\n已删除: %1个文件").arg(6 - files)),
             qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("\n未处理: 4个文件(停止时尚未处理, 仍标记为重复)")),
             qPrintable(summary));
    QVERIFY(summary_alone);
}

// Closing the window while a row's "删除" compares a large copy: the window
// stays until that copy is deleted with its proof or back under its name.
void long_runs_test::closing_during_a_rows_delete_waits_for_its_file() {
    QTemporaryDir data;
    window_fixture fx;
    auto& w = checked_group(fx, data.path(), 1, 3 * 2048000 + 11);
    w.findChild<QPushButton*>("cb_repeat")->click();
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 2);
    QVERIFY(w.dw_2()->list_model()->is_marked(1));
    step_hook_guard guard;
    bool open_after_close = false;
    delete_step_hook = [&](delete_step step, std::u16string_view) {
        if (step != delete_step::moved_aside) return;
        w.close();
        open_after_close = w.isVisible();
    };
    fx.answers.answers = {1};  // Yes to "警告"
    w.dw_2_clicked(2, "b_delfile");
    QVERIFY(open_after_close);
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(aside_names(data.path()), 0);
    QCOMPARE(copies_by_content(data.path()).size(), std::size_t(1));
}

// A scan folder that is missing or no folder is named with its reason once the
// scan has ended; the others are scanned and the results saved as always.
void long_runs_test::scan_names_the_folders_it_could_not_search() {
    QTemporaryDir data;
    write_file(data.path(), QStringLiteral("here/a.txt"), "a");
    write_file(data.path(), QStringLiteral("plain.txt"), "p");
    window_fixture fx;
    auto& w = fx.open();
    const QString missing = QDir::toNativeSeparators(data.filePath(QStringLiteral("不存在")));
    const QString plain = QDir::toNativeSeparators(data.filePath(QStringLiteral("plain.txt")));
    add_scan_folder(fx, missing);
    add_scan_folder(fx, QDir::toNativeSeparators(data.filePath(QStringLiteral("here"))));
    add_scan_folder(fx, plain);
    bool progress_gone = false;
    fx.on_message_box = [&](std::u16string_view, std::u16string_view) {
        progress_gone = w.host().progress() == nullptr;
    };
    const std::size_t before = fx.answers.messages.size();
    scan(w);
    QCOMPARE(w.state().dw_2.rowcount(), 1L);
    QCOMPARE(qs(fx.progress_texts.back()), QStringLiteral("共找到符合的文件: 1个,保存结果..."));
    QVERIFY(QFile::exists(fx.work_file(QStringLiteral("dupsweeper.dat"))));
    QCOMPARE(fx.answers.messages.size(), before + 1);
    QCOMPARE(qs(fx.answers.messages.back().title), QStringLiteral("提示"));
    QCOMPARE(qs(fx.answers.messages.back().text),
             QStringLiteral(
                 "扫描完毕!共找到符合的文件: 1个\n\n以下扫描文件夹无法搜索:\n%1 (文件夹不存在)\n"
                 "%2 (不是文件夹)")
                 .arg(missing, plain));
    QVERIFY(progress_gone);
    QVERIFY(all_enabled(w, true));
}

// A copy that cannot be deleted stays with its note, and the summary counts it.
void long_runs_test::summary_counts_what_stayed_and_why() {
    QTemporaryDir data;
    window_fixture fx;
    auto& w = checked_group(fx, data.path(), 3, 2048);
    // A copy, not the group's reference (which the check chose by creation time).
    QString kept;
    const grid& g = w.state().dw_2;
    for (long r = 1; r <= g.rowcount() && kept.isEmpty(); ++r)
        if (g.getitemint(r, icol_dupsweeper) == 1) kept = qs(g.itemview(r, icol_filepath));
    QVERIFY(!kept.isEmpty());
    QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::ReadUser));
    delete_all(fx);
    QVERIFY(QFile::exists(kept));
    QCOMPARE(copies_by_content(data.path()).begin()->second, 2);
    // ... and then the action and the log of the run.
    QVERIFY2(qs(fx.answers.messages.back().text)
                 .startsWith(QStringLiteral(
                     "删除完毕!\n已删除: 2个文件, 释放空间 4.0 KB (4,096 字节)\n未删除: 1个文件"
                     "\n    删除失败: 1个\n\n未删除的文件留在列表中, "
                     "原因见其\"提示\"列。\n\n处理方式: 删除\n")),
             qPrintable(qs(fx.answers.messages.back().text)));
    // The warnings said what was to go.
    const auto& m = fx.answers.messages;
    QVERIFY(qs(m[m.size() - 2].text)
                .contains(QStringLiteral("\n要删除的重复文件: 3个, 共 6.0 KB (6,144 字节)\n")));
    QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner);
}

DS_GUI_TEST_MAIN(long_runs_test)
#include "long_runs_test.moc"
