// Files known by identity: what a check passes over because it is in a group
// already, and the grouped files another file may be seen through another view.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "fs/file_set.h"
#include "fs/platform.h"

namespace ds {

// Each file with the row it was grouped under. Files on local file systems are
// kept compactly (what plat::same_file_by_numbers reads of them, and an index by
// inode number: two names of one local file share it), for the hundreds of
// thousands of grouped files of a large tree; the few on other file systems in
// a file_index. A file on such a file system may be a local file of its size on
// another device: the local files are indexed by size too, from the first
// question about such a file on (a scan of local folders alone never needs it).
// The questions may come from several threads at once, never beside insert().
class known_files {
  public:
    known_files() = default;
    known_files(const known_files&) = delete;
    known_files& operator=(const known_files&) = delete;

    // A known file that f is by its numbers (plat::same_file_by_numbers).
    [[nodiscard]] bool contains(const plat::file_info& f) const;
    // The row of a known file f may be although their numbers differ (of f's size
    // on another device, either side on a file system that may show the other's
    // files: plat::may_alias_across); only their bytes can tell.
    [[nodiscard]] std::optional<long> may_be(const plat::file_info& f) const;
    void insert(const plat::file_info& f, long row);
    // Room for n more files at once (a run's groups): no growth step by step.
    void reserve(std::size_t n);
    [[nodiscard]] bool empty() const { return ids_.empty() && wide_.empty(); }

  private:
    struct id {
        std::uint64_t inode, size;
        std::int64_t mtime_ns;
        std::uint32_t device;  // its place in devices_
        std::uint32_t row;
    };
    // An open-addressing table of places in ids_ (+ 1; 0 is free), at most half full.
    struct table {
        std::vector<std::uint32_t> slots;
        int shift = 64;
        [[nodiscard]] std::size_t home(std::uint64_t key) const {
            return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
        }
        void place(std::uint64_t key, std::uint32_t i);
        // Grows to hold n entries (emptied); false when it has room already.
        bool reserve(std::size_t n);
    };
    [[nodiscard]] plat::file_info info_of(const id& k) const;
    void index_sizes() const;

    std::vector<id> ids_;
    std::vector<std::uint64_t> devices_;  // of the local files, few
    table by_inode_;
    // Built on the first question about a file that is not plainly local.
    mutable table by_size_;
    mutable std::atomic<bool> sized_{false};
    mutable std::mutex sizing_;
    file_index wide_{identity_rule::by_numbers};  // the others, by row
};

}  // namespace ds
