// The window runtime for the commands: Qt message boxes and file dialogs, the
// progress window, posted events and a cheap yield. Tests replace the dialogs
// through the *_hook members so that nothing waits for a person.
#pragma once

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "app/host.h"
#include "app/work_estimate.h"
#include "ui/w_wait_for3.h"

class QFileDialog;
class QWidget;

namespace ds::ui {

class qt_host : public host {
  public:
    // parent: the window the dialogs belong to; lock: its ue_lock_buttom.
    qt_host(QWidget* parent, std::function<void(int)> lock);
    ~qt_host() override;
    qt_host(const qt_host&) = delete;
    qt_host& operator=(const qt_host&) = delete;

    int messagebox(std::u16string_view title, std::u16string_view text, mb_icon icon,
                   mb_buttons buttons, mb_default def = mb_default::yes) override;
    std::optional<std::u16string> pick_folder(std::u16string_view prompt,
                                              std::u16string_view start_folder) override;
    std::optional<save_choice> save_as(std::u16string_view title,
                                       const std::vector<file_type>& types) override;
    void yield() override;
    void paint_now() override;

    // The Save As dialog for the offered types: one name filter per type, and a
    // default suffix that follows the filter chosen; open in `folder` (when given)
    // with the name stem + the first type's extension proposed (when given).
    [[nodiscard]] static std::unique_ptr<QFileDialog> make_save_dialog(
        QWidget* parent, std::u16string_view title, const std::vector<file_type>& types,
        const QString& folder = {}, const QString& stem = {});
    // Where the first Save As of a run opens: the documents folder, or else home.
    [[nodiscard]] static QString first_save_folder();
    // The folder the next Save As opens in: the one of the last file saved.
    [[nodiscard]] const QString& last_save_folder() const { return last_save_folder_; }
    // The path and the type index of an accepted Save As dialog.
    [[nodiscard]] static std::optional<save_choice> save_choice_of(const QFileDialog& dlg);

    void progress_open() override;
    void of_setmessage(std::u16string_view msg) override;
    // Fills the progress window's bar, at most once per bar_interval.
    void set_progress(const work_progress& p) override;
    [[nodiscard]] bool ib_stop() const override;
    void progress_close() override;

    void post(std::function<void()> fn) override;
    void ue_lock_buttom(int flag) override;

    // While the window closes under a running command, nothing more is asked:
    // message boxes answer OK or No and the file dialogs cancel, unseen.
    void set_closing(bool closing) { closing_ = closing; }
    [[nodiscard]] bool closing() const { return closing_; }

    // The open progress window, or null.
    [[nodiscard]] w_wait_for3* progress() const { return progress_; }
    // Wraps every posted event (the main window runs it as a command).
    std::function<void(const std::function<void()>&)> run_posted;

    // Replacements of the dialogs for tests; empty = the real dialog.
    std::function<int(std::u16string_view, std::u16string_view, mb_icon, mb_buttons, mb_default)>
        messagebox_hook;
    std::function<std::optional<std::u16string>(std::u16string_view, std::u16string_view)>
        pick_folder_hook;
    std::function<std::optional<save_choice>(std::u16string_view, const std::vector<file_type>&)>
        save_as_hook;
    // Observers for tests: every progress text, every opening of the progress window.
    std::function<void(std::u16string_view)> message_hook;
    std::function<void(w_wait_for3&)> progress_hook;

    // Least time between two rounds of event processing in yield.
    static constexpr std::chrono::milliseconds yield_interval{10};
    // Least time between two redraws of the progress bar.
    static constexpr std::chrono::milliseconds bar_interval{100};
    // The clock of the bar's estimate; tests set their own.
    std::function<work_estimate::clock::time_point()> now = [] {
        return work_estimate::clock::now();
    };
    [[nodiscard]] long long yields_processed() const { return yields_processed_; }
    // Time spent handling events inside yield, in milliseconds (for the benchmark).
    [[nodiscard]] double yield_event_ms() const { return yield_event_ms_; }

  private:
    QWidget* parent_;
    std::function<void(int)> lock_;
    QPointer<w_wait_for3> progress_;
    std::chrono::steady_clock::time_point last_yield_{};
    work_estimate estimate_;
    std::optional<work_estimate::clock::time_point> last_bar_;
    long long yields_processed_ = 0;
    double yield_event_ms_ = 0;
    bool closing_ = false;
    QString last_save_folder_;
};

}  // namespace ds::ui
