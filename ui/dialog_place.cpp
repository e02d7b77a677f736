#include "ui/dialog_place.h"

#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace ds::ui {

namespace {

void centre(QWidget* dialog, const QWidget* window) {
    if (!dialog->isWindow()) return;
    QRect r = dialog->frameGeometry();
    r.moveCenter(window->frameGeometry().center());
    if (const QScreen* s = window->screen()) {
        const QRect area = s->availableGeometry();
        // Kept on the screen, its title bar first.
        if (r.right() > area.right()) r.moveRight(area.right());
        if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
        if (r.left() < area.left()) r.moveLeft(area.left());
        if (r.top() < area.top()) r.moveTop(area.top());
    }
    if (r.topLeft() != dialog->pos()) dialog->move(r.topLeft());
}

// Lives as the dialog's child; watches the dialog and the window.
class follower : public QObject {
  public:
    follower(QWidget* dialog, QWidget* window) : QObject(dialog), dialog_(dialog), window_(window) {
        dialog->installEventFilter(this);
        window->installEventFilter(this);
    }
    ~follower() override {
        if (window_) window_->removeEventFilter(this);
    }

    void place() {
        if (dialog_ && window_) centre(dialog_, window_);
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == dialog_ && e->type() == QEvent::Show) {
            place();
            // A dialog lays itself out as it is shown (a message box sizes itself
            // to its text): once more when that is done.
            QTimer::singleShot(0, this, [this] { place(); });
        } else if (watched == dialog_ && e->type() == QEvent::Resize && dialog_->isVisible()) {
            place();  // widened to its text after it was shown
        } else if (watched == window_ && dialog_ && dialog_->isVisible()) {
            switch (e->type()) {
                case QEvent::Move:
                case QEvent::Resize:
                case QEvent::WindowStateChange:
                    place();
                    break;
                default:
                    break;
            }
        }
        return false;
    }

  private:
    QPointer<QWidget> dialog_;
    QPointer<QWidget> window_;
};

}  // namespace

void keep_centred(QWidget* dialog, QWidget* over) {
    if (dialog == nullptr || over == nullptr) return;
    QWidget* window = over->window();
    (new follower(dialog, window))->place();
}

}  // namespace ds::ui
