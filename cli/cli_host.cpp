#include "cli/cli_host.h"

#include <cstdio>

namespace ds::cli {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);

}  // namespace

cli_host::cli_host(bool show_progress) : show_(show_progress) {
    keep_progress_texts = false;  // a million texts of a long run are of no use here
}

void cli_host::yield() {
    scripted_host::yield();
    if (interrupted()) stop = true;
    // The clock is read every 256 units only: a yield per entry must stay cheap.
    if (show_ && (yields & 255) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_draw_ >= redraw_interval) draw(false);
    }
}

void cli_host::progress_open() {
    scripted_host::progress_open();
    if (interrupted()) stop = true;
    stopped_ = false;
    yields_at_open_ = yields;
    opened_ = last_draw_ = std::chrono::steady_clock::now();
}

void cli_host::progress_close() {
    stopped_ = ib_stop();
    if (show_ && drawn_) draw(true);
    drawn_ = false;
    scripted_host::progress_close();
}

void cli_host::draw(bool final) {
    if (!progress_line) return;
    const auto now = std::chrono::steady_clock::now();
    last_draw_ = now;
    const double secs = std::chrono::duration<double>(now - opened_).count();
    const std::string text = progress_line(secs);
    // "\r" and "erase to end of line" keep it one line that updates in place.
    std::fprintf(stderr, "\r%s\x1b[K%s", text.c_str(), final ? "\n" : "");
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace ds::cli
