// "显示重复文件夹": the duplicate folders of the last check, one row per folder
// with its file count and size, the kept folder of each group first; beside
// "显示重复文件", as its own button and dialog (dedup/folder_groups.h does the
// work).
#pragma once

#include <QDialog>

#include "dedup/folder_groups.h"

class QPushButton;
class QTableWidget;

namespace ds::ui {

class w_main;

// The dialog with the groups of folders, found when it is made.
class folder_view : public QDialog {
    Q_OBJECT
  public:
    folder_view(const std::vector<folder_group>& groups, QWidget* parent);
    [[nodiscard]] QTableWidget* table() const { return table_; }

  private:
    QTableWidget* table_ = nullptr;
};

// Puts the button "显示重复文件夹" on the window right of `beside`; a click shows
// the folder groups of the rows on show (by names and content), unless a
// command is running.
QPushButton* add_folder_view_button(w_main& w, QPushButton* beside);

}  // namespace ds::ui
