// Inside fs/: how the platform files make a held_folder.
#pragma once

#include <cstdint>
#include <string>

#include "fs/folders.h"

namespace ds::plat {

struct held_folder_access {
    static held_folder make(std::intptr_t native, std::u16string path, const file_info& info) {
        held_folder out;
        out.native_ = native;
        out.path_ = std::move(path);
        out.info_ = info;
        return out;
    }
};

}  // namespace ds::plat
