// Sets of files known by their identity, to tell rows that name one file (a hard
// link, a folder listed twice, one file seen through two mounts) from other files.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fs/platform.h"

namespace ds {

// Files by plat::same_file, each with a number of the caller's: find gives the
// number of a member that may be the file asked about.
class file_index {
  public:
    [[nodiscard]] std::optional<std::uint32_t> find(const plat::file_info& f) const;
    // Adds f under id (also when a member may be f already).
    void insert(const plat::file_info& f, std::uint32_t id);
    void clear();
    [[nodiscard]] bool empty() const { return few_.empty() && by_inode_.empty(); }

  private:
    using entry = std::pair<plat::file_info, std::uint32_t>;
    // Most sets hold a few files (a run of equal size) and are cleared often: a
    // short list, searched in order, until it grows long.
    static constexpr std::size_t few_max = 32;
    std::vector<entry> few_;
    // Two names of one file on local file systems share the inode number.
    std::unordered_map<std::uint64_t, std::vector<entry>> by_inode_;
    // The first member of each device, and of each device whose file system may
    // show other file systems' files: a file on another device than such a member
    // may be it (see plat::may_alias). Few devices, so short lists.
    std::vector<entry> first_on_device_, first_aliasing_on_device_;
    // Members on aliasing file systems by modification time: one file may show
    // under two inode numbers on one such device.
    std::unordered_map<std::int64_t, std::vector<entry>> aliasing_by_mtime_;
};

class file_set {
  public:
    // True when a member is the file f by plat::same_file (the alias rule included).
    [[nodiscard]] bool contains(const plat::file_info& f) const {
        return index_.find(f).has_value();
    }
    // Adds f; false (and nothing added) when it is a member already.
    bool insert(const plat::file_info& f);
    void clear() { index_.clear(); }
    [[nodiscard]] bool empty() const { return index_.empty(); }

  private:
    file_index index_;
};

}  // namespace ds
