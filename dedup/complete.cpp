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
#include <system_error>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "dedup/file_same.h"
#include "dedup/parallel.h"
#include "dedup/partition.h"

namespace ds {

void show_row(grid& dw, long i) {
    if (i % 100 != 0) return;
    (void)dw.setrow(i);
    (void)dw.scrolltorow(i);
    (void)dw.setredraw(true);
    (void)dw.setredraw(false);
}

namespace {

// The least block of a few large files read side by side.
constexpr std::size_t few_large_block = 128 << 10;
// How long this thread waits for the team before it yields to the window again.
constexpr auto poll_interval = std::chrono::milliseconds(15);

// One run for the team, and what it found.
struct run_job {
    std::size_t seq = 0;  // its place among the runs handed out, in list order
    std::uint64_t size = 0;
    std::vector<run_entry> run;
    // What was grouped before it, when it is checked again knowing that.
    std::unique_ptr<known_files> taken;
    run_outcome out;
};

// The memory of the runs read side by side: chunks of the shared memory, the
// lowest free ones first, so that what they touch stays near what they use at
// once, however many threads read.
class chunk_pool {
  public:
    static constexpr std::size_t chunk = 64 << 10;

    chunk_pool(std::byte* base, std::size_t size) : base_(base), used_(size / chunk, false) {}

    [[nodiscard]] std::size_t capacity() const { return used_.size() * chunk; }

    // Takes bytes (at most capacity()) in one piece, waiting until they are free.
    memory_span take(std::size_t bytes) {
        const std::size_t n = std::max<std::size_t>(1, (bytes + chunk - 1) / chunk);
        std::unique_lock lock(m_);
        for (;;) {
            for (std::size_t i = 0, run = 0; i < used_.size(); ++i) {
                run = used_[i] ? 0 : run + 1;
                if (run == n) {
                    const std::size_t first = i + 1 - n;
                    std::fill(used_.begin() + static_cast<std::ptrdiff_t>(first),
                              used_.begin() + static_cast<std::ptrdiff_t>(i + 1), true);
                    return {base_ + first * chunk, n * chunk};
                }
            }
            freed_.wait(lock);
        }
    }

    void give(memory_span s) {
        {
            std::lock_guard lock(m_);
            const std::size_t first = static_cast<std::size_t>(s.data - base_) / chunk;
            std::fill(used_.begin() + static_cast<std::ptrdiff_t>(first),
                      used_.begin() + static_cast<std::ptrdiff_t>(first + s.size / chunk), false);
        }
        freed_.notify_all();
    }

  private:
    std::byte* base_;
    std::mutex m_;
    std::condition_variable freed_;
    std::vector<bool> used_;
};

// The team and its coordinator: runs come in in list order and leave in that
// order once read. Runs whose files fit a little memory in one step are read side
// by side, each by one thread in chunks of the shared memory; a larger run is
// read by the whole team with all the memory.
class engine {
  public:
    engine(const partition_limits& limits, unsigned threads)
        : team_(threads),
          memory_(std::max<std::size_t>(limits.buffer_bytes, chunk_pool::chunk)),
          pool_(memory_.data(), memory_.size()),
          small_limits_(limits) {
        const unsigned n = team_.size();
        // A run read side by side takes no more than its own chunks.
        small_limits_.buffer_bytes =
            std::max<std::size_t>(64, std::min(limits.side_by_side_bytes, pool_.capacity() / n));
        small_limits_.max_open = std::max<std::size_t>(2, limits.max_open / n);
        for (unsigned t = 0; t < n; ++t)
            small_.push_back(std::make_unique<run_partitioner>(small_limits_, nullptr,
                                                               memory_span{memory_.data(), 64}));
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

    // The threads that took part: fewer than asked where no more could start.
    [[nodiscard]] unsigned threads() const { return team_.size(); }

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
        // A small run wakes one thread; any other makes every thread look.
        const bool one = !again && small(*j);
        {
            std::lock_guard lock(m_);
            in_flight_ += j->run.size();
            (again ? again_ : queue_).push_back(std::move(j));
        }
        if (one)
            work_.notify_one();
        else
            work_.notify_all();
    }

    // No more runs but those read again: threads waiting for runs stop waiting.
    void close_input() {
        {
            std::lock_guard lock(m_);
            input_closed_ = true;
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

    // Bytes read so far by all threads (for the progress).
    [[nodiscard]] std::uint64_t bytes_read() const {
        std::uint64_t n = big_->bytes_read();
        for (const auto& p : small_) n += p->bytes_read();
        return n;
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
    // Read side by side: a run whose files its memory holds whole, or a few large
    // files, which stay open and are read in blocks of at least 128 KiB.
    [[nodiscard]] bool small(const run_job& j) const {
        const std::size_t n = j.run.size();
        return run_partitioner::one_step(small_limits_, n, j.size) ||
               (n <= small_limits_.max_open && small_limits_.buffer_bytes / n >= few_large_block);
    }

    // A run read side by side, in chunks of its own: what its files take whole,
    // or a block of few_large_block for each of a few large files.
    run_outcome check_small(run_partitioner& p, run_job& j) {
        const std::size_t n = j.run.size();
        const memory_span mine =
            pool_.take(run_partitioner::one_step(small_limits_, n, j.size)
                           ? run_partitioner::first_step_bytes(small_limits_, n, j.size)
                           : n * (few_large_block + 64));
        p.use_memory(mine);
        run_outcome out = p.check(j.run, reader_, j.taken.get(), j.size);
        pool_.give(mine);
        return out;
    }

    void finish(std::unique_ptr<run_job> j) {
        {
            std::lock_guard lock(m_);
            done_.emplace(j->seq, std::move(j));
            fresh_ = true;
        }
        done_cv_.notify_all();
    }

    // The next run to read side by side, waiting for one while the rows are still
    // being walked; nullptr once a larger run (or one to read again) is next, or
    // nothing more comes.
    std::unique_ptr<run_job> next_small() {
        std::unique_lock lock(m_);
        work_.wait(lock,
                   [&] { return closing_ || input_closed_ || !queue_.empty() || !again_.empty(); });
        if (closing_ || !again_.empty() || queue_.empty() || !small(*queue_.front()))
            return nullptr;
        auto j = std::move(queue_.front());
        queue_.pop_front();
        return j;
    }

    void coordinate() {
        for (;;) {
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
                }
            }
            if (one) {
                one->out = small(*one)
                               ? check_small(*small_[0], *one)
                               : big_->check(one->run, reader_, one->taken.get(), one->size);
                finish(std::move(one));
                continue;
            }
            // Every thread takes small runs one by one as they come, until the
            // queue runs dry or a larger run is next.
            team_.run(team_.size(), [&](std::size_t, unsigned t) {
                while (auto j = next_small()) {
                    j->out = check_small(*small_[t], *j);
                    finish(std::move(j));
                }
            });
        }
    }

    work_team team_;
    byte_buffer memory_;  // all the blocks: the small runs' chunks or one large run, by turns
    chunk_pool pool_;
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
    bool input_closed_ = false;
    std::atomic<bool> stopping_{false};

    std::mutex progress_m_;
    std::atomic<bool> wanted_{true};
    long seen_row_ = 0;
    int seen_cycle_ = 0;
    std::u16string seen_path_;
    std::uint64_t seen_ = 0, shown_ = 0;

    std::thread coordinator_;
};

// Writes what a run found: its groups numbered on from result.groups, its notes.
void write_marks(grid& dw, const run_outcome& out, complete_outcome& result, known_files& grouped) {
    for (const auto& f : out.grouped) grouped.insert(f);
    for (const auto& g : out.groups) {
        ++result.groups;
        for (std::size_t k = 0; k < g.size(); ++k) {
            (void)dw.setitem(g[k], icol_filegroup, result.groups);
            if (k > 0) (void)dw.setitem(g[k], icol_dupsweeper, 1);
        }
        result.copies += static_cast<long>(g.size()) - 1;
    }
    for (const long row : out.unreadable) {
        (void)dw.setitem(row, icol_note, note_read_error);
        result.unreadable_rows.push_back(row);
    }
}

// The structured progress, when the pass keeps one.
struct meter {
    host& h;
    work_progress* rec;
    work_progress quiet;
    work_progress& p() { return rec ? *rec : quiet; }
    void show(long row) {
        p().item = static_cast<std::uint64_t>(row);
        if (rec) h.set_progress(*rec);
    }
};

// The sorted list run by run: the rows of one size (and extension), each passed
// with a yield, its progress record and the repaint of every 100th row.
class run_walk {
  public:
    run_walk(main_state& w, host& h, meter& m, long rows) : w_(w), h_(h), m_(m), rows_(rows) {}

    // The next run's non-empty rows into run (empty files are never opened) and
    // its listed size; false after the last run and on Stop.
    bool next(std::vector<run_entry>& run, std::uint64_t& size) {
        grid& dw = w_.dw_2;
        run.clear();
        if (stopped_ || i_ > rows_) return false;
        const std::int64_t listed = dw.getitemint(i_, icol_filesizebyte).value_or(0);
        dw.itemview(i_, icol_fileext).assign_to(ext_);
        for (long j = i_; j <= rows_; ++j) {
            if (j > i_ && (dw.getitemint(j, icol_filesizebyte).value_or(0) != listed ||
                           (!w_.cbx_sizecheckonly && dw.itemview(j, icol_fileext) != ext_))) {
                i_ = j;
                size = static_cast<std::uint64_t>(listed);
                return true;
            }
            h_.yield();
            if (h_.ib_stop()) {
                stopped_ = true;
                run.clear();
                return false;
            }
            m_.show(j);
            show_row(dw, j);
            if (listed > 0) {
                // One allocation per path: the list keeps its folder part apart.
                const cell_text t = dw.itemview(j, icol_filepath);
                std::u16string& p = run.emplace_back(run_entry{j, {}}).path;
                p.reserve(t.size());
                p.append(t.head());
                p.append(t.tail());
            }
        }
        i_ = rows_ + 1;
        size = static_cast<std::uint64_t>(listed);
        return true;
    }
    [[nodiscard]] bool stopped() const { return stopped_; }

  private:
    main_state& w_;
    host& h_;
    meter& m_;
    long rows_;
    long i_ = 1;
    bool stopped_ = false;
    std::u16string ext_;
};

// The runs one after another on this thread.
complete_outcome check_here(main_state& w, host& h, long ll_rows, const partition_limits& limits,
                            work_progress* rec) {
    complete_outcome result;
    meter m{h, rec, {}};
    run_partitioner partitioner(limits);
    // The bytes of the run being checked: what was read of them so far counts,
    // and all of them once the run is settled.
    struct {
        std::uint64_t base = 0, read_before = 0, bytes = 0;
    } now;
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
        m.p().bytes_done =
            now.base + std::min(partitioner.bytes_read() - now.read_before, now.bytes);
        m.show(row);
        return true;
    };

    // A file in a group is passed over in later runs (a hard link under another
    // extension): one file is never a copy twice nor kept in one group and marked
    // in another.
    known_files grouped;
    std::vector<run_entry> run;
    std::uint64_t size = 0;
    run_walk walk(w, h, m, ll_rows);
    bool stopped = false;
    while (!stopped && walk.next(run, size)) {
        if (run.size() < 2) continue;
        now = {m.p().bytes_done, partitioner.bytes_read(), size * run.size()};
        const run_outcome out = partitioner.check(run, before_read, &grouped, size);
        write_marks(w.dw_2, out, result, grouped);
        stopped = out.stopped;
        if (!stopped) m.p().bytes_done = now.base + now.bytes;
        m.p().found = static_cast<std::uint64_t>(result.groups);
    }
    stopped = stopped || walk.stopped();
    result.stopped = stopped;
    return result;
}

// The runs on a team of threads; this thread walks the rows, shows progress,
// passes Stop on and writes the marks in list order, as check_here would.
complete_outcome check_on_team(main_state& w, host& h, long ll_rows, const partition_limits& limits,
                               unsigned threads, work_progress* rec) {
    grid& dw = w.dw_2;
    complete_outcome result;
    meter m{h, rec, {}};
    // A machine that lets fewer threads start (a process limit) gets the
    // check on fewer: the team's own helpers, or this thread alone.
    std::unique_ptr<engine> started;
    try {
        started = std::make_unique<engine>(limits, threads);
    } catch (const std::system_error&) {
        w.check_threads_started = 1;
        return check_here(w, h, ll_rows, limits, rec);
    }
    engine& team = *started;
    w.check_threads_started = team.threads();
    const std::u16string of_rows = u"/" + to_u16(ll_rows);
    std::u16string label, text, path;
    std::uint64_t settled = 0;  // bytes of the runs whose marks are written
    auto show_bytes = [&] {
        work_progress& p = m.p();
        p.bytes_done = std::max(p.bytes_done, std::max(settled, team.bytes_read()));
        if (p.bytes_total > 0) p.bytes_done = std::min(p.bytes_done, p.bytes_total);
    };

    known_files grouped;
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
                    j->taken = std::make_unique<known_files>();
                    for (const auto& f : j->out.members)
                        if (grouped.contains(f)) j->taken->insert(f);
                    j->out = {};
                    team.submit(std::move(j), true);
                    return;
                }
                j->out.groups.clear();
                j->out.grouped.clear();
            }
            write_marks(dw, j->out, result, grouped);
            if (j->out.stopped) result.stopped = true;
            if (!j->out.stopped) settled += j->size * j->run.size();
            m.p().found = static_cast<std::uint64_t>(result.groups);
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
        show_bytes();
        m.show(row > 0 ? row : static_cast<long>(m.p().item));
    };

    auto job = std::make_unique<run_job>();
    run_walk walk(w, h, m, ll_rows);
    while (walk.next(job->run, job->size)) {
        if (job->run.size() < 2) continue;
        job->seq = handed++;
        team.submit(std::move(job));
        job = std::make_unique<run_job>();
        write_ready();
        while (team.in_flight() > limits.rows_in_flight && !team.stopping()) poll();
    }
    const bool stopped = walk.stopped();
    if (stopped) team.stop();
    team.close_input();
    while (written < handed) poll();
    result.stopped = result.stopped || stopped || team.stopping();
    if (!result.stopped) {
        m.p().bytes_done = m.p().bytes_total > 0 ? m.p().bytes_total : settled;
        if (rec) h.set_progress(*rec);
    }
    return result;
}

}  // namespace

complete_outcome complete_check(main_state& w, host& h, long ll_rows,
                                const partition_limits& limits, work_progress* rec) {
    const unsigned threads =
        std::min(w.check_threads > 0 ? w.check_threads : machine_threads(), max_check_threads);
    w.check_threads_started = 1;
    if (threads <= 1) return check_here(w, h, ll_rows, limits, rec);
    return check_on_team(w, h, ll_rows, limits, threads, rec);
}

}  // namespace ds
