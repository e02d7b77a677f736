// Flushing saved files to the disk (Win32).
#include "fs/os_error.h"
#include "fs/platform.h"
#include "fs/win32/long_paths.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {

result sync_to_disk(const char16_t* path) {
    if (!path || !*path) return refused();
    const std::wstring long_path = long_form(path);
    const wchar_t* p = long_path.c_str();
    const DWORD attrs = ::GetFileAttributesW(p);
    if (attrs == INVALID_FILE_ATTRIBUTES) return last_os_error();
    // A folder's entries are made durable by the file system itself on NTFS.
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    // The kernel32 names, not this layer's bindings of the same names.
    HANDLE h = ::CreateFileW(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_os_error();
    const result flushed = result::of(::FlushFileBuffers(h) != 0);
    if (::CloseHandle(h) == 0 && flushed) return last_os_error();
    return flushed;
}

}  // namespace ds::plat
