// Painting of the buttons and check boxes that the lists draw in their cells
// (one delegate paints them all; no widget per row).
#pragma once

#include <QFont>
#include <QStyleOptionViewItem>

class QPainter;
class QWidget;

namespace ds::ui {

void paint_cell_button(QPainter* p, const QStyleOptionViewItem& option, const QString& text,
                       bool sunken = false);
void paint_cell_check(QPainter* p, const QStyleOptionViewItem& option, bool checked);
// The row's background (alternate and selected rows included), without the style's item
// machinery: a list of a million rows repaints a page many times during a scan.
void paint_cell_background(QPainter* p, const QStyleOptionViewItem& option);
// One line of text, elided at the right; pen = invalid colour for the palette's text.
void paint_cell_text(QPainter* p, const QStyleOptionViewItem& option, const QString& text,
                     Qt::Alignment align, const QColor& pen);
// The same in bold. Where the font's bold draws no heavier than its regular at
// the painter's scale (a face with no bold of its own, whose bold some font
// engines make only at some sizes), the text is drawn twice, a device pixel
// apart, so that it reads bold at every scale.
void paint_cell_text_bold(QPainter* p, const QStyleOptionViewItem& option, const QString& text,
                          Qt::Alignment align, const QColor& pen);
// Whether the bold of `font` needs that help at device pixel ratio `ratio`:
// measured once per font and ratio on sample text.
[[nodiscard]] bool bold_needs_help(const QFont& font, double ratio);
// Tests: the help always (1), never (0), or as measured (-1, the default).
inline int bold_help_forced = -1;

}  // namespace ds::ui
