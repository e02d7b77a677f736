// Where the window's dialogs appear: centred over the main window, also when the
// window reaches its place or size only after the dialog came (a window that is
// still being maximised, as under Wine).
#pragma once

class QWidget;

namespace ds::ui {

// Centres `dialog` over `over`'s window now, whenever the dialog is shown, and
// whenever that window moves or changes size while the dialog is up. Nothing
// happens without a window to centre on. The dialog is kept on the screen.
void keep_centred(QWidget* dialog, QWidget* over);

}  // namespace ds::ui
