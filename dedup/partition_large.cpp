// Classes too large to read side by side in blocks that pay (thousands of files
// of one size equal at their ends): each file's rest is read once and hashed, so
// that files of other bytes part at once; the files of one hash are then each
// compared with the first of them, whose bytes are held a piece at a time, so
// every file is read once more and never in small blocks.
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "dedup/partition_parts.h"

namespace ds {

namespace {

// Side by side, a block smaller than this (or than the rest of the files) costs
// more in reads and openings than hashing the rest of every file once.
constexpr std::size_t least_block = 64 << 10;

}  // namespace

bool run_partitioner::large_class(const cls& c, std::size_t block) const {
    if (c.size() <= 2) return false;
    const entry& m = entries_[c[0]];
    return block < std::min<std::uint64_t>(m.size - m.off, least_block);
}

bool run_partitioner::reopen(entry& m, std::u16string_view path, unsigned thread) {
    if (m.handle != 0) return true;
    // A file replaced or changed meanwhile is no longer the one compared so far.
    plat::file_info now;
    const std::int32_t fd = plat::open_read_numbers(path, &now);
    if (fd < 1) {
        fail(m);
        return false;
    }
    m.handle = fd;
    opened(thread);
    if (now.inode != m.inode || now.device != devices_[m.device].number || now.size != m.size ||
        now.mtime_ns != m.mtime_ns) {
        m.st = entry::state::changed;
        close(m);
        return false;
    }
    return true;
}

bool run_partitioner::hash_rest(const run_source& run, cls& c, std::vector<cls>& pending,
                                const before_read_fn& before_read) {
    const entry& first = entries_[c[0]];
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(
        limits_.max_block, std::max<std::uint64_t>(first.size - first.off, 1)));
    layout(round_up(piece + 1), threads());
    each(
        c.size(),
        [&](std::size_t i, unsigned thread) { hash_one(run, c[i], piece, thread, before_read); }, 1,
        piece);
    if (stopping_) return false;
    // Files of one hash of their rest make a class, compared next.
    cls live;
    for (const std::uint32_t i : c) {
        if (entries_[i].st == entry::state::read)
            live.push_back(i);
        else
            close(entries_[i]);
    }
    classes_of_keys(std::move(live), pending);
    return true;
}

bool run_partitioner::read_piece(entry& m, std::byte* at, std::size_t n, unsigned thread) {
    const bool last = m.off + n == m.size;
    const std::int64_t got = plat::read_at(m.handle, at, n + (last ? 1 : 0), m.off, m.size);
    ++m.cycle;
    if (got < 0) {
        fail(m);
        return false;
    }
    count_bytes(thread, got);
    if (static_cast<std::uint64_t>(got) != n) {
        m.st = entry::state::changed;
        close(m);
        return false;
    }
    return true;
}

bool run_partitioner::open_for(const run_source& run, std::uint32_t i, unsigned thread,
                               const before_read_fn& before_read) {
    if (stopping_.load(std::memory_order_relaxed)) return false;
    entry& m = entries_[i];
    std::u16string& path = paths_[thread];
    run.path(i, path);
    if (!before_read(run.row(i), static_cast<int>(m.cycle + 1), path)) {
        stopping_ = true;
        return false;
    }
    return reopen(m, path, thread);
}

void run_partitioner::hash_one(const run_source& run, std::uint32_t i, std::size_t piece,
                               unsigned thread, const before_read_fn& before_read) {
    if (!open_for(run, i, thread, before_read)) return;
    entry& m = entries_[i];
    std::byte* buf = scratch(thread);
    std::uint64_t key = m.size;
    // Read piece by piece from where it was compared; off stays there.
    const std::uint64_t from = m.off;
    for (; m.off < m.size;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, m.size - m.off));
        if (!read_piece(m, buf, n, thread)) {
            m.off = from;
            return;
        }
        key = XXH3_64bits_withSeed(buf, n, key);
        m.off += n;
    }
    m.off = from;
    m.key = key;
    m.hashed = true;
    if (open_.n > limits_.max_open) close(m);
}

bool run_partitioner::compare_with_first(const run_source& run, cls& c, std::vector<cls>& pending,
                                         const before_read_fn& before_read) {
    cls alive = c;
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(
        limits_.max_block,
        std::max<std::uint64_t>(entries_[alive[0]].size - entries_[alive[0]].off, 1)));
    layout(round_up(piece + 1), threads() + 1);
    std::byte* held = slot(threads());
    std::vector<std::uint8_t> differs;
    while (alive.size() >= 2 && !stopping_) {
        entry& r = entries_[alive[0]];
        if (r.off >= r.size) break;
        // The first file's next piece, held.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, r.size - r.off));
        if (!open_for(run, alive[0], threads(), before_read)) {
            if (stopping_) break;
        } else if (read_piece(r, held, n, threads())) {
            r.off += n;
        }
        if (r.st != entry::state::read) {
            // The others were equal up to here: they go on without it.
            alive.erase(alive.begin());
            if (alive.size() >= 2) pending.push_back(std::move(alive));
            return !stopping_;
        }
        // Every other file's piece, compared with it.
        differs.assign(alive.size(), 0);
        each(
            alive.size() - 1,
            [&](std::size_t i, unsigned thread) {
                if (!open_for(run, alive[i + 1], thread, before_read)) return;
                entry& m = entries_[alive[i + 1]];
                std::byte* buf = scratch(thread);
                if (!read_piece(m, buf, n, thread)) return;
                if (std::memcmp(buf, held, n) != 0) {
                    differs[i + 1] = 1;
                    return;
                }
                m.off += n;
                if (m.off == m.size || open_.n > limits_.max_open) close(m);
            },
            1, n);
        if (r.off == r.size || open_.n > limits_.max_open) close(r);
        alive = part_with_first(alive, differs, pending);
    }
    if (stopping_) return false;
    if (alive.size() >= 2) {
        groups_.push_back(alive);
    } else {
        for (const std::uint32_t i : alive) close(entries_[i]);
    }
    return true;
}

run_partitioner::cls run_partitioner::part_with_first(const cls& alive,
                                                      const std::vector<std::uint8_t>& differs,
                                                      std::vector<cls>& pending) {
    // Files of other bytes than the first's (almost never, as their hashes
    // agree) are compared among themselves from where they were equal.
    cls same{alive[0]}, other;
    for (std::size_t i = 1; i < alive.size(); ++i) {
        if (entries_[alive[i]].st != entry::state::read) continue;
        (differs[i] ? other : same).push_back(alive[i]);
    }
    if (other.size() >= 2) {
        pending.push_back(std::move(other));
    } else {
        for (const std::uint32_t i : other) close(entries_[i]);
    }
    return same;
}

}  // namespace ds
