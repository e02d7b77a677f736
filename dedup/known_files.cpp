// The files a check knows: compact records of local files in tables by inode
// number and by size, the others in a file_index.
#include "dedup/known_files.h"

#include <algorithm>
#include <bit>

namespace ds {

// Probes linearly from the key's home slot and wraps by the mask, which works because the slot
// count is a power of two. A free slot must exist, so reserve() has to come first. Equal keys are
// not merged: they take later slots of the same run.
void known_files::table::place(std::uint64_t key, std::uint32_t i) {
    const std::size_t mask = slots.size() - 1;
    std::size_t h = home(key);
    while (slots[h] != 0) h = (h + 1) & mask;
    slots[h] = i + 1;
}

// True means the slots were emptied, so the caller must place every record again. 32 entries fit
// 64 slots; for 33, bit_ceil(66) gives 128.
bool known_files::table::reserve(std::size_t n) {
    if (n * 2 <= slots.size()) return false;
    const std::size_t size = std::max<std::size_t>(64, std::bit_ceil(n * 2));
    slots.assign(size, 0);
    // home() keeps the top bits of the product: with 64 slots the shift is 58, leaving six bits, 0
    // to 63.
    shift = 64 - std::countr_zero(size);
    return true;
}

plat::file_info known_files::info_of(const id& k) const {
    plat::file_info g;
    g.inode = k.inode;
    g.device = devices_[k.device];
    g.size = k.size;
    g.mtime_ns = k.mtime_ns;
    g.kind = plat::fs_kind::local;
    return g;
}

// Threads may arrive here together; the lock lets one build the table and the others return at the
// second look at the flag. The release store comes last, so whoever reads true also sees the
// filled slots.
void known_files::index_sizes() const {
    std::lock_guard lock(sizing_);
    if (sized_.load(std::memory_order_acquire)) return;
    by_size_.reserve(ids_.size());
    for (std::uint32_t i = 0; i < ids_.size(); ++i) by_size_.place(ids_[i].size, i);
    sized_.store(true, std::memory_order_release);
}

bool known_files::contains(const plat::file_info& f) const {
    if (!wide_.empty() && wide_.find(f)) return true;
    // Without this, a table that has no slots yet would make the mask wrap around.
    if (ids_.empty()) return false;
    const std::size_t mask = by_inode_.slots.size() - 1;
    for (std::size_t h = by_inode_.home(f.inode);; h = (h + 1) & mask) {
        const std::uint32_t at = by_inode_.slots[h];
        // A free slot proves absence because records are never removed, so no run has gaps.
        if (at == 0) return false;
        const id& k = ids_[at - 1];
        // Equal inode numbers can come from different devices, so a mismatch in the full
        // comparison goes on probing.
        if (k.inode == f.inode && plat::same_file_by_numbers(info_of(k), f)) return true;
    }
}

std::optional<long> known_files::may_be(const plat::file_info& f) const {
    if (!wide_.empty())
        if (const auto row = wide_.find_across(f)) return static_cast<long>(*row);
    // A local file is another file than a local one on another device.
    if (f.kind == plat::fs_kind::local || ids_.empty()) return std::nullopt;
    if (!sized_.load(std::memory_order_acquire)) index_sizes();
    const std::size_t mask = by_size_.slots.size() - 1;
    for (std::size_t h = by_size_.home(f.size);; h = (h + 1) & mask) {
        const std::uint32_t at = by_size_.slots[h];
        if (at == 0) return std::nullopt;
        const id& k = ids_[at - 1];
        if (k.size == f.size && devices_[k.device] != f.device) return static_cast<long>(k.row);
    }
}

void known_files::reserve(std::size_t n) {
    // Grown by at least half at a time: runs one after another cost no more.
    if (ids_.capacity() < ids_.size() + n)
        ids_.reserve(std::max(ids_.size() + n, ids_.capacity() + ids_.capacity() / 2));
    if (by_inode_.reserve(ids_.size() + n))
        for (std::uint32_t i = 0; i < ids_.size(); ++i) by_inode_.place(ids_[i].inode, i);
    // The size table is kept up only once built; until then index_sizes() will take in all records
    // by itself.
    if (sized_.load(std::memory_order_relaxed) && by_size_.reserve(ids_.size() + n))
        for (std::uint32_t i = 0; i < ids_.size(); ++i) by_size_.place(ids_[i].size, i);
}

void known_files::insert(const plat::file_info& f, long row) {
    // A file already known keeps the row it was first inserted with.
    if (contains(f)) return;
    if (f.kind != plat::fs_kind::local) {
        wide_.insert(f, static_cast<std::uint32_t>(row));
        return;
    }
    const auto dev = static_cast<std::uint32_t>(
        std::find(devices_.begin(), devices_.end(), f.device) - devices_.begin());
    // A device not found has dev equal to the old size, which is its index once pushed.
    if (dev == devices_.size()) devices_.push_back(f.device);
    ids_.push_back({f.inode, f.size, f.mtime_ns, dev, static_cast<std::uint32_t>(row)});
    const auto last = static_cast<std::uint32_t>(ids_.size() - 1);
    // At most half full: a lookup of another file mostly stops at its first place.
    if (by_inode_.reserve(ids_.size())) {
        // The new record is already in ids_, so the refill covers it too.
        for (std::uint32_t i = 0; i < ids_.size(); ++i) by_inode_.place(ids_[i].inode, i);
    } else {
        by_inode_.place(f.inode, last);
    }
    if (!sized_.load(std::memory_order_relaxed)) return;
    if (by_size_.reserve(ids_.size())) {
        for (std::uint32_t i = 0; i < ids_.size(); ++i) by_size_.place(ids_[i].size, i);
    } else {
        by_size_.place(f.size, last);
    }
}

}  // namespace ds
