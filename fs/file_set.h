// A set of files known by their identity, to tell rows that name one file (a hard
// link, a folder listed twice, one file seen through two mounts) from other files.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fs/platform.h"

namespace ds {

class file_set {
  public:
    // True when a member is the file f by plat::same_file (the alias rule included).
    [[nodiscard]] bool contains(const plat::file_info& f) const;
    // Adds f; false (and nothing added) when it is a member already.
    bool insert(const plat::file_info& f);
    void clear();
    [[nodiscard]] bool empty() const { return few_.empty() && by_inode_.empty(); }

  private:
    // Most sets hold a few files (a run of equal size) and are cleared often: a
    // short list, searched in order, until it grows long.
    static constexpr std::size_t few_max = 32;
    std::vector<plat::file_info> few_;
    // Two names of one file always share the inode number, so it is the key.
    std::unordered_map<std::uint64_t, std::vector<plat::file_info>> by_inode_;
};

}  // namespace ds
