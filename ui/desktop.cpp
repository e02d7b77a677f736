/*
 * Passes files, folders and paths on to the desktop through Qt, with a test hook that is asked
 * before anything is opened.
 */
#include "ui/desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include "fs/path_rules.h"

namespace ds::ui {

bool open_on_desktop(desktop_act act, const QString& path) {
    if (desktop_hook) return desktop_hook(act, path);
    if (act == desktop_act::open_file) return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    // On this branch true means that Explorer was started, not that it found the file.
    if constexpr (drive_paths) {
        // Explorer opens the folder with the file selected in it.
        return QProcess::startDetached(
            QStringLiteral("explorer.exe"),
            {QStringLiteral("/select,"), QDir::toNativeSeparators(path)});
    }
    // absolutePath drops the file name, so the folder itself is opened.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void copy_paths(const QStringList& paths) {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(paths.join(QLatin1Char('\n')));
}

}  // namespace ds::ui
