// The classes of a run: made from the first bytes (in their slots, or by their
// hashes), then read on block by block, every member of a class at one offset,
// and split where the blocks differ; a hash of each block only sorts them, byte
// comparison decides.
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "dedup/partition_parts.h"

namespace ds {

namespace {

constexpr std::size_t sample_piece = 32;
// Bytes below which a step's reads are not worth waking the team for.
constexpr std::uint64_t team_bytes = 1 << 20;

// The classes to read next stand last: the first rows first.
void first_rows_last(std::vector<std::vector<std::uint32_t>>& classes) {
    std::sort(classes.begin(), classes.end(),
              [](const auto& x, const auto& y) { return x[0] > y[0]; });
}

}  // namespace

void run_partitioner::group_by_prefix(cls members, std::vector<cls>& pending) {
    cls live;
    live.reserve(members.size());
    for (const std::uint32_t k : members) {
        if (entries_[k].st == entry::state::read)
            live.push_back(k);
        else
            close(entries_[k]);
    }
    if (!plan_.keyed) {
        split(live, pending);
        return;
    }
    // Equal hashes of the first bytes (and size) make a class; its bytes are
    // compared from the start.
    classes_of_keys(std::move(live), pending);
}

void run_partitioner::classes_of_keys(cls live, std::vector<cls>& pending) {
    std::sort(live.begin(), live.end(), [&](std::uint32_t x, std::uint32_t y) {
        const entry& a = entries_[x];
        const entry& b = entries_[y];
        return std::tie(a.size, a.key, x) < std::tie(b.size, b.key, y);
    });
    std::vector<cls> found;
    for (std::size_t x = 0; x < live.size();) {
        std::size_t y = x + 1;
        const entry& a = entries_[live[x]];
        while (y < live.size() && entries_[live[y]].size == a.size &&
               entries_[live[y]].key == a.key)
            ++y;
        if (y - x == 1) {
            close(entries_[live[x]]);
        } else {
            found.emplace_back(live.begin() + static_cast<std::ptrdiff_t>(x),
                               live.begin() + static_cast<std::ptrdiff_t>(y));
        }
        x = y;
    }
    first_rows_last(found);
    for (cls& c : found) pending.push_back(std::move(c));
}

bool run_partitioner::group_by_contents(const run_source& run, std::vector<cls>& pending,
                                        const before_read_fn& before_read) {
    // The classes still to read, the first rows first, as many at once as the
    // memory of a step holds (each its block for its size): one team job reads them all.
    const std::size_t total = shared_.data ? shared_.size : limits_.buffer_bytes;
    const std::size_t room = std::max<std::size_t>(std::min(total, limits_.step_bytes), 64);
    partition_limits step_limits = limits_;
    step_limits.buffer_bytes = room;
    auto block_of = [&](const cls& c) {
        std::uint64_t left = 0;
        for (const std::uint32_t i : c) left = std::max(left, entries_[i].size - entries_[i].off);
        return static_cast<std::size_t>(std::min<std::uint64_t>(block_within(step_limits, c.size()),
                                                                std::max<std::uint64_t>(left, 1)));
    };
    std::vector<step> batch;
    while (!stopping_ && !pending.empty()) {
        // A class too large for blocks that pay goes by itself.
        if (large_class(pending.back(), block_of(pending.back()))) {
            cls c = std::move(pending.back());
            pending.pop_back();
            const bool hashed = entries_[c[0]].hashed;
            if (!(hashed ? compare_with_first(run, c, pending, before_read)
                         : hash_rest(run, c, pending, before_read)))
                return false;
            continue;
        }
        batch.clear();
        std::size_t used = 0;
        while (!pending.empty()) {
            cls& c = pending.back();
            const std::size_t block = block_of(c);
            if (large_class(c, block)) break;
            const std::size_t stride = round_up(block + 1);
            const std::size_t need = stride * c.size();
            if (!batch.empty() && used + need > room) break;
            batch.push_back({std::move(c), block, used, stride});
            used += need;
            pending.pop_back();
        }
        layout(1, used);
        if (!read_steps(run, batch, before_read)) return false;
        for (step& st : batch) split(st.c, pending);
    }
    return !stopping_;
}

bool run_partitioner::read_steps(const run_source& run, std::vector<step>& batch,
                                 const before_read_fn& before_read) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items;  // step, member's place in it
    std::uint64_t bytes = 0;
    for (std::uint32_t b = 0; b < batch.size(); ++b) {
        for (std::uint32_t k = 0; k < batch[b].c.size(); ++k) items.emplace_back(b, k);
        bytes += batch[b].block * batch[b].c.size();
    }
    const auto one = [&](std::size_t i, unsigned thread) {
        if (stopping_.load(std::memory_order_relaxed)) return;
        const step& st = batch[items[i].first];
        const std::uint32_t k = items[i].second;
        const std::uint32_t idx = st.c[k];
        entry& m = entries_[idx];
        std::u16string& path = paths_[thread];
        run.path(idx, path);
        if (!before_read(run.row(idx), static_cast<int>(m.cycle + 1), path)) {
            stopping_ = true;
            return;
        }
        if (!reopen(m, path, thread)) return;
        read_block(m, base_ + st.offset + k * st.stride, st.block, thread);
    };
    // A few small files are read here: waking the team would cost more.
    if (items.size() > 1 && bytes >= team_bytes) {
        each(items.size(), one, 4, bytes / items.size());
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) one(i, 0);
    }
    return !stopping_;
}

void run_partitioner::read_block(entry& m, std::byte* at, std::size_t block, unsigned thread) {
    m.at = at;
    m.hashed = false;
    const std::uint64_t left = m.size - m.off;
    const bool last = left <= block;
    m.len = static_cast<std::uint32_t>(last ? left : block);
    // One byte more at the end: a read that delivers it shows the file grew.
    const std::int64_t got = plat::read_at(m.handle, at, m.len + (last ? 1 : 0), m.off, m.size);
    ++m.cycle;
    if (got < 0) {
        fail(m);
        return;
    }
    count_bytes(thread, got);
    if (static_cast<std::uint64_t>(got) != m.len) {
        m.st = entry::state::changed;
        close(m);
        return;
    }
    m.off += m.len;
    if (last || open_.n > limits_.max_open) close(m);
}

bool run_partitioner::same(std::uint32_t a, std::uint32_t b) const {
    const entry& x = entries_[a];
    const entry& y = entries_[b];
    return x.size == y.size && x.len == y.len && std::memcmp(x.at, y.at, x.len) == 0;
}

std::uint64_t run_partitioner::block_key(std::uint32_t i, int level) const {
    const entry& m = entries_[i];
    const std::byte* p = m.at;
    if (level == 1 || m.len <= 3 * sample_piece) return XXH3_64bits_withSeed(p, m.len, m.size);
    // The first, middle and last bytes: most files of one size that differ, differ
    // there, and equal files are compared byte for byte anyway.
    std::byte sample[3 * sample_piece];
    std::memcpy(sample, p, sample_piece);
    std::memcpy(sample + sample_piece, p + m.len / 2, sample_piece);
    std::memcpy(sample + 2 * sample_piece, p + m.len - sample_piece, sample_piece);
    return XXH3_64bits_withSeed(sample, sizeof sample, m.size);
}

void run_partitioner::split(cls& c, std::vector<cls>& pending) {
    cls live;
    live.reserve(c.size());
    for (const std::uint32_t i : c)
        if (entries_[i].st == entry::state::read) live.push_back(i);
    if (live.size() < 2) {
        for (const std::uint32_t i : live) close(entries_[i]);
        return;
    }
    std::vector<cls> parts;
    split_level(live, 0, parts);
    settle(parts, pending);
}

void run_partitioner::split_level(cls& b, int level, std::vector<cls>& out) {
    auto drop = [this](std::uint32_t i) { close(entries_[i]); };
    if (b.size() == 2) {
        if (same(b[0], b[1])) {
            out.push_back(std::move(b));
        } else {
            drop(b[0]);
            drop(b[1]);
        }
        return;
    }
    if (level == 2) {
        // Equal hashes of other bytes: order by the bytes themselves.
        std::stable_sort(b.begin(), b.end(), [this](std::uint32_t x, std::uint32_t y) {
            const entry& a = entries_[x];
            const entry& c = entries_[y];
            if (a.len != c.len) return a.len < c.len;
            return std::memcmp(a.at, c.at, a.len) < 0;
        });
        for (std::size_t p = 0; p < b.size();) {
            std::size_t q = p + 1;
            while (q < b.size() && same(b[p], b[q])) ++q;
            if (q - p == 1) {
                drop(b[p]);
            } else {
                cls part(b.begin() + static_cast<std::ptrdiff_t>(p),
                         b.begin() + static_cast<std::ptrdiff_t>(q));
                std::sort(part.begin(), part.end());
                out.push_back(std::move(part));
            }
            p = q;
        }
        return;
    }
    // Sorted by size and key (then list order), so candidates stand together; a
    // set whose members all equal its first is a class, any other goes a level on.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> keys;
    keys.reserve(b.size());
    for (const std::uint32_t i : b) keys.emplace_back(entries_[i].size, block_key(i, level), i);
    std::sort(keys.begin(), keys.end());
    for (std::size_t x = 0; x < keys.size();) {
        std::size_t y = x + 1;
        while (y < keys.size() && std::get<0>(keys[y]) == std::get<0>(keys[x]) &&
               std::get<1>(keys[y]) == std::get<1>(keys[x]))
            ++y;
        if (y - x == 1) {
            drop(std::get<2>(keys[x]));
            x = y;
            continue;
        }
        cls bucket;
        bucket.reserve(y - x);
        for (std::size_t k = x; k < y; ++k) bucket.push_back(std::get<2>(keys[k]));
        const std::uint32_t first = bucket[0];
        if (std::all_of(bucket.begin() + 1, bucket.end(),
                        [&](std::uint32_t i) { return same(first, i); })) {
            out.push_back(std::move(bucket));
        } else {
            split_level(bucket, level + 1, out);
        }
        x = y;
    }
}

void run_partitioner::settle(std::vector<cls>& parts, std::vector<cls>& pending) {
    first_rows_last(parts);
    for (cls& p : parts) {
        const entry& m = entries_[p[0]];
        if (m.off < m.size) {
            pending.push_back(std::move(p));
        } else {
            groups_.push_back(std::move(p));
        }
    }
}

}  // namespace ds
