// Flushing saved files to the disk (POSIX).
#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"
#include "fs/platform.h"

namespace ds::plat {

bool sync_to_disk(const char16_t* path) {
    const std::string p = to_utf8(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace ds::plat
