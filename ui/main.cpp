// Entry point of the window program: the application object "dupsweeper" opens w_main.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/dupsweeper.h"
#include "dupsweeper_version.h"
#include "ui/translation.h"
#include "ui/w_main.h"

#ifndef DS_NO_MAIN
int main(int argc, char** argv) {
    // Answered before the window system is reached, so it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("dupsweeper %s\n", ds::version);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(
        QString::fromUtf8(ds::dupsweeper::app_name_utf8.data(),
                          static_cast<qsizetype>(ds::dupsweeper::app_name_utf8.size())));
    (void)ds::ui::install_qt_translation();
    ds::ui::w_main w;
    w.open();
    // For the package check: ends every event loop (the start-up message's too)
    // after so many milliseconds, so the installed window can be started where
    // nobody is there to close it.
    if (const char* ms = std::getenv("DUPSWEEPER_QUIT_AFTER_MS"))
        QTimer::singleShot(std::atoi(ms), qApp, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}
#endif
