// GetLastError as the file layer's error causes.
#include "fs/os_error.h"

#include <windows.h>

namespace ds::plat {

// Wraps Windows error codes as std::error_code values and sorts them into os_cause; last_os_error
// reads the thread's last error, so it must come right after the failed call.
std::error_code last_os_error() { return os_error_of(static_cast<int>(::GetLastError())); }

std::error_code os_error_of(int code) {
    // A failure must never read as success, even where no error was set.
    return {code != 0 ? code : static_cast<int>(ERROR_GEN_FAILURE), std::system_category()};
}

os_cause cause_of(const std::error_code& e) {
    if (!e) return os_cause::none;
    // Generic values are errno numbers and need their own table: 5 is EIO there, but
    // ERROR_ACCESS_DENIED in the switch below.
    if (e.category() == std::generic_category()) return errno_cause(e.value());
    // Values of a third category share no numbering with Windows, so their number is not looked
    // at.
    if (e.category() != std::system_category()) return os_cause::other;
    switch (static_cast<DWORD>(e.value())) {
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return os_cause::no_access;
        case ERROR_WRITE_PROTECT:
            return os_cause::read_only_fs;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
            return os_cause::no_space;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return os_cause::missing;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return os_cause::in_use;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_IO_DEVICE:
            return os_cause::io;
        default:
            return os_cause::other;
    }
}

}  // namespace ds::plat
