#include "cli/cli_host.h"

#include <cstdio>

#include "base/text.h"

namespace ds::cli {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);

}  // namespace

int cli_host::messagebox(std::u16string_view title, std::u16string_view text, mb_icon,
                         mb_buttons buttons, mb_default) {
    std::fprintf(stderr, "dupsweeper-cli: %s: %s\n", to_utf8(title).c_str(), to_utf8(text).c_str());
    return buttons == mb_buttons::yes_no ? 2 : 1;
}

void cli_host::yield() {
    ++yields_;
    if (interrupted()) stop_ = true;
    // The clock is read every 256 units only: a yield per entry must stay cheap.
    if (show_ && (yields_ & 255) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_draw_ >= redraw_interval) draw(false);
    }
}

void cli_host::progress_open() {
    stop_ = interrupted();
    last_ = work_progress{};
    opened_ = last_draw_ = std::chrono::steady_clock::now();
}

void cli_host::progress_close() {
    if (show_ && drawn_) draw(true);
    drawn_ = false;
}

void cli_host::run_posted() {
    while (!posted_.empty()) {
        auto fn = std::move(posted_.front());
        posted_.pop_front();
        fn();
    }
}

void cli_host::draw(bool final) {
    if (!progress_line) return;
    const auto now = std::chrono::steady_clock::now();
    last_draw_ = now;
    const double secs = std::chrono::duration<double>(now - opened_).count();
    const std::string text = progress_line(last_, secs);
    // "\r" and "erase to end of line" keep it one line that updates in place.
    std::fprintf(stderr, "\r%s\x1b[K%s", text.c_str(), final ? "\n" : "");
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace ds::cli
