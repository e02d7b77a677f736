#include "ui/w_wait_for3.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include "app/globals.h"
#include "ui/fonts.h"
#include "ui/resources.h"
#include "ui/units.h"

namespace ds::ui {

w_wait_for3::w_wait_for3(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    init_resources();
    setObjectName(QStringLiteral("w_wait_for3"));
    setWindowIcon(app_icon());
    // Shown beside the main window without taking the keyboard focus from it.
    setAttribute(Qt::WA_ShowWithoutActivating);

    const units u(logicalDpiX());
    setFixedSize(u.x(1947), u.y(356));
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

    st_note_ = new QLabel(this);
    st_note_->setObjectName(QStringLiteral("st_note"));
    st_note_->setGeometry(u.rect(14, 12, 1659, 72));
    st_note_->setFont(cjk_font({QStringLiteral("宋体"), QStringLiteral("SimSun")}, 10));
    st_note_->setFrameShape(QFrame::Box);
    st_note_->setAutoFillBackground(true);
    // The toolkit's own background (not the window's red), red text.
    QPalette npal = st_note_->palette();
    npal.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Window));
    npal.setColor(QPalette::WindowText, QColor(255, 0, 0));
    st_note_->setPalette(npal);
    st_note_->setTextFormat(Qt::PlainText);

    p_1_ = new QLabel(this);
    p_1_->setObjectName(QStringLiteral("p_1"));
    p_1_->setGeometry(u.x(14), u.y(96), 420 + 2, 62 + 2);
    p_1_->setFrameShape(QFrame::Box);
    p_1_->setAlignment(Qt::AlignCenter);
    p_1_->setPixmap(QPixmap(QStringLiteral(":/pic/8.jpg")));
    p_1_->raise();
}

void w_wait_for3::of_setmessage(const QString& msg) { st_note_->setText(msg); }

QString w_wait_for3::message() const { return st_note_->text(); }

void w_wait_for3::of_setpic(int picid) {
    if (picid < 1 || picid > 3) return;
    const QString file =
        QString::fromStdU16String(is_program_path) + QStringLiteral("pic/%1.gif").arg(picid + 4);
    QPixmap pic;
    if (!QFile::exists(file) || !pic.load(file)) return;
    p_1_->setUpdatesEnabled(false);
    p_1_->setPixmap(pic);
    p_1_->setUpdatesEnabled(true);
}

void w_wait_for3::open_centred(const QWidget* over) {
    QScreen* screen = over != nullptr ? over->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        QRect r(QPoint(0, 0), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    show();
    raise();
}

}  // namespace ds::ui
