/*
 * Keeps the window's choices, geometry and column widths between runs in a per-user QSettings
 * store. Loading and saving each open their own store and share nothing but the key names, so a
 * key changed in one must change in the other. Loading checks the list positions, the widths and
 * the action word, since stored values may be missing or out of range; saving writes the values as
 * given.
 */
#include "ui/settings.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <iterator>
#include <memory>

#include "app/main_state.h"

namespace ds::ui {

namespace {

std::unique_ptr<QSettings> store() {
    // The default format: the registry on Windows, an INI file elsewhere (and
    // wherever a test points it).
    return std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                       QStringLiteral("dupsweeper"), QStringLiteral("dupsweeper"));
}

// A missing key or text that is no number leaves ok false and gives the fallback, as does a number
// outside 0 to count - 1: with count 4, a stored 3 is kept, 4 and -1 are not.
int entry(const QSettings& s, const char* key, int fallback, int count) {
    bool ok = false;
    const int v = s.value(QLatin1String(key)).toInt(&ok);
    return ok && v >= 0 && v < count ? v : fallback;
}

// Negative or unreadable widths become 0 rather than being dropped, so later entries keep their
// positions: 80, -5, 120 gives 80, 0, 120. A missing key gives an empty list.
QList<int> widths(const QSettings& s, const char* key) {
    QList<int> out;
    for (const QVariant& v : s.value(QLatin1String(key)).toList()) out << std::max(0, v.toInt());
    return out;
}

QVariantList as_list(const QList<int>& v) {
    QVariantList out;
    for (const int x : v) out << x;
    return out;
}

}  // namespace

window_settings load_window_settings() {
    const auto store_of_user = store();
    const QSettings& s = *store_of_user;
    window_settings w;
    // The fallback is the default w was just made with, read before it is overwritten.
    w.folder_rule = entry(s, "scan/folder_rule", w.folder_rule, int(std::size(ddlb_1_entries)));
    w.depth = entry(s, "scan/depth", w.depth, int(std::size(ddlb_2_entries)));
    w.ignore_extension = s.value(QStringLiteral("check/ignore_extension"), false).toBool();
    w.complete = s.value(QStringLiteral("check/complete"), true).toBool();
    const QByteArray word = s.value(QStringLiteral("action")).toString().toUtf8();
    w.action = action_of_word(std::string_view(word.constData(), std::size_t(word.size())))
                   .value_or(copy_action::remove);
    w.geometry = s.value(QStringLiteral("window/geometry")).toByteArray();
    w.file_list_widths = widths(s, "window/file_list_widths");
    w.folder_list_widths = widths(s, "window/folder_list_widths");
    return w;
}

void save_window_settings(const window_settings& w) {
    const auto store_of_user = store();
    QSettings& s = *store_of_user;
    s.setValue(QStringLiteral("scan/folder_rule"), w.folder_rule);
    s.setValue(QStringLiteral("scan/depth"), w.depth);
    s.setValue(QStringLiteral("check/ignore_extension"), w.ignore_extension);
    s.setValue(QStringLiteral("check/complete"), w.complete);
    // Stored as a word, so renumbering copy_action does not change what a saved setting means.
    const std::string_view word = word_of(w.action);
    s.setValue(QStringLiteral("action"), QString::fromUtf8(word.data(), qsizetype(word.size())));
    s.setValue(QStringLiteral("window/geometry"), w.geometry);
    s.setValue(QStringLiteral("window/file_list_widths"), as_list(w.file_list_widths));
    s.setValue(QStringLiteral("window/folder_list_widths"), as_list(w.folder_list_widths));
    s.sync();
}

}  // namespace ds::ui
