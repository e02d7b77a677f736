// A team of threads running the items of one job, handed out in order.
#include "dedup/parallel.h"

#include <algorithm>
#include <system_error>

namespace ds {

work_team::work_team(unsigned threads) {
    // As many as start: a process limit (ulimit -u) leaves the team smaller.
    try {
        for (unsigned t = 1; t < std::max(threads, 1u); ++t)
            helpers_.emplace_back([this, t] { help(t); });
    } catch (const std::system_error&) {
    }
}

work_team::~work_team() {
    {
        std::lock_guard lock(m_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& th : helpers_) th.join();
}

void work_team::run(std::size_t n, const team_fn& fn, std::size_t chunk, unsigned most) {
    if (n == 0) return;
    if (helpers_.empty() || n == 1 || most == 1) {
        for (std::size_t i = 0; i < n; ++i) fn(i, 0);
        return;
    }
    chunk = std::max<std::size_t>(chunk, 1);
    // As many helpers as there are chunks beyond the caller's first, and no more
    // than asked for; the others sleep on.
    std::size_t wanted = std::min<std::size_t>(helpers_.size(), (n + chunk - 1) / chunk - 1);
    if (most > 0) wanted = std::min<std::size_t>(wanted, most - 1);
    {
        std::lock_guard lock(m_);
        fn_ = &fn;
        n_ = n;
        chunk_ = chunk;
        next_ = 0;
        finished_ = 0;
        seats_ = static_cast<unsigned>(wanted);
        ++job_;
    }
    for (std::size_t i = 0; i < wanted; ++i) wake_.notify_one();
    take_items(0);
    std::unique_lock lock(m_);
    // Every item done and no helper still holding the job.
    done_.wait(lock, [&] { return finished_ == n_ && busy_ == 0; });
    fn_ = nullptr;
}

void work_team::take_items(unsigned thread) {
    // Items are claimed without the lock: one atomic step per chunk.
    const team_fn& fn = *fn_;
    std::size_t done = 0;
    for (;;) {
        const std::size_t from = next_.fetch_add(chunk_);
        if (from >= n_) break;
        const std::size_t to = std::min(n_, from + chunk_);
        for (std::size_t i = from; i < to; ++i) fn(i, thread);
        done += to - from;
    }
    if (done == 0) return;
    if (finished_.fetch_add(done) + done == n_) {
        std::lock_guard lock(m_);
        done_.notify_all();
    }
}

void work_team::help(unsigned thread) {
    std::uint64_t seen = 0;
    std::unique_lock lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || (job_ != seen && fn_ != nullptr); });
        if (closing_) return;
        seen = job_;
        // A job for fewer threads than the team leaves the others asleep.
        if (seats_ == 0) continue;
        --seats_;
        ++busy_;
        lock.unlock();
        take_items(thread);
        lock.lock();
        --busy_;
        if (busy_ == 0) done_.notify_all();
    }
}

unsigned machine_threads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, max_check_threads);
}

}  // namespace ds
