// What the window keeps per user between runs, with QSettings: ~/.config/
// dupsweeper/dupsweeper.conf (the registry on Windows). The scan folders stay in
// their own file in the working folder.
#pragma once

#include <QByteArray>
#include <QList>

#include "app/copy_action.h"

namespace ds::ui {

struct window_settings {
    int folder_rule = 0;  // entry of ddlb_1
    int depth = 3;        // entry of ddlb_2: "4.五层"
    bool ignore_extension = false;
    bool complete = true;
    copy_action action = copy_action::remove;
    QByteArray geometry;  // QWidget::saveGeometry, empty for none
    // Column widths in layout units by model column; 0 keeps the fitted width.
    QList<int> file_list_widths, folder_list_widths;
};

// The settings of the last run, or the defaults (a value out of range is the
// default too).
[[nodiscard]] window_settings load_window_settings();
void save_window_settings(const window_settings& s);

}  // namespace ds::ui
