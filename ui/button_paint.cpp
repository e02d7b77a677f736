/*
 * Draws buttons, check boxes, row backgrounds and text straight into a cell from the view's style
 * option. Plain and bold text share draw_cell_text, and only the bold path can ask it for a
 * second, shifted pass. That choice comes from bold_needs_help, which renders sample text in both
 * weights, compares their ink and keeps the answer for later paints. Its cache has no lock, so
 * these functions belong on one thread.
 */
#include "ui/button_paint.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace ds::ui {

namespace {

// An option without a widget falls back to the application's style, so painting also works outside
// a view.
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
    // Enabled is the one flag taken over from the cell; selection and focus do not reach the
    // button's look.
    if (option.state & QStyle::State_Enabled) b.state |= QStyle::State_Enabled;
    // Raised is cleared before Sunken is set, so the style never gets both at once.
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
    // The style decides the indicator's size, and the box is centred in the cell: 13 pixels wide
    // in a cell spanning 0 to 100, it covers 44 to 56.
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
    // Selection wins over the alternate colour. A plain row is not filled at all, so whatever lies
    // beneath it stays visible.
    if (option.state & QStyle::State_Selected)
        p->fillRect(option.rect, option.palette.brush(cg, QPalette::Highlight));
    else if (option.features & QStyleOptionViewItem::Alternate)
        p->fillRect(option.rect, option.palette.brush(cg, QPalette::AlternateBase));
}

namespace {

// Leaves its pen and font set on the painter, so later drawing must set its own. On a selected row
// the highlight's text colour overrides even a valid pen.
void draw_cell_text(QPainter* p, const QStyleOptionViewItem& option, const QFont& font,
                    const QString& text, Qt::Alignment align, const QColor& pen, qreal shift) {
    if (text.isEmpty()) return;
    const QPalette::ColorGroup cg =
        (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QRect r = option.rect.adjusted(3, 0, -3, 0);
    QColor c = pen;
    if (option.state & QStyle::State_Selected)
        c = option.palette.color(cg, QPalette::HighlightedText);
    else if (!c.isValid())
        c = option.palette.color(cg, QPalette::Text);
    p->setPen(c);
    p->setFont(font);
    // Measured for the painter's device, so that the width compared with the cell is the width
    // drawn.
    const QFontMetrics fm(font, p->device());
    const QString shown = fm.horizontalAdvance(text) > r.width()
                              ? fm.elidedText(text, Qt::ElideRight, r.width())
                              : text;
    const int flags = static_cast<int>(align | Qt::TextSingleLine);
    p->drawText(QRectF(r), flags, shown);
    if (shift > 0) p->drawText(QRectF(r).translated(shift, 0), flags, shown);
}

// Pixels with ink of a sample text drawn black on white at a device pixel ratio.
long ink_of(const QFont& font, double ratio) {
    const QString sample = QStringLiteral("海边日落 Abc");
    const QFontMetrics fm(font);
    const QSize size(fm.horizontalAdvance(sample) + 8, fm.height() + 4);
    // The image is sized in device pixels while drawing stays in logical ones: a 100 by 20 sample
    // at ratio 2 fills 200 by 40 pixels.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(4, 2), size), Qt::AlignLeft | Qt::AlignTop, sample);
    p.end();
    long ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

}  // namespace

void paint_cell_text(QPainter* p, const QStyleOptionViewItem& option, const QString& text,
                     Qt::Alignment align, const QColor& pen) {
    draw_cell_text(p, option, option.font, text, align, pen, 0);
}

bool bold_needs_help(const QFont& font, double ratio) {
    // The forced answer comes before the cache and is not stored, so going back to -1 brings the
    // measured results back.
    if (bold_help_forced >= 0) return bold_help_forced == 1;
    static QHash<QString, bool> measured;
    const QString key = font.key() + QLatin1Char('@') + QString::number(ratio);
    const auto it = measured.constFind(key);
    if (it != measured.constEnd()) return *it;
    // Both weights are derived here, so the font may come in either one. If the regular has 1000
    // ink pixels, a bold of 1090 needs help (10900 < 11000) and one of 1200 does not.
    QFont regular(font), bold(font);
    regular.setBold(false);
    bold.setBold(true);
    // A real bold adds far more than a tenth of the ink.
    const bool help = ink_of(bold, ratio) * 10 < ink_of(regular, ratio) * 11;
    measured.insert(key, help);
    return help;
}

void paint_cell_text_bold(QPainter* p, const QStyleOptionViewItem& option, const QString& text,
                          Qt::Alignment align, const QColor& pen) {
    QFont bold(option.font);
    bold.setBold(true);
    const double ratio = p->device() != nullptr ? p->device()->devicePixelRatioF() : 1.0;
    // One device pixel in logical units: at ratio 2 the second pass moves by 0.5.
    const qreal shift = bold_needs_help(bold, ratio) ? 1.0 / ratio : 0.0;
    draw_cell_text(p, option, bold, text, align, pen, shift);
}

}  // namespace ds::ui
