// The window as a person uses it day by day: paths that can be read, a keyboard
// that reaches everything, duplicate groups told apart, an extension typed into a
// scan-folder row, and dialogs that open over the window.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QtTest>

#include "base/text.h"
#include "grid/xlsx_export.h"
#include "gui_support.h"
#include "ui/dw_1_view.h"
#include "ui/dw_2_view.h"
#include "ui/texts.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

// The controls Tab reaches, by object name.
const char* const tab_stops[] = {
    "cb_add",       "cb_del",          "cb_scandisk", "cb_preprogress",
    "cbx_complete", "cb_repeat",       "cb_showall",  "cb_repeat_folders",
    "dw_1",         "ddlb_1",          "ddlb_2",      "cbx_sizecheckonly",
    "cb_saveas",    "cb_delall",       "ddlb_action", "sle_search",
    "dw_2",         "sle_filefullpath"};

// Whether b comes after a when the window is read line by line from the top left.
bool reads_after(const QWidget* a, const QWidget* b) {
    const QRect ra = a->geometry(), rb = b->geometry();
    const bool same_line = (rb.center().y() >= ra.top() && rb.center().y() <= ra.bottom()) ||
                           (ra.center().y() >= rb.top() && ra.center().y() <= rb.bottom());
    return same_line ? rb.left() > ra.left() : rb.top() > ra.top();
}

// The widget that has the focus, as the window's control it belongs to.
QWidget* focused_control(const ui::w_main& w) {
    for (QWidget* f = QApplication::focusWidget(); f != nullptr; f = f->parentWidget()) {
        if (f->parentWidget() == &w) return f;
        if (f == &w) return nullptr;
    }
    return nullptr;
}

void press(Qt::Key key, Qt::KeyboardModifiers mods = {}) {
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target != nullptr, "nothing has the keyboard focus");
    QTest::keyClick(target, key, mods);
}

// The colour of a cell of the file list as painted, beside its text (at its
// right end, half way down).
QColor painted(QTableView* v, const QImage& image, int row, int column) {
    const QRect r = v->visualRect(v->model()->index(row, column));
    return image.pixelColor(r.right() - 2, r.center().y());
}

// A window that is active and has a small tree scanned and checked: two copies
// of one content (one marked) and a file of its own.
struct checked_window {
    window_fixture fx;
    QTemporaryDir data;
    ui::w_main* w = nullptr;
    QString root;

    void open() {
        root = data.path() + QStringLiteral("/文档");
        write_file(root, QStringLiteral("甲.txt"), "same bytes");
        write_file(root, QStringLiteral("乙.txt"), "same bytes");
        write_file(root, QStringLiteral("丙.txt"), "other");
        w = &fx.open();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->findChild<QPushButton*>("cb_add")->click();
        (void)w->state().dw_1.setitem(1, icol_diskarea, std::u16string_view(root.toStdU16String()));
        w->findChild<QPushButton*>("cb_scandisk")->click();
        fx.answers.answers = {2};  // the check's closing question: No
        w->findChild<QPushButton*>("cb_preprogress")->click();
        QTRY_COMPARE(w->dw_2()->model()->rowCount(), 3);
        // The progress window came and went: the window takes the keys again.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    // The model row whose repeat mark is m (the first such row).
    [[nodiscard]] int row_marked(int m) const {
        for (int r = 0; r < w->dw_2()->model()->rowCount(); ++r)
            if (w->state().dw_2.getitemint(r + 1, icol_dupsweeper).value_or(0) == m) return r;
        return -1;
    }
};

}  // namespace

class everyday_use_test : public QObject {
    Q_OBJECT

  private slots:
    void path_columns_take_the_spare_width_data();
    void path_columns_take_the_spare_width();
    void cells_show_their_whole_text();
    void tab_follows_the_layout_and_leaves_the_lists();
    void keys_on_the_rows();
    void delete_key_asks_as_the_row_button_does();
    void groups_shaded_by_their_number_data();
    void groups_shaded_by_their_number();
    void extension_typed_into_a_row();
    void dialogs_open_over_the_window();
};

void everyday_use_test::path_columns_take_the_spare_width_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("path_grows");
    QTest::addColumn<bool>("name_grows");
    // The offscreen screen is 800 pixels wide; the window may be wider all the same.
    QTest::newRow("design size 880") << 880 << false << false;
    QTest::newRow("1366") << 1366 << true << false;
    QTest::newRow("1920") << 1920 << true << true;
}

// Beyond the designed widths, the file list's spare width goes to 路径 (and on a
// wide list to 文件名 too): the columns fill the list; no column is narrower
// than designed; a column the user widened keeps its width.
void everyday_use_test::path_columns_take_the_spare_width() {
    QFETCH(int, width);
    QFETCH(bool, path_grows);
    QFETCH(bool, name_grows);
    window_fixture fx;
    auto& w = fx.open();
    // A list that was replaced (emptied, sorted, filtered) before the resize.
    add_file_row(w.state().dw_2, 1, u"a", 0, u"/a.txt", u".txt", 1, 0, 0);
    w.findChild<QPushButton*>("cb_showall")->click();
    w.resize(width, 700);
    ui::dw_2_view* v = w.dw_2();
    QHeaderView* h = v->horizontalHeader();
    const int path = ui::dw_2_model::col_paths, name = ui::dw_2_model::col_oldname;
    QTRY_COMPARE(v->width(), width);
    int designed = 0, shown = 0;
    for (int c = 0; c < ui::dw_2_model::col_count; ++c) {
        QVERIFY2(h->sectionSize(c) >= v->designed_width(c), qPrintable(QString::number(c)));
        designed += v->designed_width(c);
        shown += h->sectionSize(c);
    }
    QCOMPARE(shown, std::max(designed, v->viewport()->width()));
    QCOMPARE(h->sectionSize(path) > v->designed_width(path), path_grows);
    QCOMPARE(h->sectionSize(name) > v->designed_width(name), name_grows);
    if (path_grows)
        QVERIFY(h->sectionSize(path) - v->designed_width(path) >=
                h->sectionSize(name) - v->designed_width(name));

    // A column widened by hand keeps its width when the window changes size.
    const int note = ui::dw_2_model::col_note;
    const int y = h->height() / 2;
    const int edge = h->sectionViewportPosition(note) + h->sectionSize(note) - 1;
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(h->viewport(), QPoint(edge + 80, y));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(edge + 80, y));
    const int widened = h->sectionSize(note);
    QVERIFY(widened > v->designed_width(note));
    w.resize(width + 100, 700);
    QTRY_COMPARE(v->width(), width + 100);
    QCOMPARE(h->sectionSize(note), widened);
    QVERIFY(h->sectionSize(path) >= v->designed_width(path));
}

void everyday_use_test::cells_show_their_whole_text() {
    window_fixture fx;
    auto& w = fx.open();
    const std::u16string path =
        u"/数据/很长的文件夹名称/第二层/第三层/第四层/第五层/第六层/一个很长的文件名.txt";
    add_file_row(w.state().dw_2, 1, u"一个很长的文件名", 0.5, path.c_str(), u".txt", 524288, 1, 1);
    (void)w.state().dw_2.setitem(1, icol_note,
                                 u"删除失败 (文件现名: /数据/.dupsweeper-0123456789abcdef)");
    QAbstractItemModel* m = w.dw_2()->model();
    QTRY_COMPARE(m->rowCount(), 1);
    const struct {
        int column;
        std::u16string_view text;
    } cells[] = {
        {ui::dw_2_model::col_paths, path},
        {ui::dw_2_model::col_oldname, u"一个很长的文件名"},
        {ui::dw_2_model::col_note, u"删除失败 (文件现名: /数据/.dupsweeper-0123456789abcdef)"}};
    for (const auto& c : cells)
        QCOMPARE(m->index(0, c.column).data(Qt::ToolTipRole).toString(), qs(c.text));
    // A cell without text has no tip.
    (void)w.state().dw_2.setitem(1, icol_note, u"");
    QVERIFY(!m->index(0, ui::dw_2_model::col_note).data(Qt::ToolTipRole).isValid());
}

// Tab goes through every control once, in the order of the layout (from the top
// left, line by line), and Shift+Tab back; neither stays inside a list, whatever
// rows it has, nor inside a cell being edited.
void everyday_use_test::tab_follows_the_layout_and_leaves_the_lists() {
    window_fixture fx;
    auto& w = fx.open();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    for (int i = 0; i < 3; ++i) w.findChild<QPushButton*>("cb_add")->click();
    for (int i = 1; i <= 3; ++i) add_file_row(w.state().dw_2, i, u"f", 0, u"/f", u".txt", 1, 0, 0);
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 3);
    w.dw_1()->setCurrentIndex(w.dw_1()->model()->index(0, ui::dw_1_model::col_diskarea));
    w.dw_2()->setCurrentIndex(w.dw_2()->model()->index(0, ui::dw_2_model::col_oldname));

    const int n = static_cast<int>(std::size(tab_stops));
    for (const bool forward : {true, false}) {
        w.findChild<QWidget*>("cb_add")->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused_control(w), w.findChild<QWidget*>("cb_add"));
        std::vector<QWidget*> seen{focused_control(w)};
        for (int i = 0; i < n; ++i) {
            press(forward ? Qt::Key_Tab : Qt::Key_Backtab);
            seen.push_back(focused_control(w));
            QVERIFY2(seen.back() != nullptr, "the focus left the window's controls");
        }
        QCOMPARE(seen.back(), seen.front());  // round once
        if (!forward) std::reverse(seen.begin(), seen.end());
        for (int i = 0; i < n; ++i) {
            QCOMPARE(seen[static_cast<std::size_t>(i)]->objectName(),
                     QString::fromLatin1(tab_stops[i]));
            if (i > 0)
                QVERIFY2(reads_after(seen[static_cast<std::size_t>(i - 1)],
                                     seen[static_cast<std::size_t>(i)]),
                         tab_stops[i]);
        }
    }

    // From a path being typed, Tab takes the text into its row and goes on.
    auto* v = w.dw_1();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 1, ui::dw_1_model::col_diskarea));
    QLineEdit* editor = nullptr;
    QTRY_VERIFY((editor = open_editor<QLineEdit>(v, "diskarea_editor")) != nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("E:"));
    press(Qt::Key_Tab);
    QTRY_COMPARE(focused_control(w), w.findChild<QWidget*>("ddlb_1"));
    QCOMPARE(qs(w.state().dw_1.itemview(2, icol_diskarea)), QStringLiteral("E:"));
    QTRY_VERIFY(open_editor<QLineEdit>(v, "diskarea_editor") == nullptr);
    // And from the extension cell, back with Shift+Tab.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, 1, ui::dw_1_model::col_fileext));
    QTRY_VERIFY(open_editor<QComboBox>(v, "fileext_editor") != nullptr);
    press(Qt::Key_Backtab);
    QTRY_COMPARE(focused_control(w), w.findChild<QWidget*>("cb_repeat_folders"));
    QTRY_VERIFY(open_editor<QComboBox>(v, "fileext_editor") == nullptr);
}

// In the lists the arrow keys move over the rows without editing anything; Enter
// on a scan-folder row opens its folder picker as its "..." does.
void everyday_use_test::keys_on_the_rows() {
    window_fixture fx;
    auto& w = fx.open();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* v = w.dw_1();
    for (int i = 0; i < 2; ++i) w.findChild<QPushButton*>("cb_add")->click();
    (void)w.state().dw_1.setitem(1, icol_diskarea, u"/first");
    v->setFocus(Qt::TabFocusReason);
    v->setCurrentIndex(v->model()->index(0, ui::dw_1_model::col_diskarea));
    press(Qt::Key_Down);
    QCOMPARE(v->currentIndex().row(), 1);
    press(Qt::Key_Up);
    QCOMPARE(v->currentIndex().row(), 0);
    QVERIFY(open_editor<QLineEdit>(v, "diskarea_editor") == nullptr);
    // A stray key does not replace the path.
    press(Qt::Key_X);
    QVERIFY(open_editor<QLineEdit>(v, "diskarea_editor") == nullptr);
    QCOMPARE(qs(w.state().dw_1.itemview(1, icol_diskarea)), QStringLiteral("/first"));

    const QString chosen = fx.work_dir() + QStringLiteral("/照片");
    fx.answers.folder_answers = {chosen.toStdU16String(), std::nullopt};
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    QCOMPARE(fx.answers.folder_prompts.size(), std::size_t(1));
    QCOMPARE(qs(fx.answers.folder_prompts[0]), QStringLiteral("请选择磁盘或文件夹"));
    QCOMPARE(qs(w.state().dw_1.itemview(2, icol_diskarea)), chosen);
    QCOMPARE(qs(w.state().dw_1.itemview(1, icol_diskarea)), QStringLiteral("/first"));
    // Cancelled from the keypad's Enter: the row stays as it was.
    press(Qt::Key_Up);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(fx.answers.folder_starts.size(), std::size_t(2));
    QCOMPARE(qs(fx.answers.folder_starts[1]), chosen);
    QCOMPARE(qs(w.state().dw_1.itemview(1, icol_diskarea)), QStringLiteral("/first"));

    // In the file list the arrows move the current row.
    for (int i = 1; i <= 3; ++i) add_file_row(w.state().dw_2, i, u"f", 0, u"/f", u".txt", 1, 0, 0);
    QTRY_COMPARE(w.dw_2()->model()->rowCount(), 3);
    w.dw_2()->setFocus(Qt::TabFocusReason);
    w.dw_2()->setCurrentIndex(w.dw_2()->model()->index(0, ui::dw_2_model::col_oldname));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    QCOMPARE(w.dw_2()->currentIndex().row(), 2);
    QCOMPARE(w.state().dw_2.getrow(), 3L);
}

// The Delete key on a row does what the row's "删除" does: the same warning (No
// keeps the file), then the deletion; on a row that is no marked copy, the same
// refusal and nothing deleted.
void everyday_use_test::delete_key_asks_as_the_row_button_does() {
    checked_window cw;
    cw.open();
    if (QTest::currentTestFailed()) return;
    ui::w_main& w = *cw.w;
    auto* v = w.dw_2();
    auto& answers = cw.fx.answers;
    const int copy = cw.row_marked(1);
    QVERIFY(copy >= 0);
    const QString copy_path = qs(w.state().dw_2.itemview(copy + 1, icol_filepath));

    // The row's button, answered No.
    answers.messages.clear();
    answers.answers = {2};
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      cell_centre(v, copy, ui::dw_2_model::col_button));
    QCOMPARE(answers.messages.size(), std::size_t(1));
    const auto by_button = answers.messages[0];
    QCOMPARE(qs(by_button.title), QStringLiteral("警告"));
    QVERIFY(QFile::exists(copy_path));

    // The Delete key, answered No: the same question, the file stays.
    v->setFocus(Qt::TabFocusReason);
    v->setCurrentIndex(v->model()->index(copy, ui::dw_2_model::col_oldname));
    answers.messages.clear();
    answers.answers = {2};
    press(Qt::Key_Delete);
    QCOMPARE(answers.messages.size(), std::size_t(1));
    QCOMPARE(answers.messages[0].title, by_button.title);
    QCOMPARE(answers.messages[0].text, by_button.text);
    QVERIFY(answers.messages[0].def == mb_default::no);
    QVERIFY(QFile::exists(copy_path));
    QCOMPARE(w.state().dw_2.rowcount(), 3L);
    // The path field shows the row, as a click on it does.
    QCOMPARE(w.findChild<QLineEdit*>("sle_filefullpath")->text(), copy_path);

    // On a row that is no marked copy: the refusal, nothing asked, nothing deleted.
    const int kept = cw.row_marked(0);
    const QString kept_path = qs(w.state().dw_2.itemview(kept + 1, icol_filepath));
    v->setCurrentIndex(v->model()->index(kept, ui::dw_2_model::col_oldname));
    answers.messages.clear();
    press(Qt::Key_Delete);
    QCOMPARE(answers.messages.size(), std::size_t(1));
    QCOMPARE(qs(answers.messages[0].title), QStringLiteral("提示"));
    QVERIFY(answers.messages[0].buttons == mb_buttons::ok);
    QVERIFY(QFile::exists(kept_path));

    // Answered Yes: the copy goes, with its row; its twin stays.
    const int again = cw.row_marked(1);
    v->setCurrentIndex(v->model()->index(again, ui::dw_2_model::col_oldname));
    answers.answers = {1};
    press(Qt::Key_Delete);
    QVERIFY(!QFile::exists(copy_path));
    QVERIFY(QFile::exists(kept_path));
    QTRY_COMPARE(v->model()->rowCount(), 2);
}

void everyday_use_test::groups_shaded_by_their_number_data() {
    QTest::addColumn<QString>("style");
    for (const QString& s : {QStringLiteral("Fusion"), QStringLiteral("Windows")})
        QTest::newRow(qPrintable(s)) << s;
}

// "显示重复文件": the rows of one group share their shade and the next group has
// the other, however many rows each group has; "显示所有": every other row.
void everyday_use_test::groups_shaded_by_their_number() {
    QFETCH(QString, style);
    std::unique_ptr<QStyle> st(QStyleFactory::create(style));
    QVERIFY2(st != nullptr, qPrintable(style));
    window_fixture fx;
    auto& w = fx.open();
    w.resize(1400, 700);  // every column on show
    ui::dw_2_view* v = w.dw_2();
    v->setStyle(st.get());
    grid& g = w.state().dw_2;
    // group sizes 2, 3, 1 (+ a single file), 2
    const int groups[] = {1, 1, 2, 2, 2, 3, 0, 4, 4};
    for (int i = 0; i < static_cast<int>(std::size(groups)); ++i) {
        const std::u16string path = u"/d/f" + to_u16(i);
        add_file_row(g, i + 1, u"f", 0, path.c_str(), u".txt", 10 + groups[i],
                     i > 0 && groups[i] == groups[i - 1] ? 1 : 0, groups[i]);
    }
    w.findChild<QPushButton*>("cb_repeat")->click();
    QTRY_COMPARE(v->model()->rowCount(), 8);
    v->clearSelection();
    v->setCurrentIndex({});
    const QImage shot = v->viewport()->grab().toImage();
    const int note = ui::dw_2_model::col_note;
    std::vector<QColor> by_row;
    for (int r = 0; r < 8; ++r) by_row.push_back(painted(v, shot, r, note));
    // rows 0-1 group 1, 2-4 group 2, 5 group 3, 6-7 group 4
    const int group_of_row[] = {1, 1, 2, 2, 2, 3, 4, 4};
    for (int r = 1; r < 8; ++r) {
        const bool same_group = group_of_row[r] == group_of_row[r - 1];
        QVERIFY2((by_row[r] == by_row[r - 1]) == same_group,
                 qPrintable(QStringLiteral("rows %1 and %2: %3 %4")
                                .arg(r - 1)
                                .arg(r)
                                .arg(by_row[r - 1].name(), by_row[r].name())));
    }
    QCOMPARE(by_row[0], by_row[5]);  // groups 1 and 3
    QCOMPARE(by_row[2], by_row[6]);  // groups 2 and 4
    // The shade reaches every cell of a row, its "删除" included.
    for (int c : {ui::dw_2_model::col_paths, ui::dw_2_model::col_createdate})
        QCOMPARE(painted(v, shot, 2, c), by_row[2]);
    const QRect button = v->visualRect(v->model()->index(2, ui::dw_2_model::col_button));
    QCOMPARE(shot.pixelColor(button.topLeft()), by_row[2]);

    // Every file: every other row, whatever the groups.
    w.findChild<QPushButton*>("cb_showall")->click();
    QTRY_COMPARE(v->model()->rowCount(), 9);
    const QImage all = v->viewport()->grab().toImage();
    for (int r = 1; r < 9; ++r) QVERIFY(painted(v, all, r, note) != painted(v, all, r - 1, note));
    v->setStyle(nullptr);
}

// The extension cell takes a typed extension as --ext does (".pdf", "pdf",
// "*.PDF" all give ".pdf"); what is no extension leaves the cell as it was and
// says why; the drop-down keeps its 21 entries; the scan takes the typed filter,
// and the scan-folder file keeps it.
void everyday_use_test::extension_typed_into_a_row() {
    window_fixture fx;
    QTemporaryDir data;
    for (const char* f : {"a.pdf", "b.PDF", "c.txt", "d.pdfx", "e"})
        write_file(data.path(), QString::fromLatin1(f), "x");
    {
        auto& w = fx.open();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* v = w.dw_1();
        w.findChild<QPushButton*>("cb_add")->click();
        (void)w.state().dw_1.setitem(1, icol_diskarea,
                                     std::u16string_view(data.path().toStdU16String()));
        auto type_into_cell = [&](const QString& text, bool enter) {
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                              cell_centre(v, 0, ui::dw_1_model::col_fileext));
            QComboBox* combo = nullptr;
            QVERIFY((combo = open_editor<QComboBox>(v, "fileext_editor")) != nullptr ||
                    QTest::qWaitFor(
                        [&] {
                            return (combo = open_editor<QComboBox>(v, "fileext_editor")) != nullptr;
                        },
                        2000));
            QVERIFY(combo->isEditable());
            QCOMPARE(combo->count(), 21);
            QCOMPARE(combo->itemText(20), QStringLiteral(".sis"));
            combo->lineEdit()->selectAll();
            QTest::keyClicks(QApplication::focusWidget(), text);
            if (enter)
                press(Qt::Key_Return);
            else
                w.findChild<QPushButton*>("cb_showall")->setFocus(Qt::MouseFocusReason);
        };
        const struct {
            const char* typed;
            bool enter;
            const char* stored;
        } cases[] = {{"PDF", true, ".pdf"},
                     {"*.MKV", false, ".mkv"},
                     {".docx", true, ".docx"},
                     {"*", true, ".*"},
                     {"*.pdf", false, ".pdf"}};
        for (const auto& c : cases) {
            type_into_cell(QString::fromLatin1(c.typed), c.enter);
            QTRY_COMPARE(qs(w.state().dw_1.itemview(1, icol_2fileext)),
                         QString::fromLatin1(c.stored));
            QTRY_VERIFY(open_editor<QComboBox>(v, "fileext_editor") == nullptr);
        }
        // Not an extension: Enter keeps the edit open and says why; leaving the
        // cell keeps ".pdf" in the row and says why.
        for (const char* bad : {"a/b", "tar.gz", "pdf,txt"}) {
            for (const bool enter : {true, false}) {
                QToolTip::hideText();
                type_into_cell(QString::fromLatin1(bad), enter);
                QTRY_VERIFY(QToolTip::isVisible());
                QVERIFY2(QToolTip::text().contains(QStringLiteral("不是一个扩展名")),
                         qPrintable(QToolTip::text()));
                QCOMPARE(qs(w.state().dw_1.itemview(1, icol_2fileext)), QStringLiteral(".pdf"));
                QCOMPARE(open_editor<QComboBox>(v, "fileext_editor") != nullptr, enter);
                if (enter) press(Qt::Key_Escape);
                QTRY_VERIFY(open_editor<QComboBox>(v, "fileext_editor") == nullptr);
                QCOMPARE(qs(w.state().dw_1.itemview(1, icol_2fileext)), QStringLiteral(".pdf"));
            }
        }
        QToolTip::hideText();
        // The editor opens on a typed value as it stands.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                          cell_centre(v, 0, ui::dw_1_model::col_fileext));
        QComboBox* combo = nullptr;
        QTRY_VERIFY((combo = open_editor<QComboBox>(v, "fileext_editor")) != nullptr);
        QCOMPARE(combo->currentText(), QStringLiteral(".pdf"));
        QCOMPARE(combo->count(), 21);
        w.findChild<QPushButton*>("cb_showall")->setFocus(Qt::MouseFocusReason);

        w.findChild<QPushButton*>("cb_scandisk")->click();
        QStringList names;
        for (long r = 1; r <= w.state().dw_2.rowcount(); ++r)
            names << QFileInfo(
                         QDir::fromNativeSeparators(qs(w.state().dw_2.itemview(r, icol_filepath))))
                         .fileName();
        names.sort();
        QCOMPARE(names, QStringList({QStringLiteral("a.pdf"), QStringLiteral("b.PDF")}));
        QVERIFY(w.close());
    }
    QFile saved(fx.work_file(QStringLiteral("dupsweeper_scanpath.dll")));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    QVERIFY2(text.contains(QStringLiteral("\t.pdf\r\n")), qPrintable(text));
}

// Every dialog belongs to the main window and opens centred over it, also when the
// window changes its place or size while the dialog is up (a window that is
// maximised only after the start-up message came, as under Wine). The folder
// picker shows its prompt; Save As proposes "文件列表.xlsx", in the documents
// folder at first, then in the folder of the last export.
void everyday_use_test::dialogs_open_over_the_window() {
    window_fixture fx;
    auto& w = fx.open();
    auto& h = w.host();
    h.messagebox_hook = nullptr;
    h.pick_folder_hook = nullptr;
    h.save_as_hook = nullptr;
    w.showNormal();
    w.setGeometry(60, 50, 680, 520);
    QTRY_COMPARE(w.geometry(), QRect(60, 50, 680, 520));

    // A message box, and the window moving and shrinking under it.
    {
        bool parented = false, centred = false, followed = false;
        QString where;
        modal_answer<QMessageBox> answer(QStringLiteral("message box"), [&](QMessageBox& b) {
            parented = b.parentWidget() == &w;
            centred = QTest::qWaitFor([&] { return centred_over(b, w); }, 2000);
            w.setGeometry(120, 90, 560, 430);
            followed = QTest::qWaitFor([&] { return centred_over(b, w); }, 2000);
            where = geometry_text(b) + QStringLiteral(" over ") + geometry_text(w);
            b.button(QMessageBox::Ok)->click();
        });
        (void)h.messagebox(u"提示", u"检查完毕!不存在重复分组!", mb_icon::information,
                           mb_buttons::ok);
        QVERIFY2(answer.ok(), answer.failure());
        QVERIFY(parented);
        QVERIFY2(centred, qPrintable(where));
        QVERIFY2(followed, qPrintable(where));
    }
    w.setGeometry(60, 50, 680, 520);

    // The folder picker of a row's "...".
    w.findChild<QPushButton*>("cb_add")->click();
    {
        QString title, where;
        bool parented = false, centred = false, qt_own = false;
        modal_answer<QFileDialog> answer(QStringLiteral("folder picker"), [&](QFileDialog& d) {
            title = d.windowTitle();
            parented = d.parentWidget() == &w;
            qt_own = d.testOption(QFileDialog::DontUseNativeDialog);
            centred = QTest::qWaitFor([&] { return centred_over(d, w); }, 2000);
            where = geometry_text(d) + QStringLiteral(" over ") + geometry_text(w);
            d.reject();
        });
        auto* v = w.dw_1();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                          cell_centre(v, 0, ui::dw_1_model::col_b_path));
        QVERIFY2(answer.ok(), answer.failure());
        QCOMPARE(title, QStringLiteral("请选择磁盘或文件夹"));
        QVERIFY(parented);
        QVERIFY(qt_own);
        QVERIFY2(centred, qPrintable(where));
    }

    // Save As, twice: the proposed name, the documents folder, then the last folder.
    add_file_row(w.state().dw_2, 1, u"a", 0, u"/a.txt", u".txt", 1, 0, 0);
    const QString proposed = ui::export_file_stem() +
                             (xlsx_available() ? QStringLiteral(".xlsx") : QStringLiteral(".txt"));
    QTemporaryDir out;
    const QString target = out.filePath(QStringLiteral("导出"));
    QVERIFY(QDir().mkpath(target));
    QString first_name, first_folder, switched_name, second_name, second_folder, where;
    bool parented = false, centred = false;
    {
        modal_answer<QFileDialog> answer(QStringLiteral("Save As"), [&](QFileDialog& d) {
            parented = d.parentWidget() == &w;
            centred = QTest::qWaitFor([&] { return centred_over(d, w); }, 2000);
            where = geometry_text(d) + QStringLiteral(" over ") + geometry_text(w);
            auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            first_name = name->text();
            first_folder = d.directory().absolutePath();
            if (xlsx_available()) {
                // The proposal follows the type chosen.
                auto* types = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                QTest::keyClick(types, Qt::Key_Down);
                switched_name = name->text();
                QTest::keyClick(types, Qt::Key_Up);
            }
            d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QDir(target).filePath(QStringLiteral("清单")));
            static_cast<QDialog&>(d).accept();
        });
        // Then the rows and the file written, over the window too.
        QString done;
        bool done_centred = false;
        modal_answer<QMessageBox> told(QStringLiteral("the export's message"), [&](QMessageBox& m) {
            done = m.text();
            done_centred = QTest::qWaitFor([&] { return centred_over(m, w); }, 2000);
            m.accept();
        });
        w.findChild<QPushButton*>("cb_saveas")->click();
        QVERIFY2(answer.ok(), answer.failure());
        QVERIFY2(told.ok(), told.failure());
        QVERIFY2(done.startsWith(QStringLiteral("导出完毕!共 1 行\n")), qPrintable(done));
        QVERIFY(done_centred);
    }
    QVERIFY(parented);
    QVERIFY2(centred, qPrintable(where));
    QCOMPARE(first_name, proposed);
    if (xlsx_available()) QCOMPARE(switched_name, ui::export_file_stem() + QStringLiteral(".txt"));
    QCOMPARE(first_folder, QDir(ui::qt_host::first_save_folder()).absolutePath());
    QVERIFY(QDir(first_folder).exists());
    QVERIFY(QFileInfo::exists(QDir(target).filePath(QStringLiteral("清单")) +
                              proposed.mid(proposed.lastIndexOf(QLatin1Char('.')))));
    {
        modal_answer<QFileDialog> answer(QStringLiteral("Save As"), [&](QFileDialog& d) {
            second_name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            second_folder = d.directory().absolutePath();
            d.reject();
        });
        w.findChild<QPushButton*>("cb_saveas")->click();
        QVERIFY2(answer.ok(), answer.failure());
    }
    QCOMPARE(second_name, proposed);
    QCOMPARE(second_folder, QDir(target).absolutePath());
}

DS_GUI_TEST_MAIN(everyday_use_test)
#include "everyday_use_test.moc"
