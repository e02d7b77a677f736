// One typical use of the window through the real Qt dialogs, answered as a
// person would answer them: start, add a folder, scan, check, show the groups,
// export, delete all with both warnings, close. The Windows build runs it on the
// Windows platform plugin under Wine in a virtual X display; given
// DS_SCREENSHOT_HANDSHAKE (a folder), it writes "ready" there once the groups are
// on show and waits for "taken", so a script can photograph the screen.
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/globals.h"
#include "gui_support.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/texts.h"
#include "ui/translation.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

// Dialogs of a slow machine under Wine come late: every answer waits this long.
constexpr std::chrono::seconds deadline{20};

// Answers the next message box: notes its title and text, whether it stands
// centred over `over` (given one) and presses `press`.
struct box_answer {
    box_answer(const QString& title, QMessageBox::StandardButton press,
               std::chrono::milliseconds wait = deadline, const QWidget* over = nullptr)
        : answer(
              QStringLiteral("message box \"%1\"").arg(title),
              [this, title, press, over](QMessageBox& b) {
                  if (on_seen) on_seen();
                  seen_title = b.windowTitle();
                  seen_text = b.text();
                  if (over != nullptr) {
                      // The window may reach its maximised place only now.
                      centred = QTest::qWaitFor([&] { return centred_over(b, *over); }, 5000);
                      where = geometry_text(b) + QStringLiteral(" over ") + geometry_text(*over);
                  }
                  if (QAbstractButton* button = b.button(press))
                      button->click();
                  else
                      b.reject();
              },
              wait) {}
    modal_answer<QMessageBox> answer;
    std::function<void()> on_seen;  // called when the box has come, before the answer
    QString seen_title, seen_text;
    bool centred = false;
    QString where;
};

// With DS_SCREENSHOT_HANDSHAKE set: says "ready" and waits for "taken".
void hold_for_screenshot() {
    const QString dir = qEnvironmentVariable("DS_SCREENSHOT_HANDSHAKE");
    if (dir.isEmpty()) return;
    QTest::qWait(500);  // let the list and the progress window's closing repaint
    QFile ready(QDir(dir).filePath(QStringLiteral("ready")));
    QVERIFY2(ready.open(QIODevice::WriteOnly), qPrintable(ready.fileName()));
    ready.close();
    const QString taken = QDir(dir).filePath(QStringLiteral("taken"));
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(taken); }, 60000),
             "no screenshot was taken within 60 s");
}

}  // namespace

class desktop_road_test : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The native Windows file dialogs cannot be answered from here; Qt's own can.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // Qt's texts in Chinese, as the program installs them at start.
        QVERIFY2(ui::install_qt_translation() != nullptr, "Qt's Chinese translation not found");
    }
    void typical_use();
};

void desktop_road_test::typical_use() {
    QTemporaryDir data;
    const QString root = data.path() + QStringLiteral("/照片与文档");
    write_file(root, QStringLiteral("旅行/海边.jpg"), "JPEG sea");
    write_file(root, QStringLiteral("备份/海边 副本.jpg"), "JPEG sea");
    write_file(root, QStringLiteral("旅行/山顶.jpg"), "JPEG mountain");
    write_file(root, QStringLiteral("文档/报告.txt"), "annual report");
    write_file(root, QStringLiteral("备份/报告.txt"), "annual report");
    write_file(root, QStringLiteral("备份/报告 (2).txt"), "annual report");
    write_file(root, QStringLiteral("文档/笔记.txt"), "notes");
    const QString out_dir = data.path() + QStringLiteral("/导出");
    QVERIFY(QDir().mkpath(out_dir));
    const QString workbook = out_dir + QStringLiteral("/重复文件.xlsx");

    QTemporaryDir work;
    const QString old_cwd = QDir::currentPath();
    QDir::setCurrent(work.path());
    auto w = std::make_unique<ui::w_main>();

    // Start: the window comes up maximised and greets the user. The first window
    // of a fresh Wine prefix waits for Wine's font cache.
    {
        box_answer hello(QString(), QMessageBox::Ok, std::chrono::seconds(60), w.get());
        w->open();
        QVERIFY(QTest::qWaitForWindowExposed(w.get(), 60000));
        QTRY_VERIFY_WITH_TIMEOUT(hello.answer.ok(), 75000);
        QVERIFY2(hello.answer.ok(), hello.answer.failure());
        QCOMPARE(hello.seen_title, ui::opened_title());
        QVERIFY2(hello.centred, qPrintable(hello.where));
    }
    QVERIFY(w->isMaximized());

    // Add a folder: "1.增加文件路径", then "..." opens the folder picker.
    w->findChild<QPushButton*>("cb_add")->click();
    const int row = w->dw_1()->model()->rowCount() - 1;
    {
        QString title, where;
        bool centred = false;
        modal_answer<QFileDialog> pick(
            QStringLiteral("folder picker"),
            [&](QFileDialog& d) {
                title = d.windowTitle();
                centred = QTest::qWaitFor([&] { return centred_over(d, *w); }, 5000);
                where = geometry_text(d) + QStringLiteral(" over ") + geometry_text(*w);
                d.setDirectory(root);
                static_cast<QDialog&>(d).accept();  // QFileDialog::accept, as its button does
            },
            deadline);
        auto* v = w->dw_1();
        QTest::mouseClick(
            v->viewport(), Qt::LeftButton, {},
            v->visualRect(v->model()->index(row, ui::dw_1_model::col_b_path)).center());
        QVERIFY2(pick.ok(), pick.failure());
        QCOMPARE(title, QStringLiteral("请选择磁盘或文件夹"));
        QVERIFY2(centred, qPrintable(where));
    }
    QCOMPARE(qs(w->state().dw_1.itemview(row + 1, icol_diskarea)), QDir::toNativeSeparators(root));

    // Scan, then check; the check's closing question is answered Yes: groups only.
    QTest::mouseClick(w->findChild<QPushButton*>("cb_scandisk"), Qt::LeftButton);
    QCOMPARE(w->state().dw_2.rowcount(), 7L);
    {
        box_answer done(QStringLiteral("提示"), QMessageBox::Yes);
        bool progress_gone = false;
        done.on_seen = [&] { progress_gone = w->host().progress() == nullptr; };
        QTest::mouseClick(w->findChild<QPushButton*>("cb_preprogress"), Qt::LeftButton);
        QVERIFY2(done.answer.ok(), done.answer.failure());
        QVERIFY(progress_gone);  // the question stands alone
        QCOMPARE(done.seen_text,
                 QStringLiteral("检查完毕!存在重复分组: 2组\n是否把重复的分组过滤出来?"));
    }
    QTRY_COMPARE(w->dw_2()->model()->rowCount(), 5);

    // "显示重复文件" once more by hand: the same five rows, group by group.
    w->findChild<QPushButton*>("cb_repeat")->click();
    QCOMPARE(w->dw_2()->model()->rowCount(), 5);
    QCOMPARE(w->state().dw_2.filtertext(), std::string("filegroup > 0"));
    hold_for_screenshot();

    // Export the groups as a workbook through the Save As dialog.
    {
        QString proposed, where;
        bool centred = false;
        modal_answer<QFileDialog> save(
            QStringLiteral("Save As dialog"),
            [&](QFileDialog& d) {
                if (auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    proposed = name->text();
                centred = QTest::qWaitFor([&] { return centred_over(d, *w); }, 5000);
                where = geometry_text(d) + QStringLiteral(" over ") + geometry_text(*w);
                d.selectFile(workbook);
                static_cast<QDialog&>(d).accept();
            },
            deadline);
        modal_answer<QMessageBox> told(
            QStringLiteral("the export's message"),
            [&](QMessageBox& m) {
                QVERIFY(m.text().startsWith(QStringLiteral("导出完毕!")));
                m.accept();
            },
            deadline);
        w->findChild<QPushButton*>("cb_saveas")->click();
        QVERIFY2(save.ok(), save.failure());
        QVERIFY2(told.ok(), told.failure());
        QCOMPARE(proposed, ui::export_file_stem() + QStringLiteral(".xlsx"));
        QVERIFY2(centred, qPrintable(where));
    }
    QFile xlsx(workbook);
    QVERIFY2(xlsx.open(QIODevice::ReadOnly), qPrintable(workbook));
    QCOMPARE(xlsx.read(2), QByteArray("PK"));
    xlsx.close();
    if (const QString keep = qEnvironmentVariable("DS_ROAD_WORKBOOK"); !keep.isEmpty()) {
        QFile::remove(keep);
        QVERIFY(QFile::copy(workbook, keep));
    }

    // Delete all: both warnings answered Yes, one after the other, then the
    // summary of what was deleted, over the window.
    {
        const char* titles[] = {"警告1", "警告2", "提示"};
        const QMessageBox::StandardButton presses[] = {QMessageBox::Yes, QMessageBox::Yes,
                                                       QMessageBox::Ok};
        std::vector<std::unique_ptr<box_answer>> boxes;
        bool progress_gone = false;
        QTimer arm;  // each answer waits until the box before it has gone
        QObject::connect(&arm, &QTimer::timeout, &arm, [&] {
            if (boxes.size() == 3 || (!boxes.empty() && !boxes.back()->answer.ok())) return;
            const auto i = boxes.size();
            boxes.push_back(std::make_unique<box_answer>(QString::fromUtf8(titles[i]), presses[i],
                                                         deadline, w.get()));
            if (i == 2)
                boxes.back()->on_seen = [&] { progress_gone = w->host().progress() == nullptr; };
        });
        arm.start(5);
        QTest::mouseClick(w->findChild<QPushButton*>("cb_delall"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(boxes.size() == 3 && boxes.back()->answer.ok(), 30000);
        arm.stop();
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            QVERIFY2(boxes[i]->answer.ok(), boxes[i]->answer.failure());
            QCOMPARE(boxes[i]->seen_title, QString::fromUtf8(titles[i]));
            QVERIFY2(boxes[i]->centred, qPrintable(boxes[i]->where));
        }
        QVERIFY(boxes[0]->seen_text.contains(QStringLiteral("\n要删除的重复文件: 3个, 共 ")));
        QVERIFY2(
            boxes[2]->seen_text.startsWith(QStringLiteral("删除完毕!\n已删除: 3个文件, 释放空间 ")),
            qPrintable(boxes[2]->seen_text));
        QVERIFY(progress_gone);
        // The log of the run, for its undo.
        QVERIFY(boxes[2]->seen_text.contains(QStringLiteral("处理方式: 删除")));
        QVERIFY(boxes[2]->seen_text.contains(QStringLiteral("操作记录: ")));
    }
    // One file of each content is left; the two reference rows stay on show.
    const auto left = copies_by_content(root);
    QCOMPARE(left.size(), std::size_t(4));
    for (const auto& [digest, n] : left) QCOMPARE(n, 1);
    QVERIFY(QFile::exists(root + QStringLiteral("/旅行/海边.jpg")) !=
            QFile::exists(root + QStringLiteral("/备份/海边 副本.jpg")));
    QTRY_COMPARE(w->dw_2()->model()->rowCount(), 2);

    // Close: the window goes and keeps its scan folder for the next start.
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QFile saved(work.filePath(QStringLiteral("dupsweeper_scanpath.dll")));
    QVERIFY(saved.exists());
    w.reset();
    QDir::setCurrent(old_cwd);
}

DS_GUI_TEST_MAIN(desktop_road_test)
#include "desktop_road_test.moc"
