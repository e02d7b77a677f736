/*
 * Builds fonts as ordered family lists, so that Qt takes a character the first family lacks from a
 * later one. Both builders end with the same installed CJK families.
 */
#include "ui/fonts.h"

#include <QFontDatabase>

namespace ds::ui {

namespace {

bool installed(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace

QStringList cjk_families() {
    // Filled on the first call and then reused, so a font installed while the program runs is not
    // picked up.
    static const QStringList found = [] {
        QStringList out;
        for (const char* f :
             {"Microsoft YaHei", "SimSun", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
              "Noto Sans CJK SC", "Noto Serif CJK SC", "Source Han Sans SC", "AR PL UMing CN"}) {
            if (installed(QString::fromUtf8(f))) out << QString::fromUtf8(f);
        }
        return out;
    }();
    return found;
}

QFont ui_font(double points) {
    static const QString base = [] {
        if (installed(QStringLiteral("Tahoma"))) return QStringLiteral("Tahoma");
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    QFont f;
    f.setFamilies(QStringList{base} + cjk_families());
    f.setPointSizeF(points);
    return f;
}

QFont cjk_font(const QStringList& wanted, double points) {
    QStringList families;
    for (const auto& w : wanted)
        if (installed(w)) families << w;
    families += cjk_families();
    // With neither a wanted nor a CJK family installed the list is empty, and the system's general
    // font fills it.
    if (families.isEmpty())
        families << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont f;
    f.setFamilies(families);
    f.setPointSizeF(points);
    return f;
}

}  // namespace ds::ui
