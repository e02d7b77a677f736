// What the rooms of the partition share: the record of each entry of a run and
// the arithmetic of slots and blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dedup/partition.h"

namespace ds {

inline constexpr std::size_t slot_align = 64;
inline constexpr std::uint32_t no_entry = ~std::uint32_t{0};

inline std::size_t round_up(std::size_t n) {
    return (n + slot_align - 1) / slot_align * slot_align;
}

// What memory gives each of `files` files (without the byte that shows an end).
inline std::size_t block_within(const partition_limits& limits, std::size_t files) {
    const std::size_t per = limits.buffer_bytes / std::max<std::size_t>(files, 1);
    // Each slot also holds the byte that shows a file's end, and starts aligned.
    std::size_t b = per > 2 * slot_align ? per - slot_align : 1;
    if (b >= 8192) b -= b % 4096;
    return std::max<std::size_t>(1, std::min(b, limits.max_block));
}

// One row of the run: its file as it was when first opened, and how far it was
// read and compared. A few dozen bytes, whatever the file's size.
struct run_partitioner::entry {
    enum class state : std::uint8_t {
        untried,     // not opened (Stop came first)
        unopened,    // could not be opened
        empty,       // empty now: never compared
        named,       // its device and inode were an earlier row's: not read
        alias,       // another row of a member's file
        read,        // read so far without fault: compared on
        unreadable,  // a read failed
        changed,     // changed since it was opened (size, identity or times)
    };
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    // Until the classes of the first step are made: the hash of the first bytes
    // (keyed), or where its block of the first step is (held); then where its
    // block of the current step is.
    union {
        std::uint64_t key = 0;
        std::byte* at;
    };
    std::uint64_t off = 0;    // bytes compared so far
    std::uint32_t len = 0;    // bytes in its block
    std::int32_t handle = 0;  // 0 while closed
    std::uint32_t cycle = 0;  // reads so far
    std::uint16_t device = 0;
    state st = state::untried;
    bool hashed = false;  // key holds the hash of its bytes from off to its end
};

}  // namespace ds
