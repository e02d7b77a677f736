// What held folders do alike on every platform: ownership of the handle and
// names in the folder.
#include "fs/folders.h"

namespace ds::plat {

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
#ifdef _WIN32
    constexpr char16_t sep = u'\\';
#else
    constexpr char16_t sep = u'/';
#endif
    std::u16string out = path_;
    if (out.empty() || out.back() != sep) out.push_back(sep);
    out.append(name);
    return out;
}

}  // namespace ds::plat
