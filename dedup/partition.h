// Splits the files of one run (rows of one listed size) into sets of identical
// bytes, reading each file once where memory allows, in large sequential blocks,
// within fixed memory and open files, on one thread or a team of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_state.h"
#include "base/tunable.h"
#include "dedup/known_files.h"
#include "dedup/parallel.h"
#include "fs/file_set.h"
#include "fs/platform.h"

namespace ds {

// One row of a run, in the list's order.
struct run_entry {
    long row = 0;
    std::u16string path;
};

struct run_outcome {
    // Rows of files with identical bytes, each group ascending, the groups in the
    // order of their first rows. A file listed on several rows counts once, on its
    // first row; its other rows are in no group.
    std::vector<std::vector<long>> groups;
    // Rows whose file could not be opened or read (every row of such a file).
    std::vector<long> unreadable;
    // Every file that took part (was checked against `taken`), for a caller that
    // learns only afterwards which files were taken.
    std::vector<plat::file_info> members;
    // The files of each group, beside its rows: their places in members.
    std::vector<std::vector<std::uint32_t>> group_files;
    // Whether the callback asked to stop: groups holds only the sets whose files
    // were read to their end before it did.
    bool stopped = false;
};

// Whether a run is first split by a hash of each file's first bytes (the whole
// file when it is small), its classes then compared byte for byte.
enum class presplit {
    automatic,  // when the blocks of one step could not hold each file's first bytes
    always,
    never,
};

struct partition_limits {
    // Bytes of all blocks held at once, for all threads together (a run of more
    // than a million files of one size takes 64 bytes per file beyond it).
    std::size_t buffer_bytes = std::size_t{64} << 20;
    // Files held open at once; others are opened again where they stopped.
    std::size_t max_open = 64;
    // Largest block read from one file at a time: a class of a few large files
    // holds this much of each.
    std::size_t max_block = std::size_t{1} << 20;
    // Files up to this size are read whole by the hash split; of larger ones it
    // reads this many bytes first.
    std::size_t head_bytes = std::size_t{1} << 20;
    presplit split = presplit::automatic;
    // Runs of three or more files of at least probe_from bytes (0: none) are
    // first compared on probe_bytes at each end of every file (files of one size
    // that differ mostly do there, at the start or near the end): only the files
    // equal there are read on.
    std::size_t probe_from = std::size_t{64} << 10;
    std::size_t probe_bytes = 4096;
    // On a team: the memory of a run read side by side with others (larger ones
    // are read one at a time by all threads), and the rows handed to the team at
    // most at once (their paths are copies; the walk waits while more are out).
    std::size_t side_by_side_bytes = std::size_t{1} << 20;
    std::size_t rows_in_flight = 16384;
};

namespace tuning {
// The complete check's limits as the program runs with them (partition_limits
// has their meaning); a test sets others to force each fast path on or off.
inline constinit tunable<std::size_t> complete_buffer_bytes{std::size_t{64} << 20};
inline constinit tunable<std::size_t> complete_max_open{64};
inline constinit tunable<std::size_t> complete_max_block{std::size_t{1} << 20};
inline constinit tunable<std::size_t> complete_head_bytes{std::size_t{1} << 20};
inline constinit tunable<presplit> complete_split{presplit::automatic};
inline constinit tunable<std::size_t> complete_probe_from{std::size_t{64} << 10};
inline constinit tunable<std::size_t> complete_probe_bytes{4096};
inline constinit tunable<std::size_t> complete_side_by_side_bytes{std::size_t{1} << 20};
inline constinit tunable<std::size_t> complete_rows_in_flight{16384};
}  // namespace tuning

// The limits from the tunables above.
[[nodiscard]] inline partition_limits tuned_limits() {
    partition_limits l;
    l.buffer_bytes = tuning::complete_buffer_bytes.get();
    l.max_open = tuning::complete_max_open.get();
    l.max_block = tuning::complete_max_block.get();
    l.head_bytes = tuning::complete_head_bytes.get();
    l.split = tuning::complete_split.get();
    l.probe_from = tuning::complete_probe_from.get();
    l.probe_bytes = tuning::complete_probe_bytes.get();
    l.side_by_side_bytes = tuning::complete_side_by_side_bytes.get();
    l.rows_in_flight = tuning::complete_rows_in_flight.get();
    return l;
}

// A stretch of memory the partitioner uses instead of its own (callers that run
// several partitioners in turn share one).
struct memory_span {
    std::byte* data = nullptr;
    std::size_t size = 0;
};

// Called before every block read from a file with the row, the number of that
// file's read (from 1) and its path; returning false stops the check. With a team
// it is called from the team's threads at once.
using before_read_fn = std::function<bool(long row, int cycle, std::u16string_view path)>;

// The check of runs, one at a time. Equality comes from comparing bytes only: a
// hash of each block picks which files to compare. Files are refined class by
// class: every file of a class is read at the same offset, the class is split
// where the blocks differ, and only classes of two or more go on; a block is as
// large as the memory allows for the class (small files are read whole). A run of
// three or more larger files is first compared at both ends of each file, so
// that files which differ there are not read through. A run too large for one
// step is first split by a hash of each file's first bytes (or ends), and every
// file is compared with the first of its hash held in memory, so it is read once;
// a file whose first bytes found no room there is read again to be compared.
// A file that changed size since it was opened, or turned empty, joins no group.
class run_partitioner {
  public:
    // With a team, the files of a run are opened and read on all its threads.
    explicit run_partitioner(partition_limits limits = {}, work_team* team = nullptr,
                             memory_span memory = {});
    ~run_partitioner();
    run_partitioner(const run_partitioner&) = delete;
    run_partitioner& operator=(const run_partitioner&) = delete;

    // Checks one run (its rows in the list's order). A row whose file is in `taken`
    // (in a group already) is passed over like another row of one file. Every
    // file is closed on return.
    // listed_size is the run's size in the list (0: not known), which decides the
    // hash split when it is automatic.
    [[nodiscard]] run_outcome check(const std::vector<run_entry>& run,
                                    const before_read_fn& before_read,
                                    const known_files* taken = nullptr,
                                    std::uint64_t listed_size = 0);

    // Whether a run of `files` files of `size` bytes is read whole in one step
    // within these limits (every file opened once and read in one block).
    [[nodiscard]] static bool one_step(const partition_limits& limits, std::size_t files,
                                       std::uint64_t size);
    // The memory the first step of such a run takes when it is not split by hashes.
    [[nodiscard]] static std::size_t first_step_bytes(const partition_limits& limits,
                                                      std::size_t files, std::uint64_t size);
    // The shared memory for the next checks (none may be running), and their
    // budget when it is less than the limits'.
    void use_memory(memory_span memory) {
        shared_ = memory;
        limits_.buffer_bytes = std::min(buffer_limit_, memory.size);
    }

    // Bytes read from files and files opened so far (for the benchmark and tests).
    [[nodiscard]] std::uint64_t bytes_read() const;
    [[nodiscard]] std::uint64_t files_opened() const;
    // Most files held open at once so far.
    [[nodiscard]] std::size_t most_open() const { return most_open_.n; }
    // Runs that were split by hashes first, and first compared at both ends (for tests).
    [[nodiscard]] std::uint64_t hash_splits() const { return hash_splits_; }
    [[nodiscard]] std::uint64_t probes() const { return probes_; }

  private:
    struct member;
    struct head_table;
    using cls = std::vector<std::uint32_t>;

    // The first step: every row opened once, for its file's identity and its first
    // bytes; then the members, in the list's order.
    void first_step(const std::vector<run_entry>& run, const before_read_fn& before_read,
                    const known_files* taken, std::uint64_t listed_size);
    void read_head(const run_entry& e, std::uint32_t k, unsigned thread,
                   const before_read_fn& before_read, const known_files* taken);
    void resolve(const std::vector<run_entry>& run, const known_files* taken, run_outcome& out);
    void classes_of_heads(std::vector<cls>& parts, std::vector<cls>& pending, run_outcome& out);
    // Classes read together: each member's block at base_ + offset + its place * stride.
    struct step {
        cls c;
        std::size_t block, offset, stride;
    };
    // Reads the next block of every member of every class (each at its offset);
    // false on stop.
    bool read_steps(const std::vector<run_entry>& run, std::vector<step>& batch,
                    const before_read_fn& before_read);
    // Reads the next block (at most `block` bytes) of an open member into `at`.
    void read_block(member& m, std::byte* at, std::size_t block, unsigned thread);
    // Splits the members of c that are still live into sets of equal slots (of
    // two or more; the others are closed).
    void split(cls& c, std::vector<cls>& out);
    // Level 0 sorts by a sample of each block, 1 by a hash of the whole block, 2
    // by the bytes; a set of equal keys whose bytes differ goes a level on.
    void split_level(cls& b, int level, std::vector<cls>& out);
    [[nodiscard]] std::uint64_t key(std::uint32_t i, int level);
    [[nodiscard]] bool same(std::uint32_t a, std::uint32_t b);
    void settle(std::vector<cls>& parts, std::vector<cls>& pending, run_outcome& out);
    void close(member& m);
    // Slots of `stride` bytes for `count` files, in the shared memory when it holds
    // them, else in memory of its own.
    void layout(std::size_t stride, std::size_t count);
    void opened(unsigned thread);
    [[nodiscard]] std::byte* slot(std::size_t i);
    [[nodiscard]] std::size_t block_for(std::size_t files) const;
    void fail(member& m);
    // Runs fn over [0, n) on the team, or here.
    void each(std::size_t n, const team_fn& fn, std::size_t chunk = 1);
    [[nodiscard]] unsigned threads() const { return team_ ? team_->size() : 1; }

    partition_limits limits_;
    std::size_t buffer_limit_;  // limits_.buffer_bytes as given
    work_team* team_;
    memory_span shared_;
    byte_buffer own_;  // used when no shared memory is given, or it is too small
    std::byte* base_ = nullptr;
    std::size_t stride_ = 0;  // bytes between two slots of the current step
    std::vector<member> members_;
    std::vector<std::pair<std::uint32_t, long>> aliases_;  // member, another row of its file
    std::vector<long> unopened_;                           // rows whose file did not open
    std::unique_ptr<head_table> heads_;
    // Counters each thread keeps on a cache line of its own.
    // Relaxed atomics, each written by one thread only: read while a run goes on
    // for the progress.
    struct alignas(64) tally {
        std::atomic<std::uint64_t> bytes{0}, opened{0};
        tally() = default;
        tally(const tally& o) : bytes(o.bytes.load()), opened(o.opened.load()) {}
    };
    struct alignas(64) counter {
        std::atomic<std::size_t> n{0};
    };
    std::vector<tally> tallies_;
    std::atomic<bool> stopping_{false};
    counter open_, most_open_;
    std::uint64_t hash_splits_ = 0;
    std::uint64_t probes_ = 0;
};

}  // namespace ds
