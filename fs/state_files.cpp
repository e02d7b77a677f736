// What the program's locked files do alike on every platform: ownership.
#include "fs/state_files.h"

namespace ds::plat {

locked_file::~locked_file() { close(); }

locked_file::locked_file(locked_file&& o) noexcept : native_(o.native_), path_(std::move(o.path_)) {
    o.native_ = -1;
}

locked_file& locked_file::operator=(locked_file&& o) noexcept {
    if (this != &o) {
        close();
        native_ = o.native_;
        path_ = std::move(o.path_);
        o.native_ = -1;
    }
    return *this;
}

}  // namespace ds::plat
