// What a volume can do for the actions (Windows): no extent sharing that compares
// bytes, hard links where the file system has them (not FAT or exFAT), and the
// Recycle Bin of every local volume.
#include "fs/abilities.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace ds::plat {

ability probe_shared_extents(const held_folder&) { return ability::no; }

ability hard_links_on(const held_folder& dir) {
    if (!dir.valid()) return ability::unknown;
    wchar_t name[MAX_PATH + 1] = {};
    const HANDLE h = reinterpret_cast<HANDLE>(dir.native());
    if (!::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, name,
                                         MAX_PATH + 1))
        return ability::unknown;
    const std::wstring fs(name);
    if (fs == L"FAT" || fs == L"FAT32" || fs == L"exFAT") return ability::no;
    return fs == L"NTFS" || fs == L"ReFS" ? ability::yes : ability::unknown;
}

ability trash_usable(const held_folder& dir) {
    return dir.valid() ? ability::yes : ability::unknown;
}

}  // namespace ds::plat
