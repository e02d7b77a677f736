// A set of files by identity: a short list, or a map by inode number.
#include "fs/file_set.h"

namespace ds {

bool file_set::contains(const plat::file_info& f) const {
    for (const plat::file_info& m : few_)
        if (plat::same_file(m, f)) return true;
    if (by_inode_.empty()) return false;
    const auto it = by_inode_.find(f.inode);
    if (it == by_inode_.end()) return false;
    for (const plat::file_info& m : it->second)
        if (plat::same_file(m, f)) return true;
    return false;
}

bool file_set::insert(const plat::file_info& f) {
    if (contains(f)) return false;
    if (by_inode_.empty() && few_.size() < few_max) {
        few_.push_back(f);
        return true;
    }
    for (const plat::file_info& m : few_) by_inode_[m.inode].push_back(m);
    few_.clear();
    by_inode_[f.inode].push_back(f);
    return true;
}

void file_set::clear() {
    few_.clear();
    // A fresh map rather than clear(), which would sweep every bucket of a big one.
    if (!by_inode_.empty()) by_inode_ = {};
}

}  // namespace ds
