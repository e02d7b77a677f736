// The file writer's system calls on POSIX: the name resolved part by part (a
// link followed only where its owner may decide), the target's folder held and
// every step done in it (O_EXCL temporary files, renameat over the target),
// fallocate for an in-place rewrite, and writes to a FIFO that never end the
// program by SIGPIPE.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fs/write_ops.h"

namespace ds::plat::write_ops {
namespace {

// Each call turns one file operation into system calls and answers with a write_status built from
// errno by from_errno, or made directly when a check here fails. The path from examine, which
// follows links to their end and fills a target, leads to open_through, open_in_place,
// take_attributes and replace, which rely on its path, size, owner and mode. Since the file system
// can change in between, the two open calls and replace look at the object again and answer
// changed when it no longer fits. Native files are plain descriptors, owned by the caller once a
// call has succeeded.
write_status from_errno(int e) {
    switch (e) {
        case 0:
            return {};
        case EACCES:
        case EPERM:
            return {write_error::no_access, e};
        case ENOENT:
        case ENOTDIR:
            return {write_error::missing_folder, e};
        case EISDIR:
            return {write_error::folder, e};
        case ENAMETOOLONG:
            return {write_error::name_too_long, e};
        case ELOOP:
            return {write_error::link_loop, e};
        case EROFS:
            return {write_error::read_only_fs, e};
        // A used-up quota and a file beyond the size limit count as no space too; the errno kept
        // beside the error tells them apart.
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return {write_error::no_space, e};
        // Opening a FIFO for writing with O_NONBLOCK gives ENXIO while nobody reads it.
        case ENXIO:
            return {write_error::no_reader, e};
        default:
            return {write_error::io, e};
    }
}

// Must come straight after the failed call, since another system call may overwrite errno.
write_status last_error() { return from_errno(errno); }

// Like the kernel, at most 40 links on the way.
constexpr int max_links = 40;

// Writes to a FIFO whose reader has gone fail with EPIPE instead of ending the
// program by SIGPIPE: the signal is blocked on this thread meanwhile, and one
// it raised is taken back before it is unblocked.
class no_sigpipe {
  public:
    no_sigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        // Cleared first, so that a failing sigpending leaves an empty set and SIGPIPE counts as
        // not pending.
        sigemptyset(&pending);
        (void)sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        // pthread_sigmask returns the error number itself. If blocking failed, old_ holds no mask
        // to restore and the destructor does nothing.
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~no_sigpipe() {
        if (!blocked_) return;
        // A SIGPIPE that was already pending belongs to someone else. Ordinary signals do not
        // queue, so taking one back then would swallow that one.
        if (raised_ && !was_pending_) {
            const timespec none{0, 0};
            // The zero timeout only polls, so this does not wait if no signal is there; it tries
            // again only after an interruption.
            while (sigtimedwait(&pipe_, nullptr, &none) == -1 && errno == EINTR) {
            }
        }
        (void)pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    // A copy would restore the signal mask a second time.
    no_sigpipe(const no_sigpipe&) = delete;
    no_sigpipe& operator=(const no_sigpipe&) = delete;
    void raised() { raised_ = true; }

  private:
    sigset_t pipe_, old_;
    bool blocked_ = false, was_pending_ = false, raised_ = false;
};

int fd_of(native_file f) { return static_cast<int>(f); }

}  // namespace

held_dir::~held_dir() {
    if (f_ != no_file) ::close(static_cast<int>(f_));
}

held_dir& held_dir::operator=(held_dir&& o) noexcept {
    if (this != &o) {
        if (f_ != no_file) ::close(static_cast<int>(f_));
        f_ = o.f_;
        o.f_ = no_file;
    }
    return *this;
}

namespace {

constexpr unsigned long proc_magic = 0x9fa0;

// The kernel's name of an open folder; empty where /proc cannot tell.
std::string text_of(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string out(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= out.size()) return {};
    out.resize(static_cast<std::size_t>(n));
    return out.front() == '/' ? out : std::string();
}

// A link found in the folder `dir` may be followed: the user's own, or in a
// folder that no one but its owner may write (its owner decided what it holds),
// or a sticky folder of the link's owner (the kernel's protected_symlinks).
bool link_may_lead(int dir, const struct stat& link) {
    struct stat folder;
    if (::fstat(dir, &folder) != 0) return false;
    if (link.st_uid == ::geteuid()) return true;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    return (folder.st_mode & S_ISVTX) != 0 && link.st_uid == folder.st_uid;
}

bool on_proc(int dir) {
    struct statfs s;
    return ::fstatfs(dir, &s) == 0 && static_cast<unsigned long>(s.f_type) == proc_magic;
}

// This process's own folder of descriptors, /proc/self/fd.
bool own_descriptors(int dir) {
    struct stat a, b;
    return ::fstat(dir, &a) == 0 && ::stat("/proc/self/fd", &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// The parts of a path, last first (so the next one is popped from the back).
void push_parts(std::vector<std::string>& todo, const std::string& p) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= p.size()) {
        std::size_t end = p.find('/', pos);
        if (end == std::string::npos) end = p.size();
        if (end > pos) parts.push_back(p.substr(pos, end - pos));
        pos = end + 1;
    }
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_back(*it);
}

// The target as the descriptor `fd` of this process stands for it.
write_status own_descriptor(int fd, target& out) {
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fstat(fd, &st) != 0) return {write_error::missing_folder, EBADF};
    if (S_ISDIR(st.st_mode)) return {write_error::folder, 0};
    if (S_ISBLK(st.st_mode)) return {write_error::block_device, 0};
    if ((flags & O_ACCMODE) == O_RDONLY) return {write_error::no_access, EBADF};
    out.what = kind::through;
    out.descriptor = fd;
    return {};
}

// Fills out from the entry `name` of the open folder `dir` (no link).
write_status entry_target(int dir, const std::string& name, const struct stat& st, target& out) {
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.mode = static_cast<std::uint32_t>(st.st_mode);
    out.owner = static_cast<std::uint32_t>(st.st_uid);
    out.group = static_cast<std::uint32_t>(st.st_gid);
    if (S_ISDIR(st.st_mode)) {
        out.what = kind::folder;
    } else if (S_ISREG(st.st_mode)) {
        out.what = kind::regular;
        // The read-only attribute stops everyone, root included.
        if ((st.st_mode & S_IWUSR) == 0) return {write_error::read_only, 0};
        if (::faccessat(dir, name.c_str(), W_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EPERM || errno == EROFS))
            return last_error();
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        out.what = kind::through;
    } else if (S_ISBLK(st.st_mode)) {
        out.what = kind::block_device;
    } else if (S_ISSOCK(st.st_mode)) {
        out.what = kind::socket;
    } else {
        out.what = kind::other;
    }
    return {};
}

// The folder the target lies in, held for writing in it (a readable
// descriptor: its entries are listed for stale temporaries).
write_status hold_folder(int dir, const std::string& name, target& out) {
    const int held = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) return last_error();
    out.dir = held_dir(held);
    out.name = from_utf8(name);
    std::string folder = text_of(held);
    if (folder.empty()) folder = ".";
    out.folder = from_utf8(folder);
    out.path = from_utf8(folder == "/" ? "/" + name : folder + "/" + name);
    return {};
}

// Closes a descriptor on every way out of the resolution.
struct fd_holder {
    int fd = -1;
    ~fd_holder() {
        if (fd >= 0) ::close(fd);
    }
    void reset(int next) {
        if (fd >= 0) ::close(fd);
        fd = next;
    }
};

}  // namespace

write_status examine(std::u16string_view path, target& out) {
    out = target{};
    const std::string p = to_utf8(path);
    if (p == "-") return own_descriptor(STDOUT_FILENO, out);
    if (p.size() >= PATH_MAX) return {write_error::name_too_long, ENAMETOOLONG};
    fd_holder dir;
    dir.reset(::open(p[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return last_error();
    std::vector<std::string> todo;
    push_parts(todo, p);
    int links = 0;
    bool last_from_link = false;  // the name to write came from a link's text
    while (!todo.empty()) {
        const std::string part = todo.back();
        todo.pop_back();
        const bool last = todo.empty();
        if (part == "." && !last) continue;
        if (part == "." || part == "..") {
            if (last) return {write_error::folder, 0};
            dir.reset(::openat(dir.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (dir.fd < 0) return last_error();
            continue;
        }
        struct stat st;
        if (::fstatat(dir.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int e = errno;
            if (e != ENOENT || !last) return from_errno(e);
            // A new file: made where the name says, never where a link points.
            if (last_from_link) return {write_error::dangling_link, ENOENT};
            const long max = ::fpathconf(dir.fd, _PC_NAME_MAX);
            if (max > 0 && part.size() > static_cast<std::size_t>(max))
                return {write_error::name_too_long, ENAMETOOLONG};
            out.what = kind::missing;
            return hold_folder(dir.fd, part, out);
        }
        if (S_ISLNK(st.st_mode)) {
            if (on_proc(dir.fd) && own_descriptors(dir.fd) && last &&
                part.find_first_not_of("0123456789") == std::string::npos) {
                const write_status s = own_descriptor(std::atoi(part.c_str()), out);
                if (s.ok()) out.path = from_utf8(p);
                return s;
            }
            if (!link_may_lead(dir.fd, st)) return {write_error::untrusted_link, 0};
            if (++links > max_links) return {write_error::link_loop, ELOOP};
            std::string to(PATH_MAX, '\0');
            const ssize_t n = ::readlinkat(dir.fd, part.c_str(), to.data(), to.size());
            if (n < 0) return last_error();
            if (static_cast<std::size_t>(n) >= to.size()) return {write_error::name_too_long, 0};
            to.resize(static_cast<std::size_t>(n));
            // A name the kernel makes up for what is no file ("pipe:[12]").
            if (to.empty() ||
                (to[0] != '/' && to.find(':') != std::string::npos && on_proc(dir.fd)))
                return {write_error::no_access, 0};
            if (last) last_from_link = true;
            if (to[0] == '/') dir.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (dir.fd < 0) return last_error();
            push_parts(todo, to);
            if (todo.empty()) return {write_error::folder, 0};  // a link to "/"
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) return {write_error::missing_folder, ENOTDIR};
            dir.reset(
                ::openat(dir.fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (dir.fd < 0)
                return errno == ENOTDIR || errno == ELOOP ? write_status{write_error::changed, 0}
                                                          : last_error();
            continue;
        }
        const write_status s = entry_target(dir.fd, part, st, out);
        if (!s.ok() && out.what != kind::regular) return s;
        const write_status held = hold_folder(dir.fd, part, out);
        return s.ok() ? held : s;
    }
    return {write_error::folder, 0};
}

namespace {

// Locks a temporary file while its writer runs: a later writer of the same
// name removes only temporaries that no running writer holds.
void lock_temporary(int fd) { (void)::flock(fd, LOCK_EX | LOCK_NB); }

bool temporary_form(std::string_view name, std::string_view tag4) {
    // ".<8 hex digits>.tmp", the first four those of the target's name.
    if (name.size() != 13 || name[0] != '.' || name.substr(9) != ".tmp") return false;
    if (!tag4.empty() && name.substr(1, 4) != tag4) return false;
    return name.substr(1, 8).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

namespace {

// A new file ".<tag>.tmp" opened by `open_new(name)` (which gives a descriptor
// or -1 with errno), locked; the first name not taken of 16 tries.
template <class Open>
write_status new_temporary(std::u16string_view for_name, std::string* made, native_file& file,
                           Open open_new) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string n = "." + to_utf8(temporary_tag(for_name)) + ".tmp";
        const int fd = open_new(n);
        if (fd >= 0) {
            lock_temporary(fd);
            *made = n;
            file = fd;
            return {};
        }
        if (errno != EEXIST) return last_error();
    }
    return {write_error::io, EEXIST};
}

constexpr int new_file_flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;

}  // namespace

write_status create_temporary(const target& t, bool target_exists, std::u16string& name,
                              native_file& file) {
    const int dir = static_cast<int>(t.dir.get());
    if (dir < 0) return {write_error::missing_folder, EBADF};
    // Readable by its owner alone until it takes the old file's mode on commit.
    const mode_t mode = target_exists ? 0600 : 0666;
    std::string made;
    const write_status s = new_temporary(t.name, &made, file, [&](const std::string& n) {
        return ::openat(dir, n.c_str(), new_file_flags, mode);
    });
    if (s.ok()) name = from_utf8(made);
    return s;
}

write_status create_scratch(const std::u16string& folder, std::u16string& path, native_file& file) {
    const std::string dir = to_utf8(folder);
    const std::string prefix = dir.empty() ? "." : dir == "/" ? "" : dir;
    std::string made;
    const write_status s = new_temporary(u"", &made, file, [&](const std::string& n) {
        return ::open((prefix + "/" + n).c_str(), new_file_flags, 0600);
    });
    if (s.ok()) path = from_utf8(prefix + "/" + made);
    return s;
}

void remove_stale_temporaries(const target& t) {
    const int dir = static_cast<int>(t.dir.get());
    if (dir < 0) return;
    const std::string tag4 = to_utf8(temporary_tag(t.name).substr(0, 4));
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!d) {
        if (listing >= 0) ::close(listing);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d))
        if (temporary_form(e->d_name, tag4)) stale.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& n : stale) {
        const int fd = ::openat(dir, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st, named;
        // The user's own regular file of that form that no running writer holds.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir, n.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == st.st_ino && named.st_dev == st.st_dev)
            (void)::unlinkat(dir, n.c_str(), 0);
        ::close(fd);
    }
}

write_status open_through(const target& t, native_file& file) {
    if (t.descriptor >= 0) {
        const int fd = ::fcntl(t.descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return last_error();
        file = fd;
        return {};
    }
    // Without O_NONBLOCK, opening a FIFO waits for a reader, maybe for ever.
    const int fd = ::openat(static_cast<int>(t.dir.get()), to_utf8(t.name).c_str(),
                            O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return last_error();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        return {write_error::changed, 0};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file = fd;
    return {};
}

write_status open_in_place(const target& t, native_file& file) {
    const int fd = ::openat(static_cast<int>(t.dir.get()), to_utf8(t.name).c_str(),
                            O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return last_error();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
        static_cast<std::uint64_t>(st.st_size) != t.size) {
        ::close(fd);
        return {write_error::changed, 0};
    }
    file = fd;
    return {};
}

write_status reopen_temporary(const target& t, const std::u16string& name, native_file& file) {
    const int fd = ::openat(static_cast<int>(t.dir.get()), to_utf8(name).c_str(),
                            O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return last_error();
    file = fd;
    return {};
}

std::u16string folder_for_libraries(const target& t) {
    // The folder held, whatever its path leads to by now.
    if (t.dir.get() != no_file && ::access("/proc/self/fd", X_OK) == 0)
        return from_utf8("/proc/self/fd/" + std::to_string(t.dir.get()));
    return t.folder;
}

void release_for_library(native_file&) {}

// Opens for reading as well as writing and without O_CREAT, so a file that has gone is an error
// and not made anew.
write_status reopen(const std::u16string& path, native_file& file) {
    const int fd = ::open(to_utf8(path).c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return last_error();
    file = fd;
    return {};
}

std::u16string temporary_folder() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') return from_utf8(v);
    }
    return u"/tmp";
}

write_status open_spill(native_file& file) {
    const std::string dir = to_utf8(temporary_folder());
#ifdef O_TMPFILE
    // Makes a file that has no name at all. If the system or the folder's file system refuses,
    // mkstemp below is tried instead.
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        file = fd;
        return {};
    }
#endif
    std::string name = dir + "/.dupsweeper-XXXXXX";
    // mkstemp writes the chosen letters over the X's in name. The name is then unlinked at once,
    // so the space is given back when the descriptor closes.
    const int made = ::mkstemp(name.data());
    if (made < 0) return last_error();
    (void)::unlink(name.c_str());
    (void)::fcntl(made, F_SETFD, FD_CLOEXEC);
    file = made;
    return {};
}

// Goes on after short writes: if 4 of 10 bytes are taken, data moves on by 4 and 6 remain. On a
// failure the bytes already written stay written.
write_status write_all(native_file file, const char* data, std::size_t n) {
    no_sigpipe guard;
    while (n > 0) {
        const ssize_t w = ::write(fd_of(file), data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            // Tells the guard that there is a signal to take back. The status is built from errno
            // before the guard's destructor runs its own system calls.
            if (errno == EPIPE) guard.raised();
            return last_error();
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

// Writes at the given offset without using or moving the file position; the offset advances with
// data after a short write.
write_status write_at(native_file file, std::uint64_t offset, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_of(file), data, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        data += w;
        n -= static_cast<std::size_t>(w);
        offset += static_cast<std::uint64_t>(w);
    }
    return {};
}

// Fewer than n bytes mean the end of the file, as short reads are continued. A failure gives -1
// even if some bytes had arrived.
std::int64_t read_at(native_file file, std::uint64_t offset, char* data, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r =
            ::pread(fd_of(file), data + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(got);
}

std::uint64_t block_size(native_file file) {
    struct stat st;
    return ::fstat(fd_of(file), &st) == 0 && st.st_blksize > 0
               ? static_cast<std::uint64_t>(st.st_blksize)
               : 4096;
}

write_status collapse_front(native_file file, std::uint64_t n) {
#ifdef __linux__
    if (n == 0) return {};
    if (::fallocate(fd_of(file), FALLOC_FL_COLLAPSE_RANGE, 0, static_cast<off_t>(n)) == 0)
        return {};
    return last_error();
#else
    (void)file;
    (void)n;
    return {write_error::io, EOPNOTSUPP};
#endif
}

write_status set_size(native_file file, std::uint64_t size) {
    while (::ftruncate(fd_of(file), static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return last_error();
    }
    return {};
}

write_status flush(native_file file) {
    // EINVAL and EROFS come from objects that cannot be synchronised, such as some devices, and
    // count as done.
    if (::fsync(fd_of(file)) != 0 && errno != EINVAL && errno != EROFS) return last_error();
    return {};
}

// Changes of owner and mode are attempts whose failure is not reported. The mask 07777 drops the
// file type from the mode: 0100644 becomes 0644.
write_status take_attributes(native_file file, const target& t) {
    const int fd = fd_of(file);
    struct stat st;
    if (::fstat(fd, &st) != 0) return last_error();
    // The owner first: a change of owner clears the set-user-ID bits.
    if (st.st_uid != t.owner || st.st_gid != t.group) {
        // An ordinary user may not give a file away but may set a group they belong to, so the
        // group alone is tried next; -1 leaves the owner as it is.
        if (::fchown(fd, t.owner, t.group) != 0)
            (void)::fchown(fd, static_cast<uid_t>(-1), t.group);
    }
    (void)::fchmod(fd, static_cast<mode_t>(t.mode & 07777));
    return {};
}

// EINTR counts as closed: on Linux the descriptor is already released, and a second close could
// hit one opened since by another thread.
bool close(native_file file) { return ::close(fd_of(file)) == 0 || errno == EINTR; }

write_status replace(const target& t, const std::u16string& name) {
    const int dir = static_cast<int>(t.dir.get());
    const std::string to = to_utf8(t.name);
    struct stat st;
    if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        return {write_error::changed, 0};
    if (::renameat(dir, to_utf8(name).c_str(), dir, to.c_str()) != 0) return last_error();
    (void)::fsync(dir);
    return {};
}

void remove_temporary(const target& t, const std::u16string& name) {
    (void)::unlinkat(static_cast<int>(t.dir.get()), to_utf8(name).c_str(), 0);
}

// A failure, such as a name that is already gone, is ignored.
void remove(const std::u16string& path) { (void)::unlink(to_utf8(path).c_str()); }

}  // namespace ds::plat::write_ops
