// Flushing saved files to the disk (POSIX).
#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"
#include "fs/os_error.h"
#include "fs/platform.h"

namespace ds::plat {

result sync_to_disk(const char16_t* path) {
    const std::string p = to_utf8(path);
    // A link as the last part of the path fails here.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return last_os_error();
    const result synced = result::of(::fsync(fd) == 0);
    // A close error counts only after a good flush, so the first failure is the one reported.
    if (::close(fd) != 0 && synced) return last_os_error();
    return synced;
}

}  // namespace ds::plat
