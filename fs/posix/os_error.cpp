// errno as the file layer's error causes.
#include "fs/os_error.h"

#include <cerrno>

namespace ds::plat {

std::error_code last_os_error() { return os_error_of(errno); }

std::error_code os_error_of(int code) {
    // A failure must never read as success, even where errno was not set.
    return {code != 0 ? code : EIO, std::system_category()};
}

os_cause cause_of(const std::error_code& e) {
    if (!e) return os_cause::none;
    if (e.category() != std::system_category()) return os_cause::other;
    switch (e.value()) {
        case EACCES:
        case EPERM: return os_cause::no_access;
        case EROFS: return os_cause::read_only_fs;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return os_cause::no_space;
        case ENOENT:
        case ENOTDIR: return os_cause::missing;
        case EBUSY:
        case ETXTBSY: return os_cause::in_use;
        case EIO: return os_cause::io;
        default: return os_cause::other;
    }
}

}  // namespace ds::plat
