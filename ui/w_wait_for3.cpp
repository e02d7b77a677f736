/*
 * Shows how far a long command has got and records a wish to stop it. The command pushes a text
 * through of_setmessage and a work_estimate through show_estimate, which picks a busy or a
 * measured bar and takes its caption from progress_bar_text and time_left_text. Nothing is called
 * back: the Stop button and request_stop only set ib_stop_, so the command has to poll it and let
 * Qt handle events in between, or a click is never seen. The flag is not cleared again, so each
 * new run needs a new window.
 */
#include "ui/w_wait_for3.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "app/globals.h"
#include "app/work_estimate.h"
#include "ui/enter_key.h"
#include "ui/fonts.h"
#include "ui/resources.h"
#include "ui/units.h"

namespace ds::ui {

namespace {

// The bar's height in layout units and the gap that sets it off from the text
// and the banner; the window is that much taller than designed.
constexpr int bar_top = 96;
constexpr int bar_height = 72;
constexpr int bar_gap = 12;
// 96 + 72 + 12 = 180. The constructor adds the same 72 + 12 to the window's height, 356 + 84 =
// 440, so a change to the bar's height or gap moves the banner and the lower edge together.
constexpr int banner_top = bar_top + bar_height + bar_gap;
// Steps of a tenth of a percent, so the bar moves more finely than the whole percent in its text.
constexpr int bar_steps = 1000;

// For values from 0 up: 41 to a step of 5 gives 45 / 5 * 5 = 45, and an exact multiple stays as it
// is.
long long rounded_up(long long v, long long step) { return (v + step - 1) / step * step; }

}  // namespace

QString time_left_text(std::chrono::seconds left) {
    const long long s = std::max<long long>(0, left.count());
    if (s < 60) return QStringLiteral("剩余约 %1秒").arg(std::max<long long>(5, rounded_up(s, 5)));
    if (s < 3600) {
        const long long t = rounded_up(s, 10);
        // From 3591 s the rounding reaches 3600, which the line below would write as 60 minutes;
        // it is shown as one hour instead.
        if (t == 3600) return QStringLiteral("剩余约 1小时00分");
        return QStringLiteral("剩余约 %1分%2秒").arg(t / 60).arg(t % 60, 2, 10, QLatin1Char('0'));
    }
    const long long m = rounded_up(s, 60) / 60;
    return QStringLiteral("剩余约 %1小时%2分").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0'));
}

QString progress_bar_text(const work_estimate& e) {
    const auto share = e.share();
    if (!share) return {};
    // Floored, so that 100% means all of it.
    QString text = QStringLiteral("%1%").arg(static_cast<int>(std::floor(*share * 100)));
    if (!e.timed()) return text;
    // An empty result means that no estimate can be given yet and gets the waiting text; a result
    // of 0 s leaves the percentage alone.
    const auto left = e.time_left();
    if (left && left->count() == 0) return text;
    return text + QStringLiteral("  ") +
           (left ? time_left_text(*left) : QStringLiteral("正在估计剩余时间"));
}

w_wait_for3::w_wait_for3(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    init_resources();
    setObjectName(QStringLiteral("w_wait_for3"));
    setWindowIcon(app_icon());
    // Shown beside the main window without taking the keyboard focus from it.
    setAttribute(Qt::WA_ShowWithoutActivating);

    const units u(logicalDpiX());
    setFixedSize(u.x(1947), u.y(356 + bar_height + bar_gap));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 0));
    setPalette(pal);
    setAutoFillBackground(true);

    // Creation order as designed: cb_stop, st_note, then the banner in front.
    cb_stop_ = new QPushButton(QStringLiteral("停止"), this);
    cb_stop_->setObjectName(QStringLiteral("cb_stop"));
    cb_stop_->setGeometry(u.rect(1682, 12, 251, 72));
    cb_stop_->setFont(cjk_font({QStringLiteral("黑体"), QStringLiteral("SimHei")}, 10));
    cb_stop_->setFlat(true);
    connect(cb_stop_, &QPushButton::clicked, this, [this] { ib_stop_ = true; });
    click_on_enter(cb_stop_);

    st_note_ = new QLabel(this);
    st_note_->setObjectName(QStringLiteral("st_note"));
    st_note_->setGeometry(u.rect(14, 12, 1659, 72));
    st_note_->setFont(cjk_font({QStringLiteral("宋体"), QStringLiteral("SimSun")}, 10));
    st_note_->setFrameShape(QFrame::Box);
    // Without this the label would paint no background of its own, and the window's red would show
    // through behind red text.
    st_note_->setAutoFillBackground(true);
    // The toolkit's own background (not the window's red), red text.
    QPalette npal = st_note_->palette();
    npal.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Window));
    npal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    st_note_->setPalette(npal);
    // Plain text keeps a message with characters such as < from being taken for markup.
    st_note_->setTextFormat(Qt::PlainText);

    // Ours: the share done (and the time left) under the text, as wide as the
    // text and the button together.
    pb_progress_ = new QProgressBar(this);
    pb_progress_->setObjectName(QStringLiteral("pb_progress"));
    // 1933 is the right edge of the Stop button, 1682 + 251.
    pb_progress_->setGeometry(u.rect(14, bar_top, 1933 - 14, bar_height));
    pb_progress_->setFont(cjk_font({QStringLiteral("宋体"), QStringLiteral("SimSun")}, 9));
    pb_progress_->setRange(0, 0);  // busy until a share is known
    pb_progress_->setTextVisible(true);
    pb_progress_->setAlignment(Qt::AlignCenter);

    p_1_ = new QLabel(this);
    p_1_->setObjectName(QStringLiteral("p_1"));
    // The position is in layout units but the size in pixels, so the banner does not grow with the
    // screen's resolution. The added 2 leaves room for the frame's one-pixel line on either side.
    p_1_->setGeometry(u.x(14), u.y(banner_top), 420 + 2, 62 + 2);
    p_1_->setFrameShape(QFrame::Box);
    p_1_->setAlignment(Qt::AlignCenter);
    p_1_->setPixmap(QPixmap(QStringLiteral(":/pic/8.jpg")));
    p_1_->raise();
}

void w_wait_for3::of_setmessage(const QString& msg) { st_note_->setText(msg); }

QString w_wait_for3::message() const { return st_note_->text(); }

void w_wait_for3::show_estimate(const work_estimate& e) {
    const auto share = e.share();
    if (!share) {
        // A range of 0 to 0 is Qt's busy bar. The range is set only when the kind of bar changes,
        // not at every report.
        if (pb_progress_->maximum() != 0) pb_progress_->setRange(0, 0);
        return;
    }
    if (pb_progress_->maximum() != bar_steps) pb_progress_->setRange(0, bar_steps);
    pb_progress_->setFormat(progress_bar_text(e));
    // Floored like the text: a share of 0.3765 gives step 376 beside 37%, and the bar is full only
    // when the share reaches 1.
    pb_progress_->setValue(static_cast<int>(std::floor(*share * bar_steps)));
}

void w_wait_for3::of_setpic(int picid) {
    if (picid < 1 || picid > 3) return;
    const QString file =
        QString::fromStdU16String(is_program_path) + QStringLiteral("pic/%1.gif").arg(picid + 4);
    QPixmap pic;
    // The picture is loaded into a local first, so a missing or unreadable file leaves the banner
    // untouched.
    if (!QFile::exists(file) || !pic.load(file)) return;
    p_1_->setUpdatesEnabled(false);
    p_1_->setPixmap(pic);
    p_1_->setUpdatesEnabled(true);
}

void w_wait_for3::open_centred(const QWidget* over) {
    QScreen* screen = over != nullptr ? over->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // The size is fixed by the constructor, so the place can be worked out before show() and
        // the window does not jump. The available geometry leaves out areas such as the taskbar.
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    show();
    raise();
}

}  // namespace ds::ui
