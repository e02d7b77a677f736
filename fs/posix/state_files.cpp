// The state folder and the program's locked files in it (POSIX): flock, so a
// lock lives exactly as long as the open file, and ends with the process. The
// folder is held by a descriptor and trusted only when it is the user's own.
#include "fs/state_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "fs/folder_access.h"
#include "fs/posix/handles.h"

namespace ds::plat {
namespace {

// mkdir -p, new folders for the owner only.
result make_folders(const std::string& path) {
    // stat follows links, so a link to a folder counts as a folder here. If the path is there but
    // is no folder, the answer is ENOTDIR and nothing is made.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? result() : os_error_of(ENOTDIR);
    // The missing parents are made first, from the top down: for "/a/b/c" with nothing there, the
    // calls go to "/a/b", then "/a", whose only slash is at 0 and ends the recursion, and the
    // mkdirs then run "/a", "/a/b", "/a/b/c".
    const std::size_t cut = path.rfind('/');
    if (cut != std::string::npos && cut > 0)
        if (result above = make_folders(path.substr(0, cut)); !above) return above;
    // EEXIST counts as success, since another process may have made the folder after the stat
    // above.
    return result::of(::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

// The folder opened as `fd` (not through a link: O_NOFOLLOW), when it is the
// user's own; closes fd otherwise.
std::optional<held_folder> private_folder(int fd, std::u16string path, std::error_code* os) {
    if (fd < 0) return fail_with(os, last_os_error(), std::nullopt);
    struct stat st;
    const auto info = statx_info(fd, "");
    // Judged on the descriptor, not on the path again, so the folder checked is the very one that
    // is then held.
    if (::fstat(fd, &st) != 0 || trust_of(st, true) != trust_error::none || !info) {
        ::close(fd);
        return fail_with(os, refused(), std::nullopt);
    }
    return held_folder_access::make(fd, std::move(path), *info);
}

// O_NOFOLLOW concerns the last part of the path only; links further up are still followed.
// O_DIRECTORY makes the open fail on anything but a folder.
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

result make_private_folder(const std::u16string& path) { return make_folders(to_utf8(path)); }

std::uint64_t this_process() { return static_cast<std::uint64_t>(::getpid()); }

// With HOME=/home/u and no usable XDG_STATE_HOME this gives "/home/u/.local/state/dupsweeper". It
// is nullopt when neither variable holds an absolute path; nothing is made or looked up on disk.
std::optional<std::u16string> state_folder_path() {
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is invalid and ignored.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return std::nullopt;
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return from_utf8(base + "/dupsweeper");
}

std::optional<held_folder> hold_state_folder(bool make, std::error_code* os) {
    const auto path = state_folder_path();
    if (!path) return fail_with(os, refused(), std::nullopt);
    const std::string folder = to_utf8(*path);
    if (make) {
        const std::size_t cut = folder.rfind('/');
        if (cut > 0)
            if (const result above = make_folders(folder.substr(0, cut)); !above)
                return fail_with(os, above.error(), std::nullopt);
        // The last folder is made by a plain mkdir, not by make_folders: whatever already has the
        // name gives EEXIST and is left for private_folder to judge, which refuses a link.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail_with(os, last_os_error(), std::nullopt);
    }
    return private_folder(::open(folder.c_str(), folder_flags), *path, os);
}

std::optional<held_folder> hold_private_folder_in(const held_folder& dir, std::u16string_view name,
                                                  bool make, std::error_code* os) {
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return fail_with(os, refused(), std::nullopt);
    const int at = static_cast<int>(dir.native());
    // Works from the held descriptor, so it stays in the same folder even if that folder's path
    // has since been renamed.
    if (make && ::mkdirat(at, n->c_str(), 0700) != 0 && errno != EEXIST)
        return fail_with(os, last_os_error(), std::nullopt);
    return private_folder(::openat(at, n->c_str(), folder_flags), dir.path_of(name), os);
}

// A link fails the check, as it is looked at itself and is no regular file. The answer holds for
// the moment of the call only, since nothing is kept open.
bool own_private_file(const held_folder& dir, std::u16string_view name) {
    const auto n = name_bytes(name);
    struct stat st;
    return dir.valid() && n &&
           ::fstatat(static_cast<int>(dir.native()), n->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           trust_of(st) == trust_error::none;
}

std::optional<locked_file> locked_file::create_new(const held_folder& dir, std::u16string_view name,
                                                   std::error_code* os) {
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return fail_with(os, refused(), std::nullopt);
    const int at = static_cast<int>(dir.native());
    // O_EXCL makes this fail when the name is taken, even by a link, so an existing file is never
    // opened or emptied here.
    const int fd =
        ::openat(at, n->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail_with(os, last_os_error(), std::nullopt);
    locked_file f;
    f.native_ = fd;
    f.path_ = dir.path_of(name);
    // A descriptor of its own for the folder, so that remove() works without the caller's
    // held_folder.
    f.folder_ = ::fcntl(at, F_DUPFD_CLOEXEC, 0);
    // The lock can fail even on a new file: another process may open and lock it between the
    // openat and this line.
    result ready = result::of(::flock(fd, LOCK_EX | LOCK_NB) == 0 && f.folder_ >= 0);
    // Syncing the folder makes the new name itself last through a crash; EINVAL and EBADF are let
    // pass, so a folder that cannot be synced does not stop the work.
    if (ready) ready = result::of(::fsync(at) == 0 || errno == EINVAL || errno == EBADF);
    if (!ready) {
        (void)::unlinkat(at, n->c_str(), 0);
        return fail_with(os, ready.error(), std::nullopt);
    }
    return f;
}

// busy becomes true only when the file passed every check and another open file holds its lock;
// for a missing or untrusted file it stays false.
std::optional<locked_file> locked_file::try_open(const held_folder& dir, std::u16string_view name,
                                                 bool* busy) {
    if (busy) *busy = false;
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return std::nullopt;
    const int at = static_cast<int>(dir.native());
    const int fd =
        ::openat(at, n->c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    locked_file f;
    f.native_ = fd;
    f.path_ = dir.path_of(name);
    f.folder_ = ::fcntl(at, F_DUPFD_CLOEXEC, 0);
    struct stat st;
    // Nothing another user made is read, let alone acted on.
    if (f.folder_ < 0 || ::fstat(fd, &st) != 0 || trust_of(st) != trust_error::none)
        return std::nullopt;
    // A flock belongs to the open file, not to the process, so a second try_open of the same name
    // within this program also finds it busy.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (busy) *busy = errno == EWOULDBLOCK;
        return std::nullopt;
    }
    return f;
}

void locked_file::close() {
    if (native_ != -1) ::close(static_cast<int>(native_));
    if (folder_ != -1) ::close(static_cast<int>(folder_));
    // The -1 makes a second close() do nothing and the other methods refuse; a stale number could
    // by then belong to some other file.
    native_ = -1;
    folder_ = -1;
}

result locked_file::append(std::string_view bytes, bool durable) {
    const int fd = static_cast<int>(native_);
    if (fd < 0) return refused();
    // The file is not opened with O_APPEND and read_all moves the same position, so each append
    // must seek to the end first.
    if (::lseek(fd, 0, SEEK_END) < 0) return last_os_error();
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_os_error();
        // Zero bytes written without an error is reported as a full disk; retrying could loop for
        // ever.
        if (n == 0) return os_error_of(ENOSPC);
        // A write may take only part: of 100 bytes with 60 taken, the next round writes the last
        // 40. If that round fails, the 60 stay in the file.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // fdatasync also covers the new file size, without which the added bytes could not be read
    // back.
    return result::of(!durable || ::fdatasync(fd) == 0);
}

// An empty file gives an empty string; nullopt means closed or a failed read, and what was read
// until then is dropped.
std::optional<std::string> locked_file::read_all() {
    const int fd = static_cast<int>(native_);
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    std::string out;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// The position is left where it was, which does no harm as append and read_all each set their own.
result locked_file::truncate() {
    if (native_ == -1) return refused();
    return result::of(::ftruncate(static_cast<int>(native_), 0) == 0);
}

result locked_file::remove() {
    if (native_ == -1 || folder_ == -1) return refused();
    // Only while its name in its folder still leads to this very file.
    const std::size_t cut = path_.rfind(u'/');
    const std::string name = to_utf8(cut == std::u16string::npos ? path_ : path_.substr(cut + 1));
    // Device and inode are compared together, because inode numbers repeat across file systems.
    struct stat mine, named;
    if (::fstat(static_cast<int>(native_), &mine) != 0 ||
        ::fstatat(static_cast<int>(folder_), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        mine.st_dev != named.st_dev || mine.st_ino != named.st_ino)
        return refused();
    // Only the name goes: the descriptor stays open, and the lock with it, until close().
    return result::of(::unlinkat(static_cast<int>(folder_), name.c_str(), 0) == 0);
}

}  // namespace ds::plat
