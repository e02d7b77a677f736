// The check of one run as a chain of stages, and what they share: the files'
// records, the memory of the blocks, the team and the counters.
#include "dedup/partition.h"

#include <algorithm>

#include "dedup/partition_parts.h"

namespace ds {

plat::file_info run_outcome::file(std::size_t g, std::size_t k) const {
    plat::file_info f;
    const outcome_file& o = files[k];
    f.device = devices[o.device].number;
    f.kind = devices[o.device].kind;
    f.inode = o.inode;
    f.size = sizes[g];
    f.mtime_ns = o.mtime_ns;
    f.ctime_ns = ctimes.empty() ? 0 : ctimes[k];
    f.regular = true;
    return f;
}

std::vector<std::vector<long>> run_outcome::groups() const {
    std::vector<std::vector<long>> out;
    for (std::size_t g = 0; g < ends.size(); ++g)
        out.emplace_back(rows.begin() + static_cast<std::ptrdiff_t>(group_begin(g)),
                         rows.begin() + static_cast<std::ptrdiff_t>(ends[g]));
    return out;
}

run_partitioner::run_partitioner(partition_limits limits, work_team* team, memory_span memory)
    : limits_(limits),
      team_(team),
      shared_(memory),
      own_(memory.data ? slot_align : std::max<std::size_t>(limits.buffer_bytes, slot_align)),
      tallies_(threads() + 1),
      paths_(threads() + 1) {
    // Room made here: the team's threads take none of their own for a path.
    for (auto& p : paths_) p.reserve(1024);
}

run_partitioner::~run_partitioner() {
    for (auto& e : entries_) close(e);
}

run_outcome run_partitioner::check(const run_source& run, const before_read_fn& before_read,
                                   std::uint64_t listed_size) {
    entries_.assign(run.size(), entry{});
    aliases_.clear();
    groups_.clear();
    devices_.clear();
    devices_.reserve(8);
    ctimes_.clear();
    // Numbered across all partitioners: what a thread remembers of a device
    // belongs to one run only.
    static std::atomic<std::uint64_t> runs{0};
    run_id_ = ++runs;
    stopping_ = false;

    plan_first_step(run.size(), listed_size);
    read_heads(run, before_read);
    // The table of files named twice is of the first step only.
    if (named_size_ > 4096) {
        named_.reset();
        named_size_ = 0;
    }
    cls members = remove_same_files();
    std::vector<cls> pending;
    if (!stopping_) group_by_prefix(std::move(members), pending);
    if (!stopping_) (void)group_by_contents(run, pending, before_read);
    for (auto& e : entries_) close(e);

    run_outcome out;
    out.stopped = stopping_;
    collect(run, out);
    // The records of a large run go with it.
    if (entries_.capacity() > 4096) {
        std::vector<entry>().swap(entries_);
        std::vector<std::int64_t>().swap(ctimes_);
    }
    return out;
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

std::byte* run_partitioner::scratch(unsigned thread) { return base_ + thread * stride_; }

void run_partitioner::each(std::size_t n, const team_fn& fn, std::size_t chunk,
                           std::uint64_t bytes) {
    if (team_ && team_->size() > 1 && n > 1) {
        // Small files cost their opening most: beyond a few threads the kernel's
        // lock of the process's open files only makes them wait.
        const unsigned small = limits_.small_file_threads;
        const unsigned most = small > 0 && bytes <= limits_.small_file_bytes
                                  ? std::min(team_->size(), small)
                                  : team_->size();
        team_->run(n, fn, chunk, most);
    } else {
        for (std::size_t i = 0; i < n; ++i) fn(i, 0);
    }
}

std::int64_t run_partitioner::ctime_of(const entry& e) const {
    return ctimes_.empty() ? 0 : ctimes_[static_cast<std::size_t>(&e - entries_.data())];
}

plat::file_info run_partitioner::info(const entry& e) const {
    plat::file_info f;
    f.device = devices_[e.device].number;
    f.kind = devices_[e.device].kind;
    f.inode = e.inode;
    f.size = e.size;
    f.mtime_ns = e.mtime_ns;
    f.ctime_ns = ctime_of(e);
    f.regular = true;
    return f;
}

std::uint16_t run_partitioner::device_of(const plat::file_info& fi, std::int32_t fd) {
    // Each device is asked its kind once per run; a run's files lie on few
    // devices, and each thread remembers the last it met.
    struct last_device {
        const run_partitioner* of = nullptr;
        std::uint64_t run = 0, number = 0;
        std::uint16_t index = 0;
    };
    thread_local last_device last;
    if (last.of == this && last.run == run_id_ && last.number == fi.device) return last.index;
    std::lock_guard lock(devices_m_);
    last = {this, run_id_, fi.device, 0};
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].number == fi.device) return last.index = static_cast<std::uint16_t>(i);
    // Beyond the table's room (no run has so many devices) a file takes the last
    // place, an unknown device: judged as one that may show other devices' files.
    constexpr std::size_t room = 0xFFFF;
    if (devices_.size() + 1 == room) {
        devices_.push_back({~std::uint64_t{0}, plat::fs_kind::unknown});
        if (ctimes_.empty()) ctimes_.assign(entries_.size(), 0);
    }
    if (devices_.size() == room) {
        last.of = nullptr;
        return static_cast<std::uint16_t>(room - 1);
    }
    devices_.push_back({fi.device, plat::kind_of_handle(fd)});
    if (devices_.back().kind != plat::fs_kind::local && ctimes_.empty())
        ctimes_.assign(entries_.size(), 0);
    return last.index = static_cast<std::uint16_t>(devices_.size() - 1);
}

void run_partitioner::opened(unsigned thread) {
    tallies_[thread].opened.fetch_add(1, std::memory_order_relaxed);
    const std::size_t now = ++open_.n;
    std::size_t most = most_open_.n.load(std::memory_order_relaxed);
    while (now > most && !most_open_.n.compare_exchange_weak(most, now)) {
    }
}

void run_partitioner::count_bytes(unsigned thread, std::int64_t n) {
    if (n > 0)
        tallies_[thread].bytes.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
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

void run_partitioner::close(entry& e) {
    if (e.handle == 0) return;
    (void)plat::close_read(e.handle);
    e.handle = 0;
    --open_.n;
}

void run_partitioner::fail(entry& e) {
    e.st = entry::state::unreadable;
    close(e);
}

}  // namespace ds
