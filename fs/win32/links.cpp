// Links given on the command line, links that lead nowhere and empty folders
// (Windows): a name is taken as it is found, an empty folder removed by its path.
#include "fs/links.h"

#include <windows.h>

#include "fs/platform.h"

namespace ds::plat {

bool find_entry_followed(const char16_t* path, win32_find_data* findfiledata) {
    return find_entry(path, findfiledata);
}

bool leads_nowhere(const char16_t* path) {
    if (!path || !*path) return false;
    const DWORD a = ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(path));
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    // Opened through the link: only a target that is there opens.
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t*>(path), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return false;
    }
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

result remove_empty_folder_in(const held_folder& dir, std::u16string_view name) {
    if (!dir.valid() || name.empty()) return refused();
    const std::u16string path = dir.path_of(name);
    return result::of(::RemoveDirectoryW(reinterpret_cast<const wchar_t*>(path.c_str())) != 0);
}

result remove_dangling_link_in(const held_folder& dir, std::u16string_view name) {
    if (!dir.valid() || name.empty()) return refused();
    const std::u16string path = dir.path_of(name);
    if (!leads_nowhere(path.c_str())) return refused();
    const DWORD a = ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
    const bool folder_link = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const wchar_t* p = reinterpret_cast<const wchar_t*>(path.c_str());
    return result::of((folder_link ? ::RemoveDirectoryW(p) : ::DeleteFileW(p)) != 0);
}

}  // namespace ds::plat
