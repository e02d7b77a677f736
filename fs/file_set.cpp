// A set of files by identity, looked up by inode number.
#include "fs/file_set.h"

namespace ds {

bool file_set::contains(const plat::file_info& f) const {
    const auto it = by_inode_.find(f.inode);
    if (it == by_inode_.end()) return false;
    for (const plat::file_info& m : it->second)
        if (plat::same_file(m, f)) return true;
    return false;
}

bool file_set::insert(const plat::file_info& f) {
    if (contains(f)) return false;
    by_inode_[f.inode].push_back(f);
    return true;
}

}  // namespace ds
