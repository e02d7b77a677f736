// The command line's host: answers like the scripted host, turns Ctrl-C (and
// SIGTERM, SIGHUP) into the progress window's Stop and shows one progress line on
// a terminal's stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/scripted_host.h"
#include "cli/terminal.h"

namespace ds::cli {

class cli_host : public scripted_host {
  public:
    // progress_line(elapsed seconds) gives the text of the progress line; an empty
    // function (or show = false) shows nothing.
    explicit cli_host(bool show_progress);

    std::function<std::string(double)> progress_line;

    void yield() override;
    [[nodiscard]] bool ib_stop() const override { return stop || interrupted(); }
    void progress_open() override;
    void progress_close() override;

    // Whether the last progress window closed with its Stop flag set.
    [[nodiscard]] bool stopped() const { return stopped_; }
    // Draws the progress line now (when progress is shown).
    void draw_now() {
        if (show_) draw(false);
    }
    // Yields since the progress window opened: one per entry or row.
    [[nodiscard]] long long units() const { return yields - yields_at_open_; }

  private:
    void draw(bool final);

    bool show_;
    bool stopped_ = false;
    bool drawn_ = false;
    long long yields_at_open_ = 0;
    std::chrono::steady_clock::time_point opened_, last_draw_;
};

}  // namespace ds::cli
