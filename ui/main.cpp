// Entry point of the window program: the application object "dupsweeper" opens w_main.
#include <QApplication>

#include "app/dupsweeper.h"
#include "ui/translation.h"
#include "ui/w_main.h"

#ifndef DS_NO_MAIN
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(
        QString::fromUtf8(ds::dupsweeper::app_name_utf8.data(),
                          static_cast<qsizetype>(ds::dupsweeper::app_name_utf8.size())));
    (void)ds::ui::install_qt_translation();
    ds::ui::w_main w;
    w.open();
    return QApplication::exec();
}
#endif
