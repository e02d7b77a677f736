// The command line's host: no dialogs (the command line calls the commands'
// functions and asks its own questions), Ctrl-C (and SIGTERM, SIGHUP) as the
// progress window's Stop, and one progress line on a terminal's stderr drawn from
// the structured progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "app/host.h"
#include "cli/terminal.h"

namespace ds::cli {

class cli_host : public host {
  public:
    // show: whether the progress line is drawn at all.
    explicit cli_host(bool show_progress) : show_(show_progress) {}

    // The text of the progress line from the latest record and the seconds since
    // the progress window opened; an empty function shows nothing.
    std::function<std::string(const work_progress&, double)> progress_line;

    // No command the command line runs asks anything: a message that comes all
    // the same is written on stderr, and a question is answered No.
    int messagebox(std::u16string_view title, std::u16string_view text, mb_icon icon,
                   mb_buttons buttons, mb_default def = mb_default::yes) override;
    std::optional<std::u16string> pick_folder(std::u16string_view, std::u16string_view) override {
        return std::nullopt;
    }
    std::optional<save_choice> save_as(std::u16string_view,
                                       const std::vector<file_type>&) override {
        return std::nullopt;
    }
    void yield() override;
    void progress_open() override;
    void of_setmessage(std::u16string_view) override {}
    void set_progress(const work_progress& p) override { last_ = p; }
    [[nodiscard]] bool ib_stop() const override { return stop_ || interrupted(); }
    void progress_close() override;
    void post(std::function<void()> fn) override { posted_.push_back(std::move(fn)); }
    void ue_lock_buttom(int) override {}

    // Runs the posted events in order (those they post too).
    void run_posted();

  private:
    void draw(bool final);

    bool show_;
    bool stop_ = false;
    bool drawn_ = false;
    std::uint64_t yields_ = 0;
    work_progress last_;
    std::deque<std::function<void()>> posted_;
    std::chrono::steady_clock::time_point opened_, last_draw_;
};

}  // namespace ds::cli
