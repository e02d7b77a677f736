// Fonts of the window: Tahoma where installed, otherwise the system sans, always
// followed by a CJK family so the Chinese texts render.
#pragma once

#include <QFont>
#include <QStringList>

namespace ds::ui {

// The list font of both lists and the controls, at the given point size.
QFont ui_font(double points);
// A font that asks for one of the named families first (e.g. "宋体"), then a CJK font.
QFont cjk_font(const QStringList& wanted, double points);
// Families installed for CJK text, best first (may be empty on a bare system).
QStringList cjk_families();

}  // namespace ds::ui
