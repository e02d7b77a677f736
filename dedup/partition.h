// Splits the files of one run (rows of one listed size) into sets of identical
// bytes, in a chain of stages as duplicate finders do: every row opened once for
// its file's identity and first bytes (or both ends), rows of one file taken
// once, classes by those bytes (compared in memory, or by a hash of them when
// the memory cannot hold them), then each class read on block by block and split
// where the blocks differ. Within fixed memory and open files, on one thread or
// a team of them; the memory a run takes follows the run (a few dozen bytes per
// file and the blocks it reads).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/byte_buffer.h"
#include "dedup/check_limits.h"
#include "dedup/parallel.h"
#include "dedup/run_source.h"
#include "fs/platform.h"

namespace ds {

// A file of a run's groups, as much of it as plat::same_file reads but its
// change time (run_outcome::ctimes).
struct outcome_file {
    std::uint64_t inode = 0;
    std::int64_t mtime_ns = 0;
    std::uint32_t device = 0;  // in run_outcome::devices
};

struct run_outcome {
    // The groups, one after another: group g holds rows [ends[g - 1], ends[g]) of
    // files with identical bytes, each group ascending, the groups in the order of
    // their first rows. A file listed on several rows counts once, on its first
    // row; its other rows are in no group.
    std::vector<std::uint32_t> rows;
    std::vector<std::uint32_t> ends;
    // Beside the rows their files, and the size of each group's files (for a
    // caller that passes over files it grouped before).
    std::vector<outcome_file> files;
    std::vector<std::uint64_t> sizes;
    // Beside the files, their change times when a device is not plainly local
    // (only there do two names of one size and time make one file); else empty.
    std::vector<std::int64_t> ctimes;
    struct device {
        std::uint64_t number;
        plat::fs_kind kind;
    };
    std::vector<device> devices;
    // Rows whose file could not be opened or read (every row of such a file), in
    // order, and beside each its file when it was opened.
    std::vector<long> unreadable;
    std::vector<std::optional<plat::file_info>> unreadable_files;
    // Whether the callback asked to stop: the groups hold only the sets whose files
    // were read to their end before it did.
    bool stopped = false;

    [[nodiscard]] std::size_t group_count() const { return ends.size(); }
    [[nodiscard]] std::size_t group_begin(std::size_t g) const { return g == 0 ? 0 : ends[g - 1]; }
    // The file of rows[k], of group g.
    [[nodiscard]] plat::file_info file(std::size_t g, std::size_t k) const;
    // The groups' rows, group by group.
    [[nodiscard]] std::vector<std::vector<long>> groups() const;
};

// The check of runs, one at a time. Equality comes from comparing bytes only: a
// hash picks which files to compare. Every file of a class is read at the same
// offset, the class is split where the blocks differ, and only classes of two or
// more go on; a block is as large as the memory allows for the class (small
// files are read whole). A file that changed size since it was opened, or turned
// empty, joins no group.
class run_partitioner {
  public:
    // With a team, the files of a run are opened and read on its threads.
    explicit run_partitioner(partition_limits limits = {}, work_team* team = nullptr,
                             memory_span memory = {});
    ~run_partitioner();
    run_partitioner(const run_partitioner&) = delete;
    run_partitioner& operator=(const run_partitioner&) = delete;

    // Checks one run (its rows in the list's order); every file is closed on
    // return. listed_size is the run's size in the list (0: not known), which
    // chooses how its first bytes are compared.
    [[nodiscard]] run_outcome check(const run_source& run, const before_read_fn& before_read,
                                    std::uint64_t listed_size = 0);
    [[nodiscard]] run_outcome check(const std::vector<run_entry>& run,
                                    const before_read_fn& before_read,
                                    std::uint64_t listed_size = 0) {
        return check(entry_run(run), before_read, listed_size);
    }

    // Whether a run of `files` files of `size` bytes is read whole in one step
    // within these limits (every file opened once and read in one block).
    [[nodiscard]] static bool one_step(const partition_limits& limits, std::size_t files,
                                       std::uint64_t size);
    // The memory the first step of such a run takes.
    [[nodiscard]] static std::size_t first_step_bytes(const partition_limits& limits,
                                                      std::size_t files, std::uint64_t size);
    // Bytes read from files and files opened so far (for the benchmark and tests).
    [[nodiscard]] std::uint64_t bytes_read() const;
    [[nodiscard]] std::uint64_t files_opened() const;
    // Most files held open at once so far.
    [[nodiscard]] std::size_t most_open() const { return most_open_.n; }
    // Runs that were split by hashes first, and first compared at both ends (for tests).
    [[nodiscard]] std::uint64_t hash_splits() const { return hash_splits_; }
    [[nodiscard]] std::uint64_t probes() const { return probes_; }

  private:
    struct entry;
    using cls = std::vector<std::uint32_t>;
    // Classes read together: each member's block at base_ + offset + its place * stride.
    struct step {
        cls c;
        std::size_t block, offset, stride;
    };
    // How the first step reads and compares: held, every file's first bytes in a
    // slot of its own, compared there; keyed, by a hash of them, the classes then
    // read again from the start.
    struct first_plan {
        bool keyed = false;
        std::size_t probe = 0;  // bytes read at each end first (0: none)
        std::size_t bytes = 0;  // without a probe: bytes of a file the first step reads
        std::size_t stride = 0;
    };

    // ---- The stages (partition_heads.cpp, partition_same.cpp, partition_blocks.cpp) ----
    void plan_first_step(std::size_t files, std::uint64_t listed_size);
    // Every row opened once: its file's identity and its first bytes (or ends).
    void read_heads(const run_source& run, const before_read_fn& before_read);
    void read_head(const run_source& run, std::uint32_t k, unsigned thread,
                   const before_read_fn& before_read);
    bool read_first_bytes(entry& e, std::byte* at, unsigned thread);
    // Whether an earlier row names the file of entry k, by its device and inode:
    // then it is not read (rows of one file are told apart afterwards, in order).
    bool named_before(std::uint32_t k);
    // Rows of a file seen on an earlier row, and files empty now: no members.
    cls remove_same_files();
    // The members among the entries opened, each linked to the first entry of its
    // file (no_entry: none); the others become other rows of their members.
    cls members_of(const cls& opened, const std::vector<std::uint32_t>& first);
    // The classes of the first bytes: compared in their slots, or by their hashes.
    void group_by_prefix(cls members, std::vector<cls>& pending);
    // Classes of the files of equal size and key (singles closed), into pending
    // with the first rows last.
    void classes_of_keys(cls live, std::vector<cls>& pending);
    // Each class read on block by block until it is settled; false on stop.
    bool group_by_contents(const run_source& run, std::vector<cls>& pending,
                           const before_read_fn& before_read);
    void collect(const run_source& run, run_outcome& out);

    // ---- Reading and comparing blocks (partition_blocks.cpp) ----
    bool read_steps(const run_source& run, std::vector<step>& batch,
                    const before_read_fn& before_read);
    void read_block(entry& m, std::byte* at, std::size_t block, unsigned thread);
    // Splits the members of c that are still live into sets of equal blocks (of
    // two or more; the others are closed): the settled ones into groups_, the
    // others into pending.
    void split(cls& c, std::vector<cls>& pending);
    void split_level(cls& b, int level, std::vector<cls>& out);
    [[nodiscard]] std::uint64_t block_key(std::uint32_t i, int level) const;
    [[nodiscard]] bool same(std::uint32_t a, std::uint32_t b) const;
    void settle(std::vector<cls>& parts, std::vector<cls>& pending);
    // A class too large to read side by side in blocks that pay (partition_large.cpp):
    // split by hashes of the rest of each file first, then each set of one hash
    // compared file by file with its first file, whose bytes are held piece by piece.
    [[nodiscard]] bool large_class(const cls& c, std::size_t block) const;
    bool hash_rest(const run_source& run, cls& c, std::vector<cls>& pending,
                   const before_read_fn& before_read);
    bool compare_with_first(const run_source& run, cls& c, std::vector<cls>& pending,
                            const before_read_fn& before_read);
    // Opens a member again where it stopped; false when it is gone or changed.
    bool reopen(entry& m, std::u16string_view path, unsigned thread);
    // The same after the callback for the member's next read; false on stop too.
    bool open_for(const run_source& run, std::uint32_t i, unsigned thread,
                  const before_read_fn& before_read);
    // Reads n bytes of an open member at its offset (off is left as it is);
    // false when it cannot be read or changed.
    bool read_piece(entry& m, std::byte* at, std::size_t n, unsigned thread);
    void hash_one(const run_source& run, std::uint32_t i, std::size_t piece, unsigned thread,
                  const before_read_fn& before_read);
    // The files of `alive` still equal to its first (differs: 0), the others a
    // class of their own in pending.
    cls part_with_first(const cls& alive, const std::vector<std::uint8_t>& differs,
                        std::vector<cls>& pending);

    // ---- Files, memory and the team (partition.cpp) ----
    [[nodiscard]] plat::file_info info(const entry& e) const;
    // The change time of a file on a file system that is not plainly local (the
    // only ones where two names of one size and time may be one file); 0 else.
    [[nodiscard]] std::int64_t ctime_of(const entry& e) const;
    [[nodiscard]] std::uint16_t device_of(const plat::file_info& fi, std::int32_t fd);
    void close(entry& e);
    void fail(entry& e);
    void opened(unsigned thread);
    void count_bytes(unsigned thread, std::int64_t n);
    // Slots of `stride` bytes for `count` files, in the shared memory when it holds
    // them, else in memory of its own.
    void layout(std::size_t stride, std::size_t count);
    [[nodiscard]] std::byte* slot(std::size_t i) { return base_ + i * stride_; }
    [[nodiscard]] std::size_t block_for(std::size_t files) const;
    [[nodiscard]] std::byte* scratch(unsigned thread);
    // Runs fn over [0, n) on the team (chunk items at a time, on as many threads
    // as pay for reads of `bytes` each), or here.
    void each(std::size_t n, const team_fn& fn, std::size_t chunk, std::uint64_t bytes);
    [[nodiscard]] unsigned threads() const { return team_ ? team_->size() : 1; }

    partition_limits limits_;
    work_team* team_;
    memory_span shared_;
    byte_buffer own_;  // used when no shared memory is given, or it is too small
    std::byte* base_ = nullptr;
    std::size_t stride_ = 0;  // bytes between two slots of the current step
    first_plan plan_;
    std::vector<entry> entries_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> aliases_;  // entry, the member it names
    std::vector<cls> groups_;                                       // settled classes
    // Entries by device and inode while the first step runs (0: free; else k + 1).
    std::unique_ptr<std::atomic<std::uint32_t>[]> named_;
    std::size_t named_size_ = 0;
    // The devices of the run's files with the kind of each, asked once per device.
    using device = run_outcome::device;
    std::vector<device> devices_;
    std::mutex devices_m_;
    // The entries' change times, kept from the first device that is not plainly local on.
    std::vector<std::int64_t> ctimes_;
    std::uint64_t run_id_ = 0;  // the number of the run being checked
    // Counters each thread keeps on a cache line of its own (one more for this
    // thread's reads beside the team's). Relaxed atomics, each written by one
    // thread only: read while a run goes on for the progress.
    struct alignas(64) tally {
        std::atomic<std::uint64_t> bytes{0}, opened{0};
        tally() = default;
        tally(const tally& o) : bytes(o.bytes.load()), opened(o.opened.load()) {}
    };
    struct alignas(64) counter {
        std::atomic<std::size_t> n{0};
    };
    std::vector<tally> tallies_;
    // Each thread's path of the file it opens, and one more for this thread's own.
    std::vector<std::u16string> paths_;
    std::atomic<bool> stopping_{false};
    counter open_, most_open_;
    std::uint64_t hash_splits_ = 0;
    std::uint64_t probes_ = 0;
};

}  // namespace ds
