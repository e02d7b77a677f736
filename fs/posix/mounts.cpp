// The mount table of this process, from /proc/self/mountinfo.
#include "fs/mounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace ds::plat {

std::optional<mount_table> read_mount_table() {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[16384];
    bool ok = true;
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) ok = false;
        if (r <= 0) break;
        text.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return mount_table::parse(text);
}

}  // namespace ds::plat
