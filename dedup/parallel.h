// Threads for the complete check: a team that runs the items of one job at once,
// the thread that starts the job taking part.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ds {

// The work of one item: the item's number and the number of the thread running
// it (0 .. size() - 1), so each thread can use its own buffer.
using team_fn = std::function<void(std::size_t item, unsigned thread)>;

class work_team {
  public:
    // threads: all that take part, the caller included (1: the caller alone).
    explicit work_team(unsigned threads);
    ~work_team();
    work_team(const work_team&) = delete;
    work_team& operator=(const work_team&) = delete;

    [[nodiscard]] unsigned size() const { return static_cast<unsigned>(helpers_.size()) + 1; }
    // Runs fn for every item of [0, n) and returns when all are done. Items are
    // taken in order, `chunk` at a time, on at most `most` threads (0: all). Not
    // reentrant: fn must not call run.
    void run(std::size_t n, const team_fn& fn, std::size_t chunk = 1, unsigned most = 0);

  private:
    void help(unsigned thread);
    void take_items(unsigned thread);

    std::vector<std::thread> helpers_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    bool closing_ = false;
    std::uint64_t job_ = 0;  // number of the current job; helpers wake when it moves
    // The current job; set under the lock before job_ moves, read by its threads.
    const team_fn* fn_ = nullptr;
    std::size_t n_ = 0, chunk_ = 1;
    std::atomic<std::size_t> next_{0}, finished_{0};
    unsigned busy_ = 0;   // helpers inside the current job
    unsigned seats_ = 0;  // helpers the current job still takes
};

// The most threads a check takes, whatever is asked.
inline constexpr unsigned max_check_threads = 1024;

// The machine's threads for the check: its logical processors (1 to
// max_check_threads).
[[nodiscard]] unsigned machine_threads();

}  // namespace ds
