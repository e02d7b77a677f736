// The team's side of the complete check: the runs handed out as work, small ones
// in batches read by one thread each, a large one by every thread; this thread's
// side: the walk, the window, Stop, and the runs settled in the list's order.
#include "dedup/check_team.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "base/byte_buffer.h"
#include "base/text.h"
#include "dedup/file_same.h"
#include "dedup/known_files.h"
#include "dedup/parallel.h"
#include "dedup/partition.h"
#include "dedup/run_marks.h"
#include "dedup/run_walk.h"

namespace ds {

namespace {

// The least block of a few large files read side by side.
constexpr std::size_t few_large_block = 128 << 10;
// How long this thread waits for the team before it yields to the window again.
constexpr auto poll_interval = std::chrono::milliseconds(15);
// The files of small runs one thread takes at once.
constexpr std::size_t batch_files = 256;

// Consecutive runs the team takes as one piece of work: small ones read by one
// thread, or one large run read by all.
struct work_item {
    std::size_t first = 0, end = 0;
    bool large = false;
};

class team_reader {
  public:
    team_reader(const grid& dw, const partition_limits& limits, unsigned threads,
                const std::vector<run_span>& runs)
        : dw_(dw),
          runs_(runs),
          team_(threads),
          memory_(std::max<std::size_t>(limits.buffer_bytes, 64 << 10)),
          limits_(limits),
          small_limits_(limits),
          out_(runs.size()),
          ready_(std::make_unique<std::atomic<bool>[]>(runs.size())) {
        const unsigned n = team_.size();
        // A run read by one thread beside the others takes no more than its chunk.
        chunk_ = std::max<std::size_t>(64, std::min(limits.side_by_side_bytes, memory_.size() / n));
        small_limits_.buffer_bytes = chunk_;
        small_limits_.max_open = std::max<std::size_t>(2, limits.max_open / n);
        for (unsigned t = 0; t < n; ++t)
            small_.push_back(std::make_unique<run_partitioner>(
                small_limits_, nullptr, memory_span{memory_.data() + t * chunk_, chunk_}));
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

    ~team_reader() {
        stop();
        coordinator_.join();
    }

    // The threads that take part: fewer than asked where no more could start.
    [[nodiscard]] unsigned threads() const { return team_.size(); }

    team_reader(const team_reader&) = delete;
    team_reader& operator=(const team_reader&) = delete;

    // The outcome of run i once it has been read (it is taken then), else nullptr.
    std::unique_ptr<run_outcome> take(std::size_t i) {
        if (!ready_[i].load(std::memory_order_acquire)) return nullptr;
        return std::move(out_[i]);
    }

    // Waits until the team is done or the time is up; true once it is done.
    bool wait(std::chrono::milliseconds t) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, t, [&] { return finished_; });
        return finished_;
    }

    [[nodiscard]] std::uint64_t bytes_read() const {
        std::uint64_t n = big_->bytes_read();
        for (const auto& p : small_) n += p->bytes_read();
        return n;
    }

    void stop() { stopping_ = true; }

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
    // Read by one thread: a run whose files its chunk holds whole, or a few large
    // files, which stay open and are read in blocks of at least 128 KiB.
    [[nodiscard]] bool small(const run_span& r) const {
        return run_partitioner::one_step(small_limits_, r.count, r.size) ||
               (r.count <= small_limits_.max_open && chunk_ / r.count >= few_large_block);
    }

    [[nodiscard]] std::vector<work_item> items() const {
        std::vector<work_item> out;
        for (std::size_t i = 0; i < runs_.size();) {
            if (!small(runs_[i])) {
                out.push_back({i, i + 1, true});
                ++i;
                continue;
            }
            work_item it{i, i, false};
            std::size_t files = 0;
            while (it.end < runs_.size() && small(runs_[it.end]) && files < batch_files)
                files += runs_[it.end++].count;
            out.push_back(it);
            i = it.end;
        }
        return out;
    }

    void done(std::size_t i, run_outcome out) {
        out_[i] = std::make_unique<run_outcome>(std::move(out));
        ready_[i].store(true, std::memory_order_release);
    }

    list_run source(const run_span& r) const {
        return list_run(dw_, icol_filepath, r.first, r.count);
    }

    // Small runs that follow one another: each batch by one thread, on as many
    // threads as pay for files of their size.
    void read_small(const std::vector<work_item>& items, std::size_t from, std::size_t to) {
        std::uint64_t bytes = 0, files = 0;
        for (std::size_t k = from; k < to; ++k)
            for (std::size_t i = items[k].first; i < items[k].end; ++i) {
                bytes += runs_[i].size * runs_[i].count;
                files += runs_[i].count;
            }
        const unsigned few = limits_.small_file_threads;
        const unsigned most = few > 0 && bytes <= limits_.small_file_bytes * files ? few : 0;
        team_.run(
            to - from,
            [&](std::size_t k, unsigned t) {
                for (std::size_t i = items[from + k].first; i < items[from + k].end; ++i)
                    done(i, small_[t]->check(source(runs_[i]), reader_, runs_[i].size));
            },
            1, most);
    }

    void coordinate() {
        const std::vector<work_item> all = items();
        for (std::size_t k = 0; k < all.size() && !stopping_;) {
            if (all[k].large) {
                const run_span& r = runs_[all[k].first];
                done(all[k].first, big_->check(source(r), reader_, r.size));
                ++k;
                continue;
            }
            std::size_t end = k;
            while (end < all.size() && !all[end].large) ++end;
            read_small(all, k, end);
            k = end;
        }
        {
            std::lock_guard lock(m_);
            finished_ = true;
        }
        cv_.notify_all();
    }

    const grid& dw_;
    const std::vector<run_span>& runs_;
    work_team team_;
    byte_buffer memory_;  // all the blocks: the small runs' chunks or one large run, by turns
    std::size_t chunk_ = 0;
    partition_limits limits_, small_limits_;
    std::vector<std::unique_ptr<run_partitioner>> small_;
    std::unique_ptr<run_partitioner> big_;
    before_read_fn reader_;

    std::vector<std::unique_ptr<run_outcome>> out_;
    std::unique_ptr<std::atomic<bool>[]> ready_;
    std::mutex m_;
    std::condition_variable cv_;
    bool finished_ = false;
    std::atomic<bool> stopping_{false};

    std::mutex progress_m_;
    std::atomic<bool> wanted_{true};
    long seen_row_ = 0;
    int seen_cycle_ = 0;
    std::u16string seen_path_;
    std::uint64_t seen_ = 0, shown_ = 0;

    std::thread coordinator_;
};

// The runs of the list walked here: every row with a yield.
std::vector<run_span> walk_runs(main_state& w, host& h, meter& m, long rows, bool& stopped) {
    std::vector<run_span> runs;
    run_walk walk(w, h, m, rows, false);
    run_span r;
    while (walk.next(r))
        if (r.checked()) runs.push_back(r);
    stopped = walk.stopped();
    return runs;
}

// This thread's side of a check on a team: the window yielded to, Stop passed
// on, the texts of recent reads, and the runs settled in the list's order.
class team_pass {
  public:
    team_pass(grid& dw, host& h, meter& m, long rows, const std::vector<run_span>& runs,
              team_reader& team)
        : dw_(dw), h_(h), m_(m), runs_(runs), team_(team), of_rows_(u"/" + to_u16(rows)) {}

    // Until the team is done: every few milliseconds the window, Stop, a text and
    // the runs read so far.
    void follow() {
        for (bool done = false; !done;) {
            done = team_.wait(poll_interval);
            h_.yield();
            if (h_.ib_stop()) team_.stop();
            show_recent_read();
            settle_ready();
            show();
        }
        settle_ready();
    }

    // The marks of every run settled; the rows it never read: Stop came first.
    void finish(complete_outcome& result, long rows) {
        if (next_ < runs_.size()) stopped_ = true;
        write_marks(dw_, marks_, result);
        result.stopped = result.stopped || stopped_;
        if (!result.stopped) {
            m_.p().item = static_cast<std::uint64_t>(rows);
            m_.p().bytes_done = m_.p().bytes_total > 0 ? m_.p().bytes_total : settled_;
        }
        show();
    }

  private:
    // The text of a recent read, of a row no earlier than the one shown: the
    // threads read side by side, and the row counter never goes back.
    void show_recent_read() {
        long row = 0;
        int cycle = 0;
        if (!team_.recent_read(row, cycle, path_) || row < shown_row_) return;
        shown_row_ = row;
        label_.assign(to_u16(row));
        label_.append(of_rows_);
        compare_progress_text(text_, label_, cycle, path_);
        h_.of_setmessage(text_);
    }

    // The runs read so far, in order: their groups against the files grouped
    // before them, their marks kept for the end.
    void settle_ready() {
        while (next_ < runs_.size()) {
            auto out = team_.take(next_);
            if (!out) break;
            const run_span& r = runs_[next_];
            if (out->stopped) stopped_ = true;
            if (!out->stopped) settled_ += r.size * r.count;
            found_ += static_cast<std::uint64_t>(settle_run(dw_, *out, grouped_, h_, marks_));
            m_.p().item =
                std::max<std::uint64_t>(m_.p().item, static_cast<std::uint64_t>(r.last()));
            ++next_;
        }
    }

    void show() {
        work_progress& p = m_.p();
        p.found = found_;
        p.bytes_done = std::max(p.bytes_done, std::max(settled_, team_.bytes_read()));
        if (p.bytes_total > 0) p.bytes_done = std::min(p.bytes_done, p.bytes_total);
        m_.show(0);
    }

    grid& dw_;
    host& h_;
    meter& m_;
    const std::vector<run_span>& runs_;
    team_reader& team_;
    const std::u16string of_rows_;
    std::u16string label_, text_, path_;
    known_files grouped_;
    run_marks marks_;
    std::size_t next_ = 0;
    std::uint64_t settled_ = 0, found_ = 0;  // bytes and groups of the runs settled
    long shown_row_ = 0;
    bool stopped_ = false;
};

}  // namespace

std::optional<complete_outcome> check_on_team(main_state& w, host& h, long ll_rows,
                                              const partition_limits& limits, unsigned threads,
                                              work_progress* rec) {
    complete_outcome result;
    meter m{h, rec, {}};
    bool stopped = false;
    const std::vector<run_span> runs = walk_runs(w, h, m, ll_rows, stopped);
    if (stopped) {
        result.stopped = true;
        return result;
    }
    // Every thread asked for is started (small runs take only those that pay),
    // so that a process limit shows.
    std::unique_ptr<team_reader> started;
    try {
        started = std::make_unique<team_reader>(w.dw_2, limits, threads, runs);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    team_reader& team = *started;
    w.check_threads_started = team.threads();
    team_pass pass(w.dw_2, h, m, ll_rows, runs, team);
    pass.follow();
    pass.finish(result, ll_rows);
    return result;
}

}  // namespace ds
