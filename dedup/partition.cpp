// Partition refinement of one run: the files of a class are read block by block
// at one offset and split where their blocks differ; a hash of each block only
// sorts them, byte comparison decides. A run too large for its blocks to hold each
// file's first bytes is split first by a hash of those bytes, each file compared
// with the first file of its hash whose bytes are held.
#include "dedup/partition.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <tuple>
#include <unordered_map>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "fs/file_set.h"

namespace ds {

namespace {

constexpr std::size_t slot_align = 64;
constexpr std::uint32_t no_member = ~std::uint32_t{0};

constexpr std::size_t sample_piece = 32;
// Bytes below which a step's reads are not worth waking the team for.
constexpr std::uint64_t team_bytes = 1 << 20;

std::size_t round_up(std::size_t n) { return (n + slot_align - 1) / slot_align * slot_align; }

// What memory gives each of `files` files (without the byte that shows an end).
std::size_t block_within(const partition_limits& limits, std::size_t files) {
    const std::size_t per = limits.buffer_bytes / std::max<std::size_t>(files, 1);
    // Each slot also holds the byte that shows a file's end, and starts aligned.
    std::size_t b = per > 2 * slot_align ? per - slot_align : 1;
    if (b >= 8192) b -= b % 4096;
    return std::max<std::size_t>(1, std::min(b, limits.max_block));
}

// Two identities that a read of either name would give the same bytes for: one
// file seen twice (read once).
struct identity_key {
    std::uint64_t device, inode, size;
    std::int64_t mtime;
    bool operator==(const identity_key&) const = default;
};
struct identity_hash {
    std::size_t operator()(const identity_key& k) const {
        return static_cast<std::size_t>(XXH3_64bits(&k, sizeof k));
    }
};

}  // namespace

struct run_partitioner::member {
    enum class state : std::uint8_t { live, unreadable, changed };
    long row = 0;
    std::uint32_t entry = 0;  // index in the run, for the path
    std::uint32_t part = 0;   // its place in run_outcome::members
    plat::file_info info;     // as the file was when first opened
    std::uint64_t off = 0;    // bytes compared so far
    std::int32_t handle = 0;  // 0 while closed
    int cycle = 0;            // reads so far
    state st = state::live;
    std::byte* at = nullptr;  // its block of the current step
    std::size_t len = 0;      // bytes in it
};

// The first step's findings for each entry of a run, and, when the run is split
// by hashes, the first bytes of the first file of each hash.
struct run_partitioner::head_table {
    enum class state : std::uint8_t { untried, unopened, passed, read, failed, changed };
    struct head {
        plat::file_info info;
        std::uint64_t hash = 0;
        const std::byte* held = nullptr;  // its bytes, when it is the first of its hash
        std::uint32_t rep = no_member;    // the first file of its hash it was put with
        std::int32_t handle = 0;          // open, with bytes left to read
        std::uint32_t len = 0;            // bytes read
        std::uint32_t resume = 0;         // where reading goes on (len, or the probe's head)
        int cycle = 0;
        state st = state::untried;
        bool confirmed = false;  // its bytes are those of rep (compared, or rep itself)
    };
    // The tables threads share are split by hash, so that threads seldom wait for
    // one another; each lock is held for a lookup or an insertion only.
    static constexpr std::size_t max_shards = 1024;
    std::size_t shard_count = 1;  // one without a team
    struct shard {
        std::mutex m;
        std::uint64_t run = 0;  // the run its tables are of; older ones are cleared first
        std::unordered_multimap<std::uint64_t, std::uint32_t> by_hash;  // -> first entry
        std::unordered_map<identity_key, std::uint32_t, identity_hash> first_of_file;
    };

    std::vector<head> heads;
    bool hashed = false;
    std::size_t probe = 0;      // bytes read at each end of a file first (0: none)
    std::size_t block = 0;      // plain: the first block of each file (its slot)
    std::size_t cap = 0;        // hashed: bytes of a file the first step reads
    std::size_t tbuf = 0;       // hashed: bytes of each thread's buffer
    std::byte* keep = nullptr;  // hashed: where first bytes are held
    std::size_t keep_size = 0;
    std::byte* scratch = nullptr;  // hashed: each thread's buffer of its own
    // hashed: where each thread reads its next file, a room to hold while there is
    // room (its bytes stay there when it is the first of its hash: no copy), else
    // the thread's own buffer.
    std::vector<std::byte*> reading;
    std::atomic<std::size_t> kept{0};
    std::unique_ptr<shard[]> shards;
    std::uint64_t run = 0;

    // A new run: the shards are cleared as they are used, not all at once.
    void clear(std::size_t shards_wanted) {
        if (!shards || shards_wanted > shard_count)
            shards = std::make_unique<shard[]>(shards_wanted);
        shard_count = shards_wanted;
        ++run;
        kept = 0;
    }
    // The shard of a hash, locked by the caller, with this run's tables.
    shard& shard_of(std::uint64_t hash) { return shards[hash % shard_count]; }
    void fresh(shard& s) {
        if (s.run == run) return;
        s.run = run;
        s.by_hash.clear();
        s.first_of_file.clear();
    }
    // Room for n bytes to hold, or nullptr when the memory is used up.
    std::byte* hold(std::size_t n) {
        const std::size_t want = (n + 7) / 8 * 8;
        std::size_t at = kept.load(std::memory_order_relaxed);
        do {
            if (at + want > keep_size) return nullptr;
        } while (!kept.compare_exchange_weak(at, at + want, std::memory_order_relaxed));
        return keep + at;
    }
    // Whether an entry before k opened the same file: then k is not read.
    bool seen_before(std::uint32_t k, const plat::file_info& fi) {
        const identity_key key{fi.device, fi.inode, fi.size, fi.mtime_ns};
        shard& s = shard_of(identity_hash{}(key));
        std::lock_guard lock(s.m);
        fresh(s);
        const auto [it, first] = s.first_of_file.try_emplace(key, k);
        if (first) return false;
        if (it->second < k) return true;
        it->second = k;
        return false;
    }
    // Puts entry k, whose first bytes are buf, with the first file of its hash and
    // size whose held bytes are the same, or makes it the first of a new one (its
    // bytes held while there is room). A first file whose bytes are not held takes
    // it unconfirmed. The bytes are compared without the lock: held bytes never
    // change once their entry is in the table.
    // Returns true when buf itself now holds entry k's bytes (buf was a room to
    // hold, `donated`).
    bool place(std::uint32_t k, const std::byte* buf, bool donated) {
        head& h = heads[k];
        shard& s = shard_of(h.hash);
        std::uint32_t seen[8];
        std::size_t n = 0;
        {
            std::lock_guard lock(s.m);
            fresh(s);
            const auto range = s.by_hash.equal_range(h.hash);
            for (auto it = range.first; it != range.second && n < std::size(seen); ++it)
                seen[n++] = it->second;
        }
        std::uint32_t unheld = no_member;
        auto matches = [&](std::uint32_t r) {
            const head& x = heads[r];
            if (x.info.size != h.info.size || x.len != h.len) return false;
            if (!x.held) {
                if (unheld == no_member) unheld = r;
                return false;
            }
            return std::memcmp(x.held, buf, h.len) == 0;
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (matches(seen[i])) {
                h.rep = seen[i];
                h.confirmed = true;
                return false;
            }
        }
        std::lock_guard lock(s.m);
        // Entries that came meanwhile (or beyond the few looked at) are compared here.
        std::size_t i = 0;
        const auto range = s.by_hash.equal_range(h.hash);
        for (auto it = range.first; it != range.second; ++it, ++i) {
            if (i < n) continue;
            if (matches(it->second)) {
                h.rep = it->second;
                h.confirmed = true;
                return false;
            }
        }
        if (unheld != no_member) {
            h.rep = unheld;
            return false;
        }
        h.rep = k;
        h.confirmed = true;
        if (donated) {
            h.held = buf;
        } else if (std::byte* room = hold(h.len)) {
            std::memcpy(room, buf, h.len);
            h.held = room;
        }
        s.by_hash.emplace(h.hash, k);
        return donated;
    }
};

namespace {

// The groups in the order of their first rows, their files beside them.
void sort_groups(run_outcome& out) {
    std::vector<std::uint32_t> order(out.groups.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return out.groups[a] < out.groups[b]; });
    std::vector<std::vector<long>> groups;
    std::vector<std::vector<std::uint32_t>> files;
    groups.reserve(order.size());
    files.reserve(order.size());
    for (const std::uint32_t i : order) {
        groups.push_back(std::move(out.groups[i]));
        files.push_back(std::move(out.group_files[i]));
    }
    out.groups = std::move(groups);
    out.group_files = std::move(files);
}

}  // namespace

run_partitioner::run_partitioner(partition_limits limits, work_team* team, memory_span memory)
    : limits_(limits),
      buffer_limit_(limits.buffer_bytes),
      team_(team),
      shared_(memory),
      own_(memory.data ? slot_align : std::max<std::size_t>(limits.buffer_bytes, slot_align)),
      tallies_(threads()) {}

run_partitioner::~run_partitioner() {
    for (auto& m : members_) close(m);
}

std::size_t run_partitioner::block_for(std::size_t files) const {
    return block_within(limits_, files);
}

bool run_partitioner::one_step(const partition_limits& limits, std::size_t files,
                               std::uint64_t size) {
    return size <= block_within(limits, files);
}

std::size_t run_partitioner::first_step_bytes(const partition_limits& limits, std::size_t files,
                                              std::uint64_t size) {
    const std::size_t block = static_cast<std::size_t>(
        std::min<std::uint64_t>(block_within(limits, files), std::max<std::uint64_t>(size, 1)));
    return round_up(block + 1) * files;
}

void run_partitioner::layout(std::size_t stride, std::size_t count) {
    stride_ = stride;
    const std::size_t need = stride * count;
    if (shared_.data && need <= shared_.size) {
        base_ = shared_.data;
        return;
    }
    if (own_.size() < need) own_ = byte_buffer(need);
    base_ = own_.data();
}

std::byte* run_partitioner::slot(std::size_t i) { return base_ + i * stride_; }

void run_partitioner::each(std::size_t n, const team_fn& fn, std::size_t chunk) {
    if (team_ && team_->size() > 1 && n > 1) {
        team_->run(n, fn, chunk);
    } else {
        for (std::size_t i = 0; i < n; ++i) fn(i, 0);
    }
}

void run_partitioner::opened(unsigned thread) {
    tallies_[thread].opened.fetch_add(1, std::memory_order_relaxed);
    const std::size_t now = ++open_.n;
    if (now <= most_open_.n.load(std::memory_order_relaxed)) return;
    std::size_t most = most_open_.n.load(std::memory_order_relaxed);
    while (now > most && !most_open_.n.compare_exchange_weak(most, now)) {
    }
}

std::uint64_t run_partitioner::bytes_read() const {
    std::uint64_t n = 0;
    for (const auto& t : tallies_) n += t.bytes.load(std::memory_order_relaxed);
    return n;
}

std::uint64_t run_partitioner::files_opened() const {
    std::uint64_t n = 0;
    for (const auto& t : tallies_) n += t.opened.load(std::memory_order_relaxed);
    return n;
}

void run_partitioner::close(member& m) {
    if (m.handle == 0) return;
    (void)plat::close_read(m.handle);
    m.handle = 0;
    --open_.n;
}

void run_partitioner::fail(member& m) {
    m.st = member::state::unreadable;
    close(m);
}

bool run_partitioner::read_steps(const std::vector<run_entry>& run, std::vector<step>& batch,
                                 const before_read_fn& before_read) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items;  // step, member's place in it
    for (std::uint32_t b = 0; b < batch.size(); ++b)
        for (std::uint32_t k = 0; k < batch[b].c.size(); ++k) items.emplace_back(b, k);
    std::uint64_t bytes = 0;
    for (const auto& st : batch) bytes += st.block * st.c.size();
    const auto one = [&](std::size_t i, unsigned thread) {
        if (stopping_.load(std::memory_order_relaxed)) return;
        const step& st = batch[items[i].first];
        const std::uint32_t k = items[i].second;
        member& m = members_[st.c[k]];
        const std::u16string& path = run[m.entry].path;
        if (!before_read(m.row, m.cycle + 1, path)) {
            stopping_ = true;
            return;
        }
        if (m.handle == 0) {
            // Opened again where it stopped; a file replaced or changed meanwhile
            // is no longer the one compared so far.
            plat::file_info now;
            m.handle = plat::open_read(path, &now);
            if (m.handle < 1) {
                m.handle = 0;
                fail(m);
                return;
            }
            opened(thread);
            if (!plat::same_identity(now, m.info) || now.size != m.info.size ||
                now.mtime_ns != m.info.mtime_ns) {
                m.st = member::state::changed;
                close(m);
                return;
            }
            if (!plat::seek_read(m.handle, m.off)) {
                fail(m);
                return;
            }
        }
        read_block(m, base_ + st.offset + k * st.stride, st.block, thread);
    };
    // A few small files are read here: waking the team would cost more.
    if (items.size() > 1 && bytes >= team_bytes) {
        each(items.size(), one);
    } else {
        for (std::size_t i = 0; i < items.size(); ++i) one(i, 0);
    }
    return !stopping_;
}

void run_partitioner::read_block(member& m, std::byte* at, std::size_t block, unsigned thread) {
    m.at = at;
    const std::uint64_t left = m.info.size - m.off;
    const bool last = left <= block;
    m.len = last ? static_cast<std::size_t>(left) : block;
    // One byte more at the end: a read that delivers it shows the file grew.
    const std::int64_t got = plat::read_file(m.handle, at, m.len + (last ? 1 : 0));
    ++m.cycle;
    if (got < 0) {
        fail(m);
        return;
    }
    tallies_[thread].bytes.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
    if (static_cast<std::uint64_t>(got) != m.len) {
        m.st = member::state::changed;
        close(m);
        return;
    }
    m.off += m.len;
    if (last || open_.n > limits_.max_open) close(m);
}

bool run_partitioner::same(std::uint32_t a, std::uint32_t b) {
    const member& x = members_[a];
    const member& y = members_[b];
    return x.info.size == y.info.size && std::memcmp(x.at, y.at, x.len) == 0;
}

std::uint64_t run_partitioner::key(std::uint32_t i, int level) {
    const member& m = members_[i];
    const std::byte* p = m.at;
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
            return std::memcmp(members_[x].at, members_[y].at, members_[x].len) < 0;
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
        // Of equal bytes on two devices, one may be the other seen through an
        // overlay, a FUSE mirror or a network export: the later row is another row
        // of the earlier one's file.
        // The devices of the kept members stand for them: the kind goes with the
        // device, and a class has one size.
        std::vector<std::uint32_t> kept, devices;
        kept.reserve(p.size());
        for (std::uint32_t i : p) {
            const plat::file_info& f = members_[i].info;
            const bool alias = std::any_of(devices.begin(), devices.end(), [&](std::uint32_t k) {
                return plat::may_alias_across(members_[k].info, f);
            });
            if (alias) continue;
            kept.push_back(i);
            if (std::none_of(devices.begin(), devices.end(),
                             [&](std::uint32_t k) { return members_[k].info.device == f.device; }))
                devices.push_back(i);
        }
        if (kept.size() < 2) continue;
        std::vector<long> rows;
        std::vector<std::uint32_t> files;
        rows.reserve(kept.size());
        files.reserve(kept.size());
        for (std::uint32_t i : kept) {
            rows.push_back(members_[i].row);
            files.push_back(members_[i].part);
        }
        out.groups.push_back(std::move(rows));
        out.group_files.push_back(std::move(files));
    }
    parts.clear();
}

void run_partitioner::read_head(const run_entry& e, std::uint32_t k, unsigned thread,
                                const before_read_fn& before_read, const known_files* taken) {
    if (stopping_.load(std::memory_order_relaxed)) return;
    head_table& t = *heads_;
    head_table::head& h = t.heads[k];
    if (!before_read(e.row, 1, e.path)) {
        stopping_ = true;
        return;
    }
    // The identity comes from the open handle, not from the name again.
    plat::file_info fi;
    const std::int32_t fd = plat::open_read(e.path, &fi);
    if (fd < 1) {
        h.st = head_table::state::unopened;
        return;
    }
    opened(thread);
    h.info = fi;
    auto close_it = [&] {
        (void)plat::close_read(fd);
        --open_.n;
    };
    // Another row of a file seen already, a file in a group before, or a file that
    // is empty now: not read (the members are told apart afterwards, in order).
    if (fi.size == 0 || (taken && taken->contains(fi)) || t.seen_before(k, fi)) {
        close_it();
        h.st = head_table::state::passed;
        return;
    }
    std::byte* buf = slot(k);
    if (t.hashed) {
        std::byte*& next = t.reading[thread];
        if (!next) next = t.hold(t.tbuf);
        buf = next ? next : t.scratch + thread * t.tbuf;
    }
    // A probe: the first and the last bytes of a file larger than four of them
    // (one that shrank since the scan is read as the others are).
    const std::size_t p = t.probe;
    const bool probe = p > 0 && fi.size >= 4 * p;
    const std::size_t cap = probe ? 2 * p : t.hashed ? t.cap : t.block;
    const bool last = !probe && fi.size <= cap;
    const std::size_t len = last ? static_cast<std::size_t>(fi.size) : cap;
    h.cycle = 1;
    auto read_part = [&](std::byte* at, std::size_t n, bool to_end) {
        // One byte more at the end: a read that delivers it shows the file grew.
        const std::int64_t got = plat::read_file(fd, at, n + (to_end ? 1 : 0));
        if (got < 0) {
            h.st = head_table::state::failed;
            return false;
        }
        tallies_[thread].bytes.fetch_add(static_cast<std::uint64_t>(got),
                                         std::memory_order_relaxed);
        if (static_cast<std::uint64_t>(got) != n) {
            h.st = head_table::state::changed;
            return false;
        }
        return true;
    };
    bool ok = true;
    if (probe) {
        ok = read_part(buf, p, false);
        if (ok && !plat::seek_read(fd, fi.size - p)) {
            h.st = head_table::state::failed;
            ok = false;
        }
        ok = ok && read_part(buf + p, p, true);
    } else {
        ok = read_part(buf, len, last);
    }
    if (!ok) {
        close_it();
        return;
    }
    h.len = static_cast<std::uint32_t>(len);
    h.resume = static_cast<std::uint32_t>(probe ? p : len);
    // Kept open where reading goes on, while few files are.
    if (last || open_.n > limits_.max_open || (probe && !plat::seek_read(fd, p))) {
        close_it();
    } else {
        h.handle = fd;
    }
    h.st = head_table::state::read;
    if (!t.hashed) return;

    h.hash = XXH3_64bits_withSeed(buf, len, fi.size);
    if (t.place(k, buf, buf == t.reading[thread])) t.reading[thread] = nullptr;
}

void run_partitioner::first_step(const std::vector<run_entry>& run,
                                 const before_read_fn& before_read, const known_files* taken,
                                 std::uint64_t listed_size) {
    if (!heads_) heads_ = std::make_unique<head_table>();
    head_table& t = *heads_;
    t.heads.assign(run.size(), head_table::head{});
    t.clear(threads() > 1 ? head_table::max_shards : 1);
    const std::size_t block = block_for(run.size());
    t.probe = limits_.probe_from > 0 && limits_.probe_bytes > 0 && run.size() >= 3 &&
                      listed_size >= limits_.probe_from && listed_size >= 4 * limits_.probe_bytes
                  ? limits_.probe_bytes
                  : 0;
    if (t.probe) ++probes_;
    const std::size_t want = t.probe
                                 ? 2 * t.probe
                                 : static_cast<std::size_t>(std::min<std::uint64_t>(
                                       listed_size > 0 ? listed_size : block, limits_.head_bytes));
    t.hashed = limits_.split == presplit::always ||
               (limits_.split == presplit::automatic && listed_size > 0 && block < want);
    if (t.hashed) {
        ++hash_splits_;
        // Each thread's buffer takes at most half the memory's share of a thread;
        // the rest holds the first bytes of the first file of each hash.
        const std::size_t total = shared_.data ? shared_.size : limits_.buffer_bytes;
        const std::size_t share = total / (2 * threads());
        t.cap =
            std::max<std::size_t>(1, std::min(want, share > slot_align ? share - slot_align : 1));
        // A probe needs room for both its ends.
        if (t.probe && t.cap < 2 * t.probe) t.probe = 0;
        t.tbuf = round_up(t.cap + 1);
        layout(t.tbuf, threads());
        const std::size_t room = shared_.data && base_ == shared_.data ? shared_.size : own_.size();
        t.scratch = base_;
        t.keep = base_ + t.tbuf * threads();
        t.keep_size = room > t.tbuf * threads() ? room - t.tbuf * threads() : 0;
        t.reading.assign(threads(), nullptr);
    } else {
        // No more than the listed size (or the probe's ends): memory is touched
        // only where bytes go.
        t.block = listed_size > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                        block, std::max<std::uint64_t>(listed_size, 1)))
                                  : block;
        if (t.probe && t.block < 2 * t.probe) t.probe = 0;
        if (t.probe) t.block = 2 * t.probe;
        layout(round_up(t.block + 1), run.size());
    }
    each(
        run.size(),
        [&](std::size_t k, unsigned thread) {
            read_head(run[k], static_cast<std::uint32_t>(k), thread, before_read, taken);
        },
        2);
}

void run_partitioner::resolve(const std::vector<run_entry>& run, const known_files* taken,
                              run_outcome& out) {
    head_table& t = *heads_;
    // The members, by their numbers: a pair across devices that only may be one
    // file stays two members, and their bytes tell (settle).
    file_index seen(identity_rule::by_numbers);
    for (std::uint32_t k = 0; k < run.size(); ++k) {
        head_table::head& h = t.heads[k];
        auto drop_handle = [&] {
            if (h.handle != 0) {
                (void)plat::close_read(h.handle);
                --open_.n;
                h.handle = 0;
            }
        };
        if (h.st == head_table::state::untried) continue;
        if (h.st == head_table::state::unopened) {
            unopened_.push_back(run[k].row);
            continue;
        }
        const plat::file_info& info = h.info;
        const std::uint32_t alias_of = seen.find(info).value_or(no_member);
        // Another row of a file seen already (here or in a group before), or a file
        // that is empty now.
        if (alias_of != no_member || info.size == 0) {
            drop_handle();
            if (alias_of != no_member) aliases_.emplace_back(alias_of, run[k].row);
            continue;
        }
        out.members.push_back(info);
        if (taken && taken->contains(info)) {
            drop_handle();
            continue;
        }
        member m;
        m.row = run[k].row;
        m.entry = k;
        m.part = static_cast<std::uint32_t>(out.members.size() - 1);
        m.info = info;
        m.handle = h.handle;
        h.handle = 0;
        m.cycle = h.cycle;
        m.at = t.hashed ? nullptr : slot(k);
        m.len = h.len;
        m.off = h.resume;
        switch (h.st) {
            case head_table::state::failed:
                m.st = member::state::unreadable;
                break;
            case head_table::state::read:
                break;
            default:
                // Passed over as another row of a file that takes part under an
                // earlier row: never a member. Should it be one, it was not read.
                m.st = member::state::changed;
                break;
        }
        const auto idx = static_cast<std::uint32_t>(members_.size());
        seen.insert(info, idx);
        members_.push_back(m);
    }
}

void run_partitioner::classes_of_heads(std::vector<cls>& parts, std::vector<cls>& pending,
                                       run_outcome& out) {
    head_table& t = *heads_;
    // Members by the first file of their hash, in list order.
    std::unordered_map<std::uint32_t, std::uint32_t> class_of;  // rep entry -> index in parts
    std::vector<cls> found;
    for (std::uint32_t i = 0; i < members_.size(); ++i) {
        member& m = members_[i];
        if (m.st != member::state::live) {
            close(m);
            continue;
        }
        const std::uint32_t rep = t.heads[m.entry].rep;
        const auto [it, fresh] =
            class_of.try_emplace(rep, static_cast<std::uint32_t>(found.size()));
        if (fresh) found.emplace_back();
        found[it->second].push_back(i);
    }
    for (cls& c : found) {
        if (c.size() < 2) {
            for (std::uint32_t i : c) close(members_[i]);
            continue;
        }
        const bool confirmed = std::all_of(c.begin(), c.end(), [&](std::uint32_t i) {
            return t.heads[members_[i].entry].confirmed;
        });
        if (!confirmed) {
            // Its first bytes were not held: all of it is compared from the start.
            for (std::uint32_t i : c) {
                close(members_[i]);
                members_[i].off = 0;
            }
            pending.push_back(std::move(c));
            continue;
        }
        parts.push_back(std::move(c));
    }
    settle(parts, pending, out);
    // Compared from the start, in list order like the rest.
    std::sort(pending.begin(), pending.end(),
              [](const cls& x, const cls& y) { return x[0] > y[0]; });
}

run_outcome run_partitioner::check(const std::vector<run_entry>& run,
                                   const before_read_fn& before_read, const known_files* taken,
                                   std::uint64_t listed_size) {
    run_outcome out;
    members_.clear();
    aliases_.clear();
    unopened_.clear();
    stopping_ = false;

    first_step(run, before_read, taken, listed_size);
    resolve(run, taken, out);
    out.stopped = stopping_;
    std::vector<cls> parts, pending;
    if (!out.stopped) {
        if (heads_->hashed) {
            classes_of_heads(parts, pending, out);
        } else {
            cls all(members_.size());
            for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
            split(all, parts);
            settle(parts, pending, out);
        }
    }
    // The classes still to read, the first rows first, as many at once as memory
    // holds (each its block for its size): one team job reads them all.
    std::vector<step> batch;
    while (!out.stopped && !pending.empty()) {
        batch.clear();
        std::size_t used = 0;
        const std::size_t room = shared_.data ? shared_.size : limits_.buffer_bytes;
        while (!pending.empty()) {
            cls& c = pending.back();
            std::uint64_t left = 0;
            for (const std::uint32_t i : c)
                left = std::max(left, members_[i].info.size - members_[i].off);
            const std::size_t block = static_cast<std::size_t>(
                std::min<std::uint64_t>(block_for(c.size()), std::max<std::uint64_t>(left, 1)));
            const std::size_t stride = round_up(block + 1);
            const std::size_t need = stride * c.size();
            if (!batch.empty() && used + need > room) break;
            batch.push_back({std::move(c), block, used, stride});
            used += need;
            pending.pop_back();
        }
        layout(1, used);
        if (!read_steps(run, batch, before_read)) {
            out.stopped = true;
            break;
        }
        for (step& st : batch) {
            split(st.c, parts);
            settle(parts, pending, out);
        }
    }
    for (auto& m : members_) close(m);

    out.unreadable = unopened_;
    for (const auto& m : members_)
        if (m.st == member::state::unreadable) out.unreadable.push_back(m.row);
    for (const auto& [i, row] : aliases_)
        if (members_[i].st == member::state::unreadable) out.unreadable.push_back(row);
    std::sort(out.unreadable.begin(), out.unreadable.end());
    sort_groups(out);
    return out;
}

}  // namespace ds
