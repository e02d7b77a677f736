/*
 * Draws the parts of a list cell straight onto the caller's painter: a push button, a check box,
 * the background and one line of text. The functions keep nothing between calls; rectangle, font,
 * palette and state come from the option passed in. A delegate has to paint the background first,
 * since for a selected or alternate row it fills the whole cell.
 */
#include "ui/button_paint.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace ds::ui {

namespace {

QStyle* style_of(const QStyleOptionViewItem& option) {
    return option.widget != nullptr ? option.widget->style() : QApplication::style();
}

}  // namespace

void paint_cell_button(QPainter* p, const QStyleOptionViewItem& option, const QString& text,
                       bool sunken) {
    QStyleOptionButton b;
    b.rect = option.rect.adjusted(1, 1, -1, -1);
    b.text = text;
    b.fontMetrics = option.fontMetrics;
    b.palette = option.palette;
    b.state = QStyle::State_Raised;
    if (option.state & QStyle::State_Enabled) b.state |= QStyle::State_Enabled;
    // Raised and sunken exclude each other, so one bit is taken off as the other is put on; the
    // enabled bit stays.
    if (sunken) b.state = (b.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
    p->save();
    p->setFont(option.font);
    style_of(option)->drawControl(QStyle::CE_PushButton, &b, p, option.widget);
    p->restore();
}

void paint_cell_check(QPainter* p, const QStyleOptionViewItem& option, bool checked) {
    QStyle* st = style_of(option);
    QStyleOptionButton c;
    c.state = checked ? QStyle::State_On : QStyle::State_Off;
    if (option.state & QStyle::State_Enabled) c.state |= QStyle::State_Enabled;
    const int w = st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, option.widget);
    const int h = st->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, option.widget);
    c.rect = QRect(0, 0, w, h);
    c.rect.moveCenter(option.rect.center());
    c.palette = option.palette;
    st->drawPrimitive(QStyle::PE_IndicatorCheckBox, &c, p, option.widget);
}

void paint_cell_background(QPainter* p, const QStyleOptionViewItem& option) {
    const QPalette::ColorGroup cg =
        (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    // Selection wins over the alternate shade. A cell that is neither is left unfilled, so
    // whatever lies beneath shows through.
    if (option.state & QStyle::State_Selected)
        p->fillRect(option.rect, option.palette.brush(cg, QPalette::Highlight));
    else if (option.features & QStyleOptionViewItem::Alternate)
        p->fillRect(option.rect, option.palette.brush(cg, QPalette::AlternateBase));
}

void paint_cell_text(QPainter* p, const QStyleOptionViewItem& option, const QString& text,
                     Qt::Alignment align, const QColor& pen) {
    if (text.isEmpty()) return;
    const QPalette::ColorGroup cg =
        (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    // Three pixels stay free at either side, so the text has the cell's width less 6;
    // dw_2_delegate::paint reckons with the same 6 when it shortens numbers.
    const QRect r = option.rect.adjusted(3, 0, -3, 0);
    QColor c = pen;
    // The selection's text colour replaces even a valid pen, so coloured text stays readable on
    // the highlight.
    if (option.state & QStyle::State_Selected)
        c = option.palette.color(cg, QPalette::HighlightedText);
    else if (!c.isValid())
        c = option.palette.color(cg, QPalette::Text);
    p->setPen(c);
    p->setFont(option.font);
    const QString shown = option.fontMetrics.horizontalAdvance(text) > r.width()
                              ? option.fontMetrics.elidedText(text, Qt::ElideRight, r.width())
                              : text;
    p->drawText(r, static_cast<int>(align | Qt::TextSingleLine), shown);
}

}  // namespace ds::ui
