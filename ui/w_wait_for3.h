// The progress window of the long commands: a progress text, a Stop button and a
// banner. It does no work; the running command writes the text and reads ib_stop.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace ds::ui {

class w_wait_for3 : public QWidget {
    Q_OBJECT
  public:
    explicit w_wait_for3(QWidget* parent = nullptr);

    // Replaces the progress text.
    void of_setmessage(const QString& msg);
    // Frames 1..3 are "pic/5.gif".."pic/7.gif" beside the program; a missing frame
    // file or another number keeps the current picture.
    void of_setpic(int picid);
    // Shows the window centred on the screen of the given widget (or the primary one).
    void open_centred(const QWidget* over = nullptr);

    [[nodiscard]] bool ib_stop() const { return ib_stop_; }
    [[nodiscard]] QString message() const;
    // For the main window's close while a command runs.
    void request_stop() { ib_stop_ = true; }

  private:
    QPushButton* cb_stop_;
    QLabel* st_note_;
    QLabel* p_1_;
    bool ib_stop_ = false;
};

}  // namespace ds::ui
