#include "app/work_estimate.h"

#include <algorithm>
#include <cmath>

namespace ds {

namespace {

constexpr double item_unit = 1e3;
constexpr double byte_unit = 1e6;

}  // namespace

void work_estimate::start(clock::time_point now) {
    last_ = work_progress{};
    started_ = now_ = origin_ = now;
    items_before_ = 0;
    has_start_ = true;
    fit_ = {};
    last_sample_.reset();
}

void work_estimate::update(const work_progress& p, clock::time_point now) {
    // A record of another command than the one started: its own clock starts here.
    if (!has_start_ || p.phase != last_.phase) {
        started_ = origin_ = now;
        items_before_ = 0;
        has_start_ = true;
        fit_ = {};
        last_sample_.reset();
    }
    last_ = p;
    now_ = now;
    if (!timed()) return;
    // The pace is that of reading: its clock and its items start with the
    // first byte, so a walk of the list before (or a scan) does not count.
    if (p.bytes_done == 0) {
        origin_ = now;
        items_before_ = last_.items > 0 ? last_.item : 0;
        fit_ = {};
        last_sample_.reset();
        return;
    }
    if (!last_sample_ || now - *last_sample_ >= sample_interval) {
        last_sample_ = now;
        add_sample();
    }
}

void work_estimate::add_sample() {
    const std::uint64_t items = last_.items > 0 ? last_.item : 0;
    const double n =
        static_cast<double>(items > items_before_ ? items - items_before_ : 0) / item_unit;
    const double x = static_cast<double>(last_.bytes_done) / byte_unit;
    const double t = std::chrono::duration<double>(now_ - origin_).count();
    fit_.nn += n * n;
    fit_.nx += n * x;
    fit_.xx += x * x;
    fit_.nt += n * t;
    fit_.xt += x * t;
    fit_.tt += t * t;
}

std::optional<double> work_estimate::share() const {
    if (last_.bytes_total > 0)
        return std::clamp(
            static_cast<double>(last_.bytes_done) / static_cast<double>(last_.bytes_total), 0.0,
            1.0);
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
    // Neither at once nor from the first few reads.
    if (now_ - started_ < settle || now_ - origin_ < first_reads || last_.bytes_done == 0 ||
        fit_.xx <= 0)
        return std::nullopt;
    // The cost per byte alone, the cost per item alone, and both where neither
    // comes out below 0: the one that leaves the least of the time unexplained.
    const sums& f = fit_;
    double a = 0, b = f.xt / f.xx;
    double best = f.tt - b * f.xt;  // squared residual of the bytes alone
    if (f.nn > 0) {
        const double a_only = f.nt / f.nn;
        if (const double r = f.tt - a_only * f.nt; r < best * (1 - 1e-9)) {
            a = a_only;
            b = 0;
            best = r;
        }
        const double det = f.nn * f.xx - f.nx * f.nx;
        if (det > 1e-9 * f.nn * f.xx) {
            const double a2 = (f.xx * f.nt - f.nx * f.xt) / det;
            const double b2 = (f.nn * f.xt - f.nx * f.nt) / det;
            const double r = f.tt - a2 * f.nt - b2 * f.xt;
            if (a2 >= 0 && b2 >= 0 && r < best * (1 - 1e-9)) {
                a = a2;
                b = b2;
            }
        }
    }
    const double items_left =
        last_.items > last_.item ? static_cast<double>(last_.items - last_.item) / item_unit : 0;
    const double bytes_left = static_cast<double>(last_.bytes_total - last_.bytes_done) / byte_unit;
    const double secs = std::max(0.0, a * items_left + b * bytes_left);
    // Whole seconds, up (past the rounding of the fit): "no time left" only once
    // the last byte is settled.
    return std::chrono::seconds(static_cast<long long>(std::ceil(std::min(secs, 3.6e8) - 1e-6)));
}

}  // namespace ds
