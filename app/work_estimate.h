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
    // The time left at the pace of the bytes settled so far (the time they took
    // since the command's first record); nullopt while that pace cannot be told:
    // before `settle` has passed, or before the first bytes are settled.
    [[nodiscard]] std::optional<std::chrono::seconds> time_left() const;

    static constexpr std::chrono::milliseconds settle{1500};

  private:
    work_progress last_;
    clock::time_point started_{};
    clock::time_point now_{};
    bool has_start_ = false;
};

}  // namespace ds
