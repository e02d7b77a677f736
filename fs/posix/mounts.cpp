// The mount table of this process, from /proc/self/mountinfo, and a copy of it
// that is read again only when the kernel says the table changed.
#include "fs/mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "base/text.h"

namespace ds::plat {
namespace {

// The whole text of an open mountinfo file, from its start; false on a read error.
bool read_all(int fd, std::string* text) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    text->clear();
    char buf[16384];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        text->append(buf, static_cast<std::size_t>(r));
    }
}

bool same_folder(std::u16string_view a, std::u16string_view b) {
    struct stat sa, sb;
    return ::stat(to_utf8(a).c_str(), &sa) == 0 && ::stat(to_utf8(b).c_str(), &sb) == 0 &&
           S_ISDIR(sa.st_mode) && S_ISDIR(sb.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::optional<mount_table> read_from(int fd) {
    std::string text;
    if (!read_all(fd, &text)) return std::nullopt;
    // For a chroot, whose table shows no mount at "/".
    hidden_root root;
    struct stat st;
    if (::stat("/", &st) == 0) {
        root.device = std::uint64_t{major(st.st_dev)} << 32 | minor(st.st_dev);
        root.same_folder = same_folder;
    }
    return mount_table::parse(text, &root);
}

}  // namespace

std::optional<mount_table> read_mount_table() {
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto table = read_from(fd);
    ::close(fd);
    return table;
}

namespace {
std::mutex g_current_mutex;
int g_current_fd = -1;  // kept open for the life of the process: it carries the change flag
std::shared_ptr<const mount_table> g_current;
}  // namespace

void forget_current_mount_table() {
    std::lock_guard lock(g_current_mutex);
    if (g_current_fd >= 0) ::close(g_current_fd);
    g_current_fd = -1;
    g_current.reset();
}

std::shared_ptr<const mount_table> current_mount_table() {
    int& fd = g_current_fd;
    std::shared_ptr<const mount_table>& table = g_current;
    std::lock_guard lock(g_current_mutex);
    if (fd < 0) {
        fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        table.reset();
    }
    // A mount or unmount since the last look shows as a priority event; the poll
    // itself clears it, so a change made while the text is read is seen next time.
    pollfd p{fd, POLLPRI, 0};
    const int n = ::poll(&p, 1, 0);
    // A file no longer open (POLLNVAL) cannot tell of changes either: read anew.
    const bool changed = n < 0 || (p.revents & (POLLPRI | POLLERR | POLLNVAL)) != 0;
    if (table && !changed) return table;
    auto fresh = read_from(fd);
    if (!fresh) {
        ::close(fd);  // start over with a new file next time
        fd = -1;
        table.reset();
        return nullptr;
    }
    table = std::make_shared<const mount_table>(std::move(*fresh));
    return table;
}

}  // namespace ds::plat
