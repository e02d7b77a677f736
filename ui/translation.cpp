#include "ui/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace ds::ui {

QTranslator* install_qt_translation() {
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return nullptr;
    // The interface is Chinese whatever the system's language, so is Qt's part of it.
    const QString folders[] = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QStringLiteral(":/translations"),  // built in where the system has none (Windows)
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
    };
    auto* t = new QTranslator(app);
    for (const QString& folder : folders) {
        if (t->load(QStringLiteral("qtbase_zh_CN"), folder) &&
            QCoreApplication::installTranslator(t))
            return t;
    }
    delete t;
    return nullptr;
}

}  // namespace ds::ui
