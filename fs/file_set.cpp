// Sets of files by identity: a short list, or maps by inode number and size.
#include "fs/file_set.h"

namespace ds {

std::optional<std::uint32_t> file_index::find(const plat::file_info& f) const {
    for (const entry& m : few_)
        if (one(m.first, f)) return m.second;
    if (by_inode_.empty()) return std::nullopt;
    if (const auto it = by_inode_.find(f.inode); it != by_inode_.end())
        for (const entry& m : it->second)
            if (one(m.first, f)) return m.second;
    if (f.kind == plat::fs_kind::aliasing)
        if (const auto it = aliasing_by_mtime_.find(f.mtime_ns); it != aliasing_by_mtime_.end())
            for (const entry& m : it->second)
                if (one(m.first, f)) return m.second;
    // Members of another inode that f may be all the same: of its size on another
    // device, with a file system on either side that can show other file systems' files.
    if (rule_ == identity_rule::same_file) return find_across(f);
    return std::nullopt;
}

std::optional<std::uint32_t> file_index::find_across(const plat::file_info& f) const {
    for (const entry& m : few_)
        if (plat::may_alias_across(m.first, f)) return m.second;
    if (const auto it = first_of_size_.find(f.size); it != first_of_size_.end())
        for (const entry& m : it->second)
            if (plat::may_alias_across(m.first, f)) return m.second;
    return std::nullopt;
}

void file_index::add(const entry& e) {
    by_inode_[e.first.inode].push_back(e);
    // The kind goes with the device: the first of a size on each device stands for
    // all of them.
    std::vector<entry>& list = first_of_size_[e.first.size];
    bool known = false;
    for (const entry& m : list) known = known || m.first.device == e.first.device;
    if (!known) list.push_back(e);
    if (e.first.kind == plat::fs_kind::aliasing) aliasing_by_mtime_[e.first.mtime_ns].push_back(e);
}

void file_index::insert(const plat::file_info& f, std::uint32_t id) {
    if (by_inode_.empty() && few_.size() < few_max) {
        few_.emplace_back(f, id);
        return;
    }
    for (const entry& m : few_) add(m);
    few_.clear();
    add({f, id});
}

void file_index::clear() {
    few_.clear();
    // Fresh maps rather than clear(), which would sweep every bucket of a big one.
    if (!by_inode_.empty()) by_inode_ = {};
    if (!first_of_size_.empty()) first_of_size_ = {};
    if (!aliasing_by_mtime_.empty()) aliasing_by_mtime_ = {};
}

bool file_set::insert(const plat::file_info& f) {
    if (contains(f)) return false;
    index_.insert(f, 0);
    return true;
}

}  // namespace ds
