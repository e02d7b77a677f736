// What the program's locked files do alike on every platform: ownership.
#include "fs/state_files.h"

namespace ds::plat {

locked_file::~locked_file() { close(); }

locked_file::locked_file(locked_file&& o) noexcept
    : native_(o.native_), path_(std::move(o.path_)), folder_(o.folder_) {
    // With both handles at -1 the source holds nothing, so its destructor does not close what this
    // object now owns.
    o.native_ = -1;
    o.folder_ = -1;
}

locked_file& locked_file::operator=(locked_file&& o) noexcept {
    if (this != &o) {
        // Must run before the handles are overwritten, or the old file would stay open with no
        // owner.
        close();
        native_ = o.native_;
        path_ = std::move(o.path_);
        folder_ = o.folder_;
        o.native_ = -1;
        o.folder_ = -1;
    }
    return *this;
}

std::optional<locked_file> locked_file::try_open(const std::u16string& path, bool* busy) {
    // Cleared first, so a folder that cannot be held is not reported as busy.
    if (busy) *busy = false;
    std::u16string name;
    const auto dir = hold_folder_of(path, &name, nullptr);
    if (!dir) return std::nullopt;
    return try_open(*dir, name, busy);
}

}  // namespace ds::plat
