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

}  // namespace ds::ui
