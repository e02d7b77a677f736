// Links that lead nowhere and empty folders (POSIX): lstat and stat, unlinkat in
// a held folder.
#include "fs/links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "fs/posix/handles.h"

namespace ds::plat {
namespace {

int fd_of(const held_folder& f) { return static_cast<int>(f.native()); }

// Only these errors prove that a followed link has no target: a missing name, a non-folder inside
// the path, or a loop. Any other, such as EACCES, leaves it open, so the link does not count as
// dangling.
bool nowhere(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

}  // namespace

bool leads_nowhere(const char16_t* path) {
    if (!path || !*path) return false;
    const std::string p = to_utf8(path);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    return ::stat(p.c_str(), &st) != 0 && nowhere(errno);
}

result remove_empty_folder_in(const held_folder& dir, std::u16string_view name) {
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return refused();
    // With AT_REMOVEDIR the kernel itself fails on a folder that still has entries, so no separate
    // look inside is needed.
    return result::of(::unlinkat(fd_of(dir), n->c_str(), AT_REMOVEDIR) == 0);
}

result remove_dangling_link_in(const held_folder& dir, std::u16string_view name) {
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return refused();
    struct stat st;
    if (::fstatat(fd_of(dir), n->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_os_error();
    if (!S_ISLNK(st.st_mode)) return refused();
    // Flag 0 follows the link, unlike the call above; a target that exists or cannot be judged
    // keeps the link.
    if (::fstatat(fd_of(dir), n->c_str(), &st, 0) == 0 || !nowhere(errno)) return refused();
    return result::of(::unlinkat(fd_of(dir), n->c_str(), 0) == 0);
}

}  // namespace ds::plat
