// Enter (or the keypad's Enter) on a focused button clicks it, as Space does:
// outside a dialog Qt's buttons take Space alone.
#pragma once

class QPushButton;

namespace ds::ui {

void click_on_enter(QPushButton* button);

}  // namespace ds::ui
