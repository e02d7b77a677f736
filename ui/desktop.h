// What the desktop does with a file of the list: open it with its program, show
// it in its folder (Explorer with the file selected on Windows, the file
// manager elsewhere), or put paths on the clipboard. Tests catch the first two.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace ds::ui {

enum class desktop_act { open_file, show_in_folder };

// Opens the file, or its folder; false when the desktop could not.
bool open_on_desktop(desktop_act act, const QString& path);
// The paths, one a line, on the clipboard.
void copy_paths(const QStringList& paths);

// Takes the place of the desktop when set (tests): gets what was asked, answers
// whether it was done.
inline std::function<bool(desktop_act, const QString&)> desktop_hook;

}  // namespace ds::ui
