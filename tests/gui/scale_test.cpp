// The window at twice the scale (QT_SCALE_FACTOR=2, as on a HiDPI screen): the
// kept file's name is painted bold, heavier than its copy's same name, whether
// the font's own bold does it or the list's help for a face without one.
#include <QImage>
#include <QtTest>

#include "gui_support.h"
#include "ui/button_paint.h"
#include "ui/dw_2_view.h"

using namespace ds;
using namespace ds::gui_test;

namespace {

// Pixels of a cell, as painted, that are not its background.
long ink_in_cell(ui::dw_2_view* v, int row, int column) {
    v->viewport()->repaint();
    const QImage image = v->viewport()->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const QRect cell = v->visualRect(v->model()->index(row, column));
    // QRect's right and bottom are inclusive, so the scaled end is taken from one past the edge
    // and then stepped back. At ratio 2, logical columns 10 to 59 become device columns 20 to 119.
    const QRect px(
        QPoint(int(cell.left() * ratio), int(cell.top() * ratio)),
        QPoint(int((cell.right() + 1) * ratio) - 1, int((cell.bottom() + 1) * ratio) - 1));
    // Sampled just inside the top right corner, which must be free of text: a glyph there would
    // turn the count inside out.
    const QColor background = image.pixelColor(px.right() - 1, px.top() + 1);
    long ink = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison adds 0 or 1 per pixel. On white, a grey of 205 differs by 150 in
            // total and is left out, while 204 gives 153 and counts.
            ink += std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                       std::abs(c.blue() - background.blue()) >
                   150;
        }
    return ink;
}

}  // namespace

class scale_test : public QObject {
    Q_OBJECT
  private slots:
    void kept_names_are_bold_at_twice_the_scale();
};

void scale_test::kept_names_are_bold_at_twice_the_scale() {
    window_fixture fx;
    auto& w = fx.open();
    QCOMPARE(w.devicePixelRatio(), 2.0);
    grid& g = w.state().dw_2;
    // Both rows carry the same name and group and differ in the mark, 0 for kept and 1 for copy,
    // so extra ink comes from weight and not from other glyphs.
    add_file_row(g, 1, u"海边日落", 0, u"/a/海边日落.jpg", u".jpg", 9, 0, 1);
    add_file_row(g, 2, u"海边日落", 0, u"/b/海边日落.jpg", u".jpg", 9, 1, 1);
    auto* v = w.dw_2();
    QTRY_COMPARE(v->model()->rowCount(), 2);
    const struct {
        const char* what;
        int forced;
    } ways[] = {{"as measured", -1}, {"the font's bold alone", 0}, {"with the list's help", 1}};
    long measured = 0, helped = 0;
    for (const auto& way : ways) {
        ui::bold_help_forced = way.forced;
        const long kept = ink_in_cell(v, 0, ui::dw_2_model::col_oldname);
        const long copy = ink_in_cell(v, 1, ui::dw_2_model::col_oldname);
        // Without this a blank column would pass below, as 0 >= 0 holds.
        QVERIFY2(copy > 0, way.what);
        // At least a tenth more ink, in whole numbers: a copy of 200 needs 220. The font's bold
        // alone is exempt, since a face may have none.
        if (way.forced != 0)
            QVERIFY2(kept * 10 >= copy * 11, qPrintable(QStringLiteral("%1: kept %2, copy %3")
                                                            .arg(QLatin1String(way.what))
                                                            .arg(kept)
                                                            .arg(copy)));
        if (way.forced == -1) measured = kept;
        if (way.forced == 1) helped = kept;
    }
    ui::bold_help_forced = -1;
    QVERIFY(helped >= measured);
}

int main(int argc, char** argv) {
    // Must precede the QApplication, which reads the scale and platform as it starts.
    qputenv("QT_SCALE_FACTOR", "2");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    ds::gui_test::use_fresh_home(home);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dupsweeper"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ds::gui_test::watch_for_stuck_dialogs();
    scale_test t;
    return QTest::qExec(&t, argc, argv);
}

#include "scale_test.moc"
