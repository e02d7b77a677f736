// Painting of the buttons and check boxes that the lists draw in their cells
// (one delegate paints them all; no widget per row).
#pragma once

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

}  // namespace ds::ui
