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

// Which pairs an index takes for one file.
enum class identity_rule : std::uint8_t {
    same_file,   // plat::same_file: also every pair that may alias across devices
    by_numbers,  // plat::same_file_by_numbers: such pairs are left to their bytes
};

// Files by their rule, each with a number of the caller's: find gives the number
// of a member that may be the file asked about.
class file_index {
  public:
    explicit file_index(identity_rule rule = identity_rule::same_file) : rule_(rule) {}
    [[nodiscard]] std::optional<std::uint32_t> find(const plat::file_info& f) const;
    // A member that f may be only by plat::may_alias_across (whatever the rule):
    // of f's size on another device, either on a file system that may show other
    // file systems' files.
    [[nodiscard]] std::optional<std::uint32_t> find_across(const plat::file_info& f) const;
    // Adds f under id (also when a member may be f already).
    void insert(const plat::file_info& f, std::uint32_t id);
    void clear();
    [[nodiscard]] bool empty() const { return few_.empty() && by_inode_.empty(); }

  private:
    using entry = std::pair<plat::file_info, std::uint32_t>;
    [[nodiscard]] bool one(const plat::file_info& a, const plat::file_info& b) const {
        return rule_ == identity_rule::same_file ? plat::same_file(a, b)
                                                 : plat::same_file_by_numbers(a, b);
    }
    void add(const entry& e);

    identity_rule rule_;
    // Most sets hold a few files (a run of equal size) and are cleared often: a
    // short list, searched in order, until it grows long.
    static constexpr std::size_t few_max = 32;
    std::vector<entry> few_;
    // Two names of one file on local file systems share the inode number.
    std::unordered_map<std::uint64_t, std::vector<entry>> by_inode_;
    // The first member of each size on each device: a file of that size on
    // another device, with a file system on either side that may show other file
    // systems' files, may be it (plat::may_alias_across).
    std::unordered_map<std::uint64_t, std::vector<entry>> first_of_size_;
    // Members on aliasing file systems by modification time: one file may show
    // under two inode numbers on one such device.
    std::unordered_map<std::int64_t, std::vector<entry>> aliasing_by_mtime_;
};

class file_set {
  public:
    explicit file_set(identity_rule rule = identity_rule::same_file) : index_(rule) {}
    // True when a member is the file f by the set's rule.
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
