/*
 * Installs an event filter, owned by its button, that turns a press of Enter into click() and
 * consumes the key.
 */
#include "ui/enter_key.h"

#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPushButton>

namespace ds::ui {

namespace {

class enter_filter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        auto* b = qobject_cast<QPushButton*>(watched);
        // Repeats from a held key are not turned into clicks. The keypad modifier is masked, or
        // the keypad's Enter would not count as plain.
        if (!enter || b == nullptr || !b->isEnabled() || k->isAutoRepeat() ||
            (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        b->click();
        return true;
    }
};

}  // namespace

void click_on_enter(QPushButton* button) { button->installEventFilter(new enter_filter(button)); }

}  // namespace ds::ui
