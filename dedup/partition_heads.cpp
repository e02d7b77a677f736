// The first stage of a run: every row opened once, for its file's identity and
// its first bytes (or both its ends), kept in a slot of its own when the memory
// holds every file's, else hashed.
#include <bit>
#include <cstring>
#include <string>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "dedup/partition_parts.h"

namespace ds {

void run_partitioner::plan_first_step(std::size_t files, std::uint64_t listed_size) {
    plan_ = {};
    const std::size_t block = block_for(files);
    // Both ends first, at most a quarter of a file each.
    std::size_t probe = 0;
    if (limits_.probe_from > 0 && limits_.probe_bytes > 0 && files >= 3 &&
        listed_size >= limits_.probe_from)
        probe =
            static_cast<std::size_t>(std::min<std::uint64_t>(limits_.probe_bytes, listed_size / 4));
    const std::size_t want = probe
                                 ? 2 * probe
                                 : static_cast<std::size_t>(std::min<std::uint64_t>(
                                       listed_size > 0 ? listed_size : block, limits_.head_bytes));
    plan_.keyed = limits_.split == presplit::always ||
                  (limits_.split == presplit::automatic && listed_size > 0 && block < want);
    if (plan_.keyed) {
        ++hash_splits_;
        plan_.probe = probe;
        plan_.bytes = probe ? 2 * probe : std::max<std::size_t>(1, want);
        // Each thread reads into a buffer of its own; nothing is held.
        plan_.stride = round_up(plan_.bytes + 1);
        layout(plan_.stride, threads());
    } else {
        // No more than the listed size (or the probe's ends): memory is touched
        // only where bytes go.
        std::size_t bytes = listed_size > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                  block, std::max<std::uint64_t>(listed_size, 1)))
                                            : block;
        if (probe && bytes < 2 * probe) probe = 0;
        if (probe) bytes = 2 * probe;
        plan_.probe = probe;
        plan_.bytes = bytes;
        plan_.stride = round_up(bytes + 1);
        layout(plan_.stride, files);
    }
    if (plan_.probe) ++probes_;
    // The table that spares a second read of a file named twice: at most half full.
    const std::size_t want_named = std::max<std::size_t>(64, std::bit_ceil(files * 2));
    if (named_size_ < want_named || named_size_ > 4 * want_named) {
        named_ = std::make_unique<std::atomic<std::uint32_t>[]>(want_named);
        named_size_ = want_named;
    }
    for (std::size_t i = 0; i < named_size_; ++i) named_[i].store(0, std::memory_order_relaxed);
}

void run_partitioner::read_heads(const run_source& run, const before_read_fn& before_read) {
    each(
        run.size(),
        [&](std::size_t k, unsigned thread) {
            read_head(run, static_cast<std::uint32_t>(k), thread, before_read);
        },
        16, plan_.bytes);
}

bool run_partitioner::named_before(std::uint32_t k) {
    const entry& e = entries_[k];
    const std::uint64_t h = (e.inode ^ (std::uint64_t{e.device} << 48)) * 0x9E3779B97F4A7C15ull;
    const std::size_t mask = named_size_ - 1;
    for (std::size_t at = static_cast<std::size_t>(h >> 20) & mask;; at = (at + 1) & mask) {
        std::uint32_t was = named_[at].load(std::memory_order_acquire);
        while (was == 0) {
            if (named_[at].compare_exchange_weak(was, k + 1, std::memory_order_acq_rel))
                return false;
        }
        const entry& other = entries_[was - 1];
        if (other.inode != e.inode || other.device != e.device) continue;
        if (was - 1 < k) return true;
        // A later row got here first: this one takes its place and is read too.
        if (named_[at].compare_exchange_strong(was, k + 1, std::memory_order_acq_rel)) return false;
        --at;  // changed meanwhile: look at this place again
    }
}

void run_partitioner::read_head(const run_source& run, std::uint32_t k, unsigned thread,
                                const before_read_fn& before_read) {
    if (stopping_.load(std::memory_order_relaxed)) return;
    entry& e = entries_[k];
    std::u16string& path = paths_[thread];
    run.path(k, path);
    if (!before_read(run.row(k), 1, path)) {
        stopping_ = true;
        return;
    }
    // The identity comes from the open handle, not from the name again.
    plat::file_info fi;
    const std::int32_t fd = plat::open_read_numbers(path, &fi);
    if (fd < 1) {
        e.st = entry::state::unopened;
        return;
    }
    opened(thread);
    e.handle = fd;
    e.inode = fi.inode;
    e.size = fi.size;
    e.mtime_ns = fi.mtime_ns;
    e.device = device_of(fi, fd);
    if (devices_[e.device].kind != plat::fs_kind::local) ctimes_[k] = fi.ctime_ns;
    // A file that is empty now, or named on an earlier row: not read.
    if (fi.size == 0 || named_before(k)) {
        e.st = fi.size == 0 ? entry::state::empty : entry::state::named;
        close(e);
        return;
    }
    std::byte* at = plan_.keyed ? scratch(thread) : slot(k);
    if (!read_first_bytes(e, at, thread)) {
        close(e);
        return;
    }
    e.st = entry::state::read;
    // Kept open where reading goes on, while few files are.
    if (e.off >= e.size || open_.n > limits_.max_open) close(e);
    if (plan_.keyed) {
        e.key = XXH3_64bits_withSeed(at, e.len, e.size);
        e.hashed = e.len == e.size;  // of the whole file
        e.off = 0;                   // its classes are compared from the start
    } else {
        e.at = at;
    }
}

bool run_partitioner::read_first_bytes(entry& e, std::byte* at, unsigned thread) {
    e.cycle = 1;
    // One read, a byte more where the file should end: a read that delivers it
    // shows the file grew, one that ends short that it shrank.
    auto part = [&](std::byte* to, std::size_t n, std::uint64_t from) {
        const bool to_end = from + n == e.size;
        const std::int64_t got = plat::read_at(e.handle, to, n + (to_end ? 1 : 0), from, e.size);
        if (got < 0) {
            e.st = entry::state::unreadable;
            return false;
        }
        count_bytes(thread, got);
        if (static_cast<std::uint64_t>(got) != n) {
            e.st = entry::state::changed;
            return false;
        }
        return true;
    };
    // A probe: the first and the last bytes of a file larger than four of them
    // (one that shrank since the scan is read as the others are).
    const std::size_t p = plan_.probe;
    if (p > 0 && e.size >= 4 * p) {
        if (!part(at, p, 0) || !part(at + p, p, e.size - p)) return false;
        e.len = static_cast<std::uint32_t>(2 * p);
        e.off = p;
        return true;
    }
    const std::size_t cap = p > 0 ? 2 * p : plan_.bytes;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(e.size, cap));
    if (!part(at, n, 0)) return false;
    e.len = static_cast<std::uint32_t>(n);
    e.off = n;
    return true;
}

}  // namespace ds
