// The progress window of the long commands: a progress text, a Stop button, a
// progress bar under the text and a banner. It does no work; the running command
// writes the text and reads ib_stop, and its structured progress fills the bar.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ds {
class work_estimate;
}

namespace ds::ui {

// "剩余约 45秒", "剩余约 2分30秒", "剩余约 1小时05分": rounded up, to 5 s below a
// minute, to 10 s below an hour and to the minute above.
[[nodiscard]] QString time_left_text(std::chrono::seconds left);
// The bar's text: the share done ("37%"), for a phase that tells its time also
// the time left, or "正在估计剩余时间" while it cannot be told yet.
[[nodiscard]] QString progress_bar_text(const work_estimate& e);

class w_wait_for3 : public QWidget {
    Q_OBJECT
  public:
    explicit w_wait_for3(QWidget* parent = nullptr);

    // Replaces the progress text.
    void of_setmessage(const QString& msg);
    // The bar: the share done with progress_bar_text, or a busy bar while no
    // share is known (a scan).
    void show_estimate(const work_estimate& e);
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
    QProgressBar* pb_progress_;
    QLabel* p_1_;
    bool ib_stop_ = false;
};

}  // namespace ds::ui
