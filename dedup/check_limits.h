// What the complete check may take: memory, open files, block sizes, when a run
// is first compared on hashes of its files' first bytes or on both their ends,
// and how many threads pay for files of a size. The tunables beside them force
// each way on and off in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/tunable.h"

namespace ds {

// Whether a run is first split by a hash of each file's first bytes, its classes
// then compared byte for byte from the start.
enum class presplit {
    automatic,  // when the memory could not hold each file's first bytes
    always,
    never,
};

struct partition_limits {
    // Bytes of all blocks held at once, for all threads together.
    std::size_t buffer_bytes = std::size_t{64} << 20;
    // Files held open at once; others are opened again where they stopped.
    std::size_t max_open = 64;
    // Largest block read from one file at a time: a class of a few large files
    // holds this much of each.
    std::size_t max_block = std::size_t{1} << 20;
    // Bytes of each file the hash split reads first (the whole file when it is
    // no larger).
    std::size_t head_bytes = std::size_t{4} << 10;
    presplit split = presplit::automatic;
    // Runs of three or more files of at least probe_from bytes (0: none) are
    // first compared on up to probe_bytes at each end of every file (a quarter
    // of a smaller file at most; files of one size that differ mostly do there,
    // at the start or near the end): only the files equal there are read on.
    std::size_t probe_from = std::size_t{8} << 10;
    std::size_t probe_bytes = 4096;
    // On a team: the memory of a run read by one thread beside the others
    // (larger ones are read one at a time by the team), and the bytes of the
    // blocks a large run's classes are read into at once after its first step.
    std::size_t side_by_side_bytes = std::size_t{1} << 20;
    std::size_t step_bytes = std::size_t{2} << 20;
    // Threads that pay for files of up to small_file_bytes read whole (opening
    // and closing take the kernel's lock of the process's files, which more
    // threads only wait for); larger reads use every thread. 0: every thread.
    unsigned small_file_threads = 6;
    std::size_t small_file_bytes = std::size_t{256} << 10;
};

namespace tuning {
// The complete check's limits as the program runs with them (partition_limits
// has their meaning); a test sets others to force each fast path on or off.
inline constinit tunable<std::size_t> complete_buffer_bytes{std::size_t{64} << 20};
inline constinit tunable<std::size_t> complete_max_open{64};
inline constinit tunable<std::size_t> complete_max_block{std::size_t{1} << 20};
inline constinit tunable<std::size_t> complete_head_bytes{std::size_t{4} << 10};
inline constinit tunable<presplit> complete_split{presplit::automatic};
inline constinit tunable<std::size_t> complete_probe_from{std::size_t{8} << 10};
inline constinit tunable<std::size_t> complete_probe_bytes{4096};
inline constinit tunable<std::size_t> complete_side_by_side_bytes{std::size_t{1} << 20};
inline constinit tunable<std::size_t> complete_step_bytes{std::size_t{2} << 20};
inline constinit tunable<unsigned> complete_small_file_threads{6};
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
    l.step_bytes = tuning::complete_step_bytes.get();
    l.small_file_threads = tuning::complete_small_file_threads.get();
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

}  // namespace ds
