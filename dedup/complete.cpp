// The complete duplicate check over the sorted file list: each run of rows of
// equal size (and extension) goes through the partition refinement, and its
// groups are numbered in the order of their first rows. On several threads the
// runs are read by a team while this thread walks the rows and writes the marks.
#include "dedup/complete.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/file_same.h"
#include "dedup/parallel.h"
#include "dedup/partition.h"

namespace ds {

namespace {

// Runs small enough to be read side by side that go to the team together.
constexpr std::size_t batch_runs = 512;
// How long this thread waits for the team before it yields to the window again.
constexpr auto poll_interval = std::chrono::milliseconds(15);

// One run for the team, and what it found.
struct run_job {
    std::size_t seq = 0;  // its place among the runs handed out, in list order
    std::uint64_t size = 0;
    std::vector<run_entry> run;
    // What was grouped before it, when it is checked again knowing that.
    std::unique_ptr<file_set> taken;
    run_outcome out;
};

// The team and its coordinator: runs come in in list order and leave in that
// order once read. Runs that fit a thread's share of memory in one step are read
// side by side, each by one thread; a larger run is read by the whole team.
class engine {
  public:
    engine(const partition_limits& limits, unsigned threads)
        : team_(threads),
          memory_(std::max<std::size_t>(limits.buffer_bytes, 64)),
          small_limits_(limits) {
        const unsigned n = team_.size();
        const std::size_t share = memory_.size() / n / 64 * 64;
        // A run read side by side takes little memory: the memory every thread
        // touches stays near what one large run touches.
        small_limits_.buffer_bytes =
            std::max<std::size_t>(std::min(share, limits.side_by_side_bytes), 64);
        small_limits_.max_open = std::max<std::size_t>(2, limits.max_open / n);
        for (unsigned t = 0; t < n; ++t)
            small_.push_back(std::make_unique<run_partitioner>(
                small_limits_, nullptr, memory_span{memory_.data() + t * share, share}));
        big_ = std::make_unique<run_partitioner>(limits, &team_,
                                                 memory_span{memory_.data(), memory_.size()});
        reader_ = [this](long row, int cycle, std::u16string_view path) {
            if (stopping_.load(std::memory_order_relaxed)) return false;
            if (wanted_.load(std::memory_order_relaxed) && wanted_.exchange(false)) {
                std::lock_guard lock(progress_m_);
                seen_row_ = row;
                seen_cycle_ = cycle;
                seen_path_.assign(path);
                ++seen_;
            }
            return true;
        };
        coordinator_ = std::thread([this] { coordinate(); });
    }

    ~engine() {
        stop();
        {
            std::lock_guard lock(m_);
            closing_ = true;
        }
        work_.notify_all();
        coordinator_.join();
    }

    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    void submit(std::unique_ptr<run_job> j, bool again = false) {
        {
            std::lock_guard lock(m_);
            in_flight_ += j->run.size();
            (again ? again_ : queue_).push_back(std::move(j));
        }
        work_.notify_all();
    }

    // The run `seq` once it has been read, else nullptr.
    std::unique_ptr<run_job> take(std::size_t seq) {
        std::lock_guard lock(m_);
        const auto it = done_.find(seq);
        if (it == done_.end()) return nullptr;
        auto j = std::move(it->second);
        done_.erase(it);
        in_flight_ -= j->run.size();
        return j;
    }

    // Waits until a run has been read or the time is up.
    void wait(std::chrono::milliseconds t) {
        std::unique_lock lock(m_);
        done_cv_.wait_for(lock, t, [&] { return fresh_; });
        fresh_ = false;
    }

    [[nodiscard]] std::size_t in_flight() {
        std::lock_guard lock(m_);
        return in_flight_;
    }

    void stop() { stopping_ = true; }
    [[nodiscard]] bool stopping() const { return stopping_; }

    // A read made since the last call (true), for the progress text.
    bool recent_read(long& row, int& cycle, std::u16string& path) {
        bool fresh = false;
        {
            std::lock_guard lock(progress_m_);
            if (seen_ != shown_) {
                shown_ = seen_;
                row = seen_row_;
                cycle = seen_cycle_;
                path = seen_path_;
                fresh = true;
            }
        }
        wanted_ = true;
        return fresh;
    }

  private:
    [[nodiscard]] bool small(const run_job& j) const {
        return run_partitioner::one_step(small_limits_, j.run.size(), j.size);
    }

    void finish(std::unique_ptr<run_job> j) {
        {
            std::lock_guard lock(m_);
            done_.emplace(j->seq, std::move(j));
            fresh_ = true;
        }
        done_cv_.notify_all();
    }

    void coordinate() {
        for (;;) {
            std::vector<std::unique_ptr<run_job>> batch;
            std::unique_ptr<run_job> one;
            {
                std::unique_lock lock(m_);
                work_.wait(lock, [&] { return closing_ || !again_.empty() || !queue_.empty(); });
                if (closing_) return;
                if (!again_.empty()) {
                    one = std::move(again_.front());
                    again_.pop_front();
                } else if (!small(*queue_.front())) {
                    one = std::move(queue_.front());
                    queue_.pop_front();
                } else {
                    while (!queue_.empty() && batch.size() < batch_runs && small(*queue_.front())) {
                        batch.push_back(std::move(queue_.front()));
                        queue_.pop_front();
                    }
                }
            }
            if (one) {
                run_partitioner& p = small(*one) ? *small_[0] : *big_;
                one->out = p.check(one->run, reader_, one->taken.get(), one->size);
                finish(std::move(one));
                continue;
            }
            team_.run(batch.size(), [&](std::size_t i, unsigned t) {
                run_job& j = *batch[i];
                j.out = small_[t]->check(j.run, reader_, j.taken.get(), j.size);
            });
            for (auto& j : batch) finish(std::move(j));
        }
    }

    work_team team_;
    byte_buffer memory_;  // all the blocks, shared by turns: the small runs' shares or one large run
    partition_limits small_limits_;
    std::vector<std::unique_ptr<run_partitioner>> small_;
    std::unique_ptr<run_partitioner> big_;
    before_read_fn reader_;

    std::mutex m_;
    std::condition_variable work_, done_cv_;
    std::deque<std::unique_ptr<run_job>> queue_, again_;
    std::map<std::size_t, std::unique_ptr<run_job>> done_;
    std::size_t in_flight_ = 0;
    bool fresh_ = false;
    bool closing_ = false;
    std::atomic<bool> stopping_{false};

    std::mutex progress_m_;
    std::atomic<bool> wanted_{true};
    long seen_row_ = 0;
    int seen_cycle_ = 0;
    std::u16string seen_path_;
    std::uint64_t seen_ = 0, shown_ = 0;

    std::thread coordinator_;
};

// Scrolls to every 100th row and repaints, as the neighbour pass does.
void show_row(grid& dw, long j) {
    if (j % 100 != 0) return;
    (void)dw.setrow(j);
    (void)dw.scrolltorow(j);
    (void)dw.setredraw(true);
    (void)dw.setredraw(false);
}

// Writes what a run found: its groups numbered on from ll_group, its notes.
void write_marks(grid& dw, const run_outcome& out, std::int32_t& ll_group, file_set& grouped) {
    for (const auto& f : out.grouped) grouped.insert(f);
    for (const auto& g : out.groups) {
        ++ll_group;
        for (std::size_t k = 0; k < g.size(); ++k) {
            (void)dw.setitem(g[k], icol_filegroup, ll_group);
            if (k > 0) (void)dw.setitem(g[k], icol_dupsweeper, 1);
        }
    }
    for (const long row : out.unreadable) (void)dw.setitem(row, icol_note, note_read_error);
}

// The runs one after another on this thread.
std::int32_t check_here(main_state& w, host& h, long ll_rows, const partition_limits& limits) {
    grid& dw = w.dw_2;
    run_partitioner partitioner(limits);
    const std::u16string of_rows = u"/" + to_u16(ll_rows);
    std::u16string label, text;
    // The comparison's own texts: one yield and one text per block of a file.
    const before_read_fn before_read = [&](long row, int cycle, std::u16string_view path) {
        h.yield();
        if (h.ib_stop()) return false;
        label.assign(to_u16(row));
        label.append(of_rows);
        compare_progress_text(text, label, cycle, path);
        h.of_setmessage(text);
        return true;
    };

    std::int32_t ll_group = 0;
    // A file in a group is passed over in later runs (a hard link under another
    // extension): one file is never a copy twice nor kept in one group and marked
    // in another.
    file_set grouped;
    std::vector<run_entry> run;
    std::u16string ext;
    bool stopped = false;
    for (long i = 1; i <= ll_rows && !stopped;) {
        const std::int64_t size = dw.getitemint(i, icol_filesizebyte).value_or(0);
        ext.assign(dw.itemview(i, icol_fileext));
        // The run: rows of this size (and extension), each passed with a yield.
        run.clear();
        long j = i;
        for (; j <= ll_rows; ++j) {
            if (j > i && (dw.getitemint(j, icol_filesizebyte).value_or(0) != size ||
                          (!w.cbx_sizecheckonly && dw.itemview(j, icol_fileext) != ext)))
                break;
            h.yield();
            if (h.ib_stop()) {
                stopped = true;
                break;
            }
            show_row(dw, j);
            // Empty files are never opened.
            if (size > 0) run.push_back({j, std::u16string(dw.itemview(j, icol_filepath))});
        }
        if (!stopped && run.size() >= 2) {
            const run_outcome out =
                partitioner.check(run, before_read, &grouped, static_cast<std::uint64_t>(size));
            write_marks(dw, out, ll_group, grouped);
            stopped = out.stopped;
        }
        i = j;
    }
    return ll_group;
}

// The runs on a team of threads; this thread walks the rows, shows progress,
// passes Stop on and writes the marks in list order, as check_here would.
std::int32_t check_on_team(main_state& w, host& h, long ll_rows, const partition_limits& limits,
                           unsigned threads) {
    grid& dw = w.dw_2;
    engine team(limits, threads);
    const std::u16string of_rows = u"/" + to_u16(ll_rows);
    std::u16string label, text, path;

    std::int32_t ll_group = 0;
    file_set grouped;
    std::size_t handed = 0, written = 0;
    // A run was read without knowing what the runs before it grouped: when one of
    // its files is in such a group (a hard link under another extension), it is
    // read again knowing that; if it still disagrees (files changed meanwhile), or
    // Stop came, its groups are left out.
    auto agrees = [&](const run_job& j) {
        return std::all_of(j.out.members.begin(), j.out.members.end(), [&](const auto& f) {
            return grouped.contains(f) == (j.taken && j.taken->contains(f));
        });
    };
    auto write_ready = [&] {
        while (auto j = team.take(written)) {
            if (!agrees(*j)) {
                if (!j->taken && !team.stopping()) {
                    j->taken = std::make_unique<file_set>();
                    for (const auto& f : j->out.members)
                        if (grouped.contains(f)) j->taken->insert(f);
                    j->out = {};
                    team.submit(std::move(j), true);
                    return;
                }
                j->out.groups.clear();
                j->out.grouped.clear();
            }
            write_marks(dw, j->out, ll_group, grouped);
            ++written;
        }
    };
    auto poll = [&] {
        team.wait(poll_interval);
        h.yield();
        if (h.ib_stop()) team.stop();
        long row = 0;
        int cycle = 0;
        if (team.recent_read(row, cycle, path)) {
            label.assign(to_u16(row));
            label.append(of_rows);
            compare_progress_text(text, label, cycle, path);
            h.of_setmessage(text);
        }
        write_ready();
    };

    auto job = std::make_unique<run_job>();
    std::u16string ext;
    bool stopped = false;
    for (long i = 1; i <= ll_rows && !stopped;) {
        const std::int64_t size = dw.getitemint(i, icol_filesizebyte).value_or(0);
        ext.assign(dw.itemview(i, icol_fileext));
        job->run.clear();
        long j = i;
        for (; j <= ll_rows; ++j) {
            if (j > i && (dw.getitemint(j, icol_filesizebyte).value_or(0) != size ||
                          (!w.cbx_sizecheckonly && dw.itemview(j, icol_fileext) != ext)))
                break;
            h.yield();
            if (h.ib_stop()) {
                stopped = true;
                break;
            }
            show_row(dw, j);
            if (size > 0) job->run.push_back({j, std::u16string(dw.itemview(j, icol_filepath))});
        }
        if (!stopped && job->run.size() >= 2) {
            job->seq = handed++;
            job->size = static_cast<std::uint64_t>(size);
            team.submit(std::move(job));
            job = std::make_unique<run_job>();
            write_ready();
            while (team.in_flight() > limits.rows_in_flight && !team.stopping()) poll();
        }
        i = j;
    }
    if (stopped) team.stop();
    while (written < handed) poll();
    return ll_group;
}

}  // namespace

std::int32_t complete_check(main_state& w, host& h, long ll_rows) {
    const unsigned threads = w.check_threads > 0 ? w.check_threads : machine_threads();
    return complete_check(w, h, ll_rows, partition_limits{}, threads);
}

std::int32_t complete_check(main_state& w, host& h, long ll_rows, const partition_limits& limits,
                            unsigned threads) {
    if (threads <= 1) return check_here(w, h, ll_rows, limits);
    return check_on_team(w, h, ll_rows, limits, threads);
}

}  // namespace ds
