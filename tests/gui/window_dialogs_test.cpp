// The main window's dialogs as they really come up: Qt's message boxes and file
// dialogs, the deletion warnings defaulting to "否", and Qt's own texts in
// Chinese.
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

// Types a file name into a file dialog's name field, as a person does. (selectFile
// leaves the field alone while it has the keyboard focus, which depends on the
// machine's window activation, so tests never rely on it.)
void type_file_name(QFileDialog& d, const QString& name) {
    auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY2(edit != nullptr, "the file dialog has no name field");
    edit->setText(name);
}

}  // namespace

class window_dialogs_test : public QObject {
    Q_OBJECT

  private slots:
    void real_dialogs();
    void deletion_warnings_default_to_no();
    void qt_dialogs_in_chinese();
};

void window_dialogs_test::real_dialogs() {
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
void window_dialogs_test::deletion_warnings_default_to_no() {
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
void window_dialogs_test::qt_dialogs_in_chinese() {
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

DS_GUI_TEST_MAIN(window_dialogs_test)
#include "window_dialogs_test.moc"
