// errno as the file layer's error causes.
#include "fs/os_error.h"

#include <cerrno>

namespace ds::plat {

std::error_code last_os_error() { return os_error_of(errno); }

std::error_code os_error_of(int code) {
    // A failure must never read as success, even where errno was not set.
    return {code != 0 ? code : EIO, std::system_category()};
}

// The system's errors are errno values here.
os_cause cause_of(const std::error_code& e) {
    if (!e) return os_cause::none;
    if (e.category() != std::system_category() && e.category() != std::generic_category())
        return os_cause::other;
    return errno_cause(e.value());
}

}  // namespace ds::plat
