// Entry point of the window program.
#include <QApplication>
#include <QMainWindow>

#ifndef DS_NO_MAIN
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("dupsweeper");
    QMainWindow w;
    w.setWindowTitle("dupsweeper");
    w.show();
    return QApplication::exec();
}
#endif
