// The share done and the time left of a long command, read from its structured
// progress (work_progress): what the progress window's bar shows.
#pragma once

#include <chrono>
#include <optional>

#include "app/host.h"

namespace ds {

class work_estimate {
  public:
    using clock = std::chrono::steady_clock;

    // A new command: nothing known yet.
    void start(clock::time_point now);
    // The command's latest record, at `now`.
    void update(const work_progress& p, clock::time_point now);

    [[nodiscard]] work_phase phase() const { return last_.phase; }
    // 0 to 1: from the bytes where the command knows their total, otherwise from
    // the items; nullopt while no total is known (a scan never knows one).
    [[nodiscard]] std::optional<double> share() const;
    // Whether the phase tells its time left: the check and the deletion, which
    // read files, when they know the bytes they will read.
    [[nodiscard]] bool timed() const;
    // The time left for the bytes still to read, at the pace measured so far.
    // Each file also costs its opening whatever its size (which is most of the
    // time for small files), so the time taken since the first byte was read
    // (what came before it, a walk of the list, is not reading) is fitted as a
    // cost per byte read plus a cost per item (row or copy) since then, neither
    // below 0; the bytes alone decide where the two explain the time equally
    // well. nullopt while the pace cannot be told: before `settle` has passed
    // since the command began, or `first_reads` since its first byte.
    [[nodiscard]] std::optional<std::chrono::seconds> time_left() const;

    static constexpr std::chrono::milliseconds settle{1500};
    static constexpr std::chrono::milliseconds first_reads{500};
    // Least time between two points of the fit.
    static constexpr std::chrono::milliseconds sample_interval{100};

  private:
    void add_sample();

    // Sums of the least-squares fit time = a * items + b * bytes over the
    // points taken so far (items in thousands and bytes in millions, seconds).
    struct sums {
        double nn = 0, nx = 0, xx = 0, nt = 0, xt = 0, tt = 0;
    };
    sums fit_;
    std::optional<clock::time_point> last_sample_;
    work_progress last_;
    clock::time_point started_{};
    clock::time_point origin_{};      // the last record before the first byte
    std::uint64_t items_before_ = 0;  // items done by then
    clock::time_point now_{};
    bool has_start_ = false;
};

}  // namespace ds
