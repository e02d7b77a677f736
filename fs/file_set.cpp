// Sets of files by identity: a short list, or maps by inode number and device.
#include "fs/file_set.h"

namespace ds {

std::optional<std::uint32_t> file_index::find(const plat::file_info& f) const {
    for (const entry& m : few_)
        if (plat::same_file(m.first, f)) return m.second;
    if (by_inode_.empty()) return std::nullopt;
    if (const auto it = by_inode_.find(f.inode); it != by_inode_.end())
        for (const entry& m : it->second)
            if (plat::same_file(m.first, f)) return m.second;
    if (f.kind == plat::fs_kind::aliasing)
        if (const auto it = aliasing_by_mtime_.find(f.mtime_ns); it != aliasing_by_mtime_.end())
            for (const entry& m : it->second)
                if (plat::same_file(m.first, f)) return m.second;
    // Members of another inode that f may be all the same: on another device,
    // with a file system on either side that can show other file systems' files.
    const auto& others =
        f.kind == plat::fs_kind::local ? first_aliasing_on_device_ : first_on_device_;
    for (const entry& m : others)
        if (m.first.device != f.device) return m.second;
    return std::nullopt;
}

void file_index::insert(const plat::file_info& f, std::uint32_t id) {
    if (by_inode_.empty() && few_.size() < few_max) {
        few_.emplace_back(f, id);
        return;
    }
    auto add = [this](const entry& e) {
        by_inode_[e.first.inode].push_back(e);
        auto first_of = [&e](std::vector<entry>& list) {
            for (const entry& m : list)
                if (m.first.device == e.first.device) return;
            list.push_back(e);
        };
        first_of(first_on_device_);
        if (e.first.kind != plat::fs_kind::local) first_of(first_aliasing_on_device_);
        if (e.first.kind == plat::fs_kind::aliasing)
            aliasing_by_mtime_[e.first.mtime_ns].push_back(e);
    };
    for (const entry& m : few_) add(m);
    few_.clear();
    add({f, id});
}

void file_index::clear() {
    few_.clear();
    // Fresh maps rather than clear(), which would sweep every bucket of a big one.
    if (!by_inode_.empty()) by_inode_ = {};
    first_on_device_.clear();
    first_aliasing_on_device_.clear();
    if (!aliasing_by_mtime_.empty()) aliasing_by_mtime_ = {};
}

bool file_set::insert(const plat::file_info& f) {
    if (contains(f)) return false;
    index_.insert(f, 0);
    return true;
}

}  // namespace ds
