// What held folders do alike on every platform: ownership of the handle and
// names in the folder.
#include "fs/folders.h"

#include "fs/path_rules.h"

namespace ds::plat {

std::u16string_view folder_part(std::u16string_view path) {
    std::size_t cut = path.size();
    while (cut > 0 && !is_path_sep(path[cut - 1])) --cut;
    if (cut == 0) return {};
    if (cut == 1) return path.substr(0, 1);  // the root
    return path.substr(0, cut - 1);
}

void scanned_folders::add(std::u16string_view folder, std::size_t root_len,
                          std::optional<folder_id> id) {
    map_.try_emplace(std::u16string(folder), entry{root_len, id});
}

void scanned_folders::add_from_root(std::u16string_view folder, const held_folder& dir) {
    // Below the root through no link; on Windows the folder as named.
    add(folder, drive_paths ? folder.size() : 1, id_of(dir));
}

const scanned_folders::entry* scanned_folders::find(std::u16string_view folder) const {
    const auto it = map_.find(std::u16string(folder));
    return it == map_.end() ? nullptr : &it->second;
}

held_folder::~held_folder() { close_native(native_); }

held_folder::held_folder(held_folder&& o) noexcept
    : native_(o.native_), path_(std::move(o.path_)), info_(o.info_) {
    o.native_ = -1;
}

held_folder& held_folder::operator=(held_folder&& o) noexcept {
    if (this != &o) {
        close_native(native_);
        native_ = o.native_;
        path_ = std::move(o.path_);
        info_ = o.info_;
        o.native_ = -1;
    }
    return *this;
}

std::u16string held_folder::path_of(std::u16string_view name) const {
    std::u16string out = path_;
    if (out.empty() || out.back() != path_sep) out.push_back(path_sep);
    out.append(name);
    return out;
}

}  // namespace ds::plat
