// Flushing saved files to the disk (Win32).
#include <windows.h>

#include "scan/platform.h"

namespace ds::plat {

bool sync_to_disk(const char16_t* path) {
    const DWORD attrs = GetFileAttributesW(reinterpret_cast<LPCWSTR>(path));
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    // A folder's entries are made durable by the file system itself on NTFS.
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return true;
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(h) != 0;
    return CloseHandle(h) != 0 && ok;
}

}  // namespace ds::plat
