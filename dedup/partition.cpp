// Partition refinement of one run: the files of a class are read block by block
// at one offset and split where their blocks differ; a hash of each block only
// sorts them, byte comparison decides.
#include "dedup/partition.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace ds {

namespace {

constexpr std::size_t slot_align = 64;
constexpr std::uint32_t no_member = ~std::uint32_t{0};

constexpr std::size_t sample_piece = 32;

}  // namespace

struct run_partitioner::member {
    enum class state : std::uint8_t { live, unreadable, changed };
    long row = 0;
    std::uint32_t entry = 0;         // index in the run, for the path
    plat::file_info info;            // as the file was when first opened
    std::uint64_t off = 0;           // bytes compared so far
    std::int32_t handle = 0;         // 0 while closed
    int cycle = 0;                   // reads so far
    state st = state::live;
    std::size_t slot = 0;  // slot of the current step
    std::size_t len = 0;   // bytes in it
};

run_partitioner::run_partitioner(partition_limits limits)
    : limits_(limits), arena_(std::max<std::size_t>(limits.buffer_bytes, slot_align)) {}

run_partitioner::~run_partitioner() {
    for (auto& m : members_) close(m);
}

std::size_t run_partitioner::block_for(std::size_t files) const {
    const std::size_t per = limits_.buffer_bytes / std::max<std::size_t>(files, 1);
    // Each slot also holds the byte that shows a file's end, and starts aligned.
    std::size_t b = per > 2 * slot_align ? per - slot_align : 1;
    if (b >= 8192) b -= b % 4096;
    return std::max<std::size_t>(1, std::min(b, limits_.max_block));
}

std::byte* run_partitioner::slot(std::size_t i) { return arena_.data() + i * stride_; }

void run_partitioner::close(member& m) {
    if (m.handle == 0) return;
    (void)plat::close_read(m.handle);
    m.handle = 0;
    --open_;
}

void run_partitioner::fail(member& m) {
    m.st = member::state::unreadable;
    close(m);
}

bool run_partitioner::read_step(const std::vector<run_entry>& run, cls& c,
                                const before_read_fn& before_read) {
    const std::size_t block = block_for(c.size());
    stride_ = (block + 1 + slot_align - 1) / slot_align * slot_align;
    if (stride_ * c.size() > arena_.size()) arena_ = byte_buffer(stride_ * c.size());
    for (std::size_t k = 0; k < c.size(); ++k) {
        member& m = members_[c[k]];
        const std::u16string& path = run[m.entry].path;
        if (!before_read(m.row, m.cycle + 1, path)) return false;
        if (m.handle == 0) {
            // Opened again where it stopped; a file replaced or changed meanwhile
            // is no longer the one compared so far.
            plat::file_info now;
            m.handle = plat::open_read(path.c_str(), &now);
            if (m.handle < 1) {
                m.handle = 0;
                fail(m);
                continue;
            }
            ++files_opened_;
            most_open_ = std::max(most_open_, ++open_);
            if (!plat::same_identity(now, m.info) || now.size != m.info.size ||
                now.mtime_ns != m.info.mtime_ns) {
                m.st = member::state::changed;
                close(m);
                continue;
            }
            if (!plat::seek_read(m.handle, m.off)) {
                fail(m);
                continue;
            }
        }
        read_block(m, k, block);
    }
    return true;
}

void run_partitioner::read_block(member& m, std::size_t k, std::size_t block) {
    m.slot = k;
    const std::uint64_t left = m.info.size - m.off;
    const bool last = left <= block;
    m.len = last ? static_cast<std::size_t>(left) : block;
    // One byte more at the end: a read that delivers it shows the file grew.
    const std::int64_t got = plat::read_file(m.handle, slot(k), m.len + (last ? 1 : 0));
    ++m.cycle;
    if (got < 0) {
        fail(m);
        return;
    }
    bytes_read_ += static_cast<std::uint64_t>(got);
    if (static_cast<std::uint64_t>(got) != m.len) {
        m.st = member::state::changed;
        close(m);
        return;
    }
    m.off += m.len;
    if (last || open_ > limits_.max_open) close(m);
}

bool run_partitioner::same(std::uint32_t a, std::uint32_t b) {
    const member& x = members_[a];
    const member& y = members_[b];
    return x.info.size == y.info.size && std::memcmp(slot(x.slot), slot(y.slot), x.len) == 0;
}

std::uint64_t run_partitioner::key(std::uint32_t i, int level) {
    const member& m = members_[i];
    const std::byte* p = slot(m.slot);
    if (level == 1 || m.len <= 3 * sample_piece) return XXH3_64bits_withSeed(p, m.len, m.info.size);
    // The first, middle and last bytes: most files of one size that differ, differ
    // there, and equal files are compared byte for byte anyway.
    std::byte sample[3 * sample_piece];
    std::memcpy(sample, p, sample_piece);
    std::memcpy(sample + sample_piece, p + m.len / 2, sample_piece);
    std::memcpy(sample + 2 * sample_piece, p + m.len - sample_piece, sample_piece);
    return XXH3_64bits_withSeed(sample, sizeof sample, m.info.size);
}

void run_partitioner::split(cls& c, std::vector<cls>& out) {
    cls live;
    live.reserve(c.size());
    for (std::uint32_t i : c)
        if (members_[i].st == member::state::live) live.push_back(i);
    if (live.size() < 2) {
        for (std::uint32_t i : live) close(members_[i]);
        return;
    }
    split_level(live, 0, out);
}

void run_partitioner::split_level(cls& b, int level, std::vector<cls>& out) {
    auto drop = [this](std::uint32_t i) { close(members_[i]); };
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
            return std::memcmp(slot(members_[x].slot), slot(members_[y].slot), members_[x].len) < 0;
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
    for (std::uint32_t i : b) keys.emplace_back(members_[i].info.size, key(i, level), i);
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

void run_partitioner::settle(std::vector<cls>& parts, std::vector<cls>& pending, run_outcome& out) {
    // The class with the first row is taken next.
    std::sort(parts.begin(), parts.end(), [](const cls& x, const cls& y) { return x[0] > y[0]; });
    for (cls& p : parts) {
        const member& m = members_[p[0]];
        if (m.off < m.info.size) {
            pending.push_back(std::move(p));
            continue;
        }
        std::vector<long> rows;
        rows.reserve(p.size());
        for (std::uint32_t i : p) {
            rows.push_back(members_[i].row);
            out.grouped.push_back(members_[i].info);
        }
        out.groups.push_back(std::move(rows));
    }
    parts.clear();
}

run_outcome run_partitioner::check(const std::vector<run_entry>& run,
                                   const before_read_fn& before_read, const file_set* taken) {
    run_outcome out;
    members_.clear();
    aliases_.clear();
    unopened_.clear();
    file_index seen;  // the members, by identity

    // First step: every row is opened once, for its file's identity and its
    // first block.
    const std::size_t block = block_for(run.size());
    stride_ = (block + 1 + slot_align - 1) / slot_align * slot_align;
    if (stride_ * run.size() > arena_.size()) arena_ = byte_buffer(stride_ * run.size());
    members_.reserve(run.size());
    cls all;
    for (std::uint32_t k = 0; k < run.size(); ++k) {
        const run_entry& e = run[k];
        if (!before_read(e.row, 1, e.path)) {
            out.stopped = true;
            break;
        }
        // The identity comes from the open handle, not from the name again.
        plat::file_info fi;
        const std::int32_t h = plat::open_read(e.path.c_str(), &fi);
        if (h < 1) {
            unopened_.push_back(e.row);
            continue;
        }
        ++files_opened_;
        const plat::file_info* info = &fi;
        const std::uint32_t alias_of = seen.find(*info).value_or(no_member);
        // Another row of a file seen already (here or in a group before), or a file
        // that is empty now.
        if (alias_of != no_member || info->size == 0 || (taken && taken->contains(*info))) {
            (void)plat::close_read(h);
            if (alias_of != no_member) aliases_.emplace_back(alias_of, e.row);
            continue;
        }
        member m;
        m.row = e.row;
        m.entry = k;
        m.info = *info;
        m.handle = h;
        most_open_ = std::max(most_open_, ++open_);
        const auto idx = static_cast<std::uint32_t>(members_.size());
        seen.insert(*info, idx);
        members_.push_back(m);
        all.push_back(idx);
        read_block(members_.back(), idx, block);
    }
    std::vector<cls> parts, pending;
    if (!out.stopped) {
        split(all, parts);
        settle(parts, pending, out);
    }
    while (!out.stopped && !pending.empty()) {
        cls c = std::move(pending.back());
        pending.pop_back();
        if (!read_step(run, c, before_read)) {
            out.stopped = true;
            break;
        }
        split(c, parts);
        settle(parts, pending, out);
    }
    for (auto& m : members_) close(m);

    out.unreadable = unopened_;
    for (const auto& m : members_)
        if (m.st == member::state::unreadable) out.unreadable.push_back(m.row);
    for (const auto& [i, row] : aliases_)
        if (members_[i].st == member::state::unreadable) out.unreadable.push_back(row);
    std::sort(out.unreadable.begin(), out.unreadable.end());
    std::sort(out.groups.begin(), out.groups.end());
    return out;
}

}  // namespace ds
