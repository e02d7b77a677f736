#include "app/work_estimate.h"

#include <algorithm>
#include <cmath>

namespace ds {

void work_estimate::start(clock::time_point now) {
    last_ = work_progress{};
    started_ = now_ = now;
    has_start_ = true;
}

void work_estimate::update(const work_progress& p, clock::time_point now) {
    // A record of another command than the one started: its own clock starts here.
    if (!has_start_ || p.phase != last_.phase) {
        started_ = now;
        has_start_ = true;
    }
    last_ = p;
    now_ = now;
}

std::optional<double> work_estimate::share() const {
    if (last_.bytes_total > 0)
        return std::clamp(static_cast<double>(last_.bytes_done) /
                              static_cast<double>(last_.bytes_total),
                          0.0, 1.0);
    if (last_.items > 0)
        return std::clamp(static_cast<double>(last_.item) / static_cast<double>(last_.items), 0.0,
                          1.0);
    return std::nullopt;
}

bool work_estimate::timed() const {
    return (last_.phase == work_phase::check || last_.phase == work_phase::deletion) &&
           last_.bytes_total > 0;
}

std::optional<std::chrono::seconds> work_estimate::time_left() const {
    if (!timed()) return std::nullopt;
    if (last_.bytes_done >= last_.bytes_total) return std::chrono::seconds(0);
    const auto elapsed = now_ - started_;
    if (elapsed < settle || last_.bytes_done == 0) return std::nullopt;
    const double secs = std::chrono::duration<double>(elapsed).count() *
                        static_cast<double>(last_.bytes_total - last_.bytes_done) /
                        static_cast<double>(last_.bytes_done);
    // Whole seconds, up: "no time left" only once the last byte is settled.
    return std::chrono::seconds(static_cast<long long>(std::ceil(std::min(secs, 3.6e8))));
}

}  // namespace ds
