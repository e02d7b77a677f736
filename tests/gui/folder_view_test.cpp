// "显示重复文件夹": the button beside "显示重复文件" shows the duplicate folders of
// the list, one row per folder with its file count and size, the kept folder
// of each group first.
#include "ui/folder_view.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include "grid/format.h"
#include "gui_support.h"

using namespace ds;
using namespace ds::gui_test;

class folder_view_test : public QObject {
    Q_OBJECT
  private slots:
    void the_button_shows_the_folder_groups();
};

void folder_view_test::the_button_shows_the_folder_groups() {
    window_fixture fx;
    auto& w = fx.open();
    auto* button = w.findChild<QPushButton*>("cb_repeat_folders");
    QVERIFY(button != nullptr);
    QCOMPARE(button->text(), QStringLiteral("显示重复文件夹"));
    auto* repeat = w.findChild<QPushButton*>("cb_showall");
    QCOMPARE(button->y(), repeat->y());
    QVERIFY(button->x() > repeat->geometry().right());

    // photos and backup/photos with the same two files; a third folder with one of them.
    const long row = w.state().dw_1.insertrow(0);
    (void)w.state().dw_1.setitem(row, icol_diskarea, std::u16string_view(u"/s"));
    grid& g = w.state().dw_2;
    add_file_row(g, 1, u"a", 0, u"/s/photos/a.jpg", u".jpg", 100, 0, 1);
    add_file_row(g, 2, u"b", 0, u"/s/photos/b.jpg", u".jpg", 2000, 0, 2);
    add_file_row(g, 3, u"a", 0, u"/s/backup/photos/a.jpg", u".jpg", 100, 1, 1);
    add_file_row(g, 4, u"b", 0, u"/s/backup/photos/b.jpg", u".jpg", 2000, 1, 2);
    add_file_row(g, 5, u"a", 0, u"/s/other/a.jpg", u".jpg", 100, 1, 1);

    QStringList rows;
    QTimer::singleShot(0, &w, [&] {
        auto* view = w.findChild<ui::folder_view*>("w_folders");
        if (view != nullptr) {
            QTableWidget* t = view->table();
            for (int r = 0; r < t->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < t->columnCount(); ++c) cells << t->item(r, c)->text();
                rows << cells.join(QLatin1Char('|'));
            }
            view->accept();
        }
    });
    button->click();
    const QString size = QString::fromStdU16String(format_size(2100));
    QCOMPARE(rows, (QStringList{QStringLiteral("1|/s/photos|2|") + size,
                                QStringLiteral("1|/s/backup/photos|2|") + size}));
}

DS_GUI_TEST_MAIN(folder_view_test)
#include "folder_view_test.moc"
