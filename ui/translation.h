// Qt's own texts in Chinese: the buttons of message boxes, the folder picker
// and the Save As dialog read like the rest of the window.
#pragma once

class QTranslator;

namespace ds::ui {

// Loads Qt's Simplified Chinese translation (qtbase_zh_CN) from Qt's translation
// folder, the program's resources or "translations" beside the program, and
// installs it in the application. Returns the installed translator (owned by the
// application), or null when no translation file is found; the window then shows
// Qt's English.
QTranslator* install_qt_translation();

}  // namespace ds::ui
