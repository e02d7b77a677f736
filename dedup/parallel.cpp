// A team of threads running the items of one job, handed out in order.
#include "dedup/parallel.h"

#include <algorithm>

namespace ds {

work_team::work_team(unsigned threads) {
    for (unsigned t = 1; t < std::max(threads, 1u); ++t) helpers_.emplace_back([this, t] { help(t); });
}

work_team::~work_team() {
    {
        std::lock_guard lock(m_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& th : helpers_) th.join();
}

void work_team::run(std::size_t n, const team_fn& fn, std::size_t chunk) {
    if (n == 0) return;
    if (helpers_.empty() || n == 1) {
        for (std::size_t i = 0; i < n; ++i) fn(i, 0);
        return;
    }
    {
        std::lock_guard lock(m_);
        fn_ = &fn;
        n_ = n;
        chunk_ = std::max<std::size_t>(chunk, 1);
        next_ = 0;
        finished_ = 0;
        ++job_;
    }
    wake_.notify_all();
    take_items(0);
    std::unique_lock lock(m_);
    // Every item done and no helper still holding the job.
    done_.wait(lock, [&] { return finished_ == n_ && busy_ == 0; });
    fn_ = nullptr;
}

void work_team::take_items(unsigned thread) {
    std::unique_lock lock(m_);
    while (next_ < n_) {
        const std::size_t from = next_;
        const std::size_t to = std::min(n_, from + chunk_);
        next_ = to;
        const team_fn& fn = *fn_;
        lock.unlock();
        for (std::size_t i = from; i < to; ++i) fn(i, thread);
        lock.lock();
        finished_ += to - from;
    }
    if (finished_ == n_) done_.notify_all();
}

void work_team::help(unsigned thread) {
    std::uint64_t seen = 0;
    std::unique_lock lock(m_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || (job_ != seen && fn_ != nullptr); });
        if (closing_) return;
        seen = job_;
        ++busy_;
        lock.unlock();
        take_items(thread);
        lock.lock();
        --busy_;
        if (busy_ == 0 && finished_ == n_) done_.notify_all();
    }
}

unsigned machine_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace ds
