// The duplicate folders in a dialog of their own.
#include "ui/folder_view.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/globals.h"
#include "grid/format.h"
#include "ui/fonts.h"
#include "ui/w_main.h"

namespace ds::ui {

// Fills the table once, one row per folder, with groups numbered from 1; later changes to the
// groups do not reach an open dialog.
folder_view::folder_view(const std::vector<folder_group>& groups, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("w_folders"));
    setWindowTitle(QStringLiteral("重复文件夹"));
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("dw_folders"));
    table_->setColumnCount(4);
    table_->setHorizontalHeaderLabels({QStringLiteral("分组"), QStringLiteral("文件夹"),
                                       QStringLiteral("文件数"), QStringLiteral("大小")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    int row = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const folder_copy& f : groups[g].folders) {
            table_->insertRow(row);
            const QString cells[] = {QString::number(g + 1), QString::fromStdU16String(f.path),
                                     QString::number(f.files),
                                     QString::fromStdU16String(format_size(f.bytes))};
            for (int c = 0; c < 4; ++c) table_->setItem(row, c, new QTableWidgetItem(cells[c]));
            // The kept folder of the group in bold, as the kept file in the list.
            if (&f == &groups[g].folders.front()) {
                // Relies on each group listing its kept folder first. The test compares addresses,
                // so f must stay a reference.
                QFont bold = table_->font();
                bold.setBold(true);
                for (int c = 0; c < 4; ++c) table_->item(row, c)->setFont(bold);
            }
            ++row;
        }
    }
    // Has to follow the filling and the bold font, since it measures the cells.
    table_->resizeColumnsToContents();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    resize(800, 400);
}

// The window owns the button, which sits to the right of the given one.
QPushButton* add_folder_view_button(w_main& w, QPushButton* beside) {
    auto* b = new QPushButton(QStringLiteral("显示重复文件夹"), &w);
    b->setObjectName(QStringLiteral("cb_repeat_folders"));
    b->setFont(beside->font());
    // Reached by the mouse; the window's Tab order stays as it is.
    b->setFocusPolicy(Qt::ClickFocus);
    const int gap = w.layout_units().x(31);
    // QRect::right() is the last pixel inside, hence the + 1: a button at x = 10 and 100 wide has
    // right() 109, so the gap starts at 110. The size hint depends on the font set above.
    b->setGeometry(beside->geometry().right() + 1 + gap, beside->y(),
                   std::max(beside->sizeHint().width(), b->sizeHint().width()), beside->height());
    QObject::connect(b, &QPushButton::clicked, &w, [&w] {
        // A click during other work is dropped, not kept for later.
        if (w.busy()) return;
        std::vector<std::u16string> folders;
        const grid& dw_1 = w.state().dw_1;
        // Grid rows count from 1, and a null cell goes in as an empty string.
        for (long i = 1; i <= dw_1.rowcount(); ++i)
            folders.push_back(dw_1.getitemstring(i, icol_diskarea).value_or(u""));
        folder_view view(find_folder_groups(w.state().dw_2, folders, folder_rule::names), &w);
        // Blocks here until the dialog closes, so the local view outlives its use.
        view.exec();
    });
    return b;
}

}  // namespace ds::ui
