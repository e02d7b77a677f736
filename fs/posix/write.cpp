// The file writer's system calls on POSIX: lstat and readlink to see what a name
// leads to, O_EXCL temporary files, rename over the target, fallocate for an
// in-place rewrite, and writes to a FIFO that never end the program by SIGPIPE.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

// The part before the last slash: "a/b" gives "a", "/x" gives "/" and a bare "x" gives ".", so the
// result can always be opened as a folder name.
std::string folder_of(const std::string& p) {
    const std::size_t cut = p.rfind('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return p.substr(0, cut);
}

std::string name_of(const std::string& p) {
    const std::size_t cut = p.rfind('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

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

// Resolves links one at a time by rewriting p and looking again, so out.path names the final
// object and not the link. A link to a missing file thus ends as kind::missing at the place it
// points to.
write_status examine(std::u16string_view path, target& out) {
    out = target{};
    std::string p = to_utf8(path);
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            const int e = errno;
            // ENOENT can mean a missing file or a missing folder above it; the stat of the folder
            // below tells which.
            if (e != ENOENT) return from_errno(e);
            // A new file: its folder must be there, and its name fit.
            const std::string folder = folder_of(p);
            struct stat fs;
            // stat and not lstat, because the folder itself may be reached through a link.
            if (::stat(folder.c_str(), &fs) != 0) return last_error();
            if (!S_ISDIR(fs.st_mode)) return {write_error::missing_folder, ENOTDIR};
            // pathconf gives -1 when there is no limit or it cannot tell, and the check is then
            // skipped. The length compared is in UTF-8 bytes, not characters.
            const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
            if (max > 0 && name_of(p).size() > static_cast<std::size_t>(max))
                return {write_error::name_too_long, ENAMETOOLONG};
            out.what = kind::missing;
            out.path = from_utf8(p);
            out.folder = from_utf8(folder);
            return {};
        }
        if (S_ISLNK(st.st_mode)) {
            // links counts those already followed: 40 are allowed, and the 41st fails here.
            if (links >= max_links) return {write_error::link_loop, ELOOP};
            // One byte more than the link's stated length, because readlink cuts a longer text
            // without saying so. Some file systems state 0, and PATH_MAX serves then.
            std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1,
                           '\0');
            const ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
            if (n < 0) return last_error();
            // A full buffer means the link grew since lstat: with a stated size of 5 the buffer
            // has 6 bytes, and 6 bytes read may be a cut text.
            if (static_cast<std::size_t>(n) >= to.size()) return {write_error::changed, 0};
            to.resize(static_cast<std::size_t>(n));
            if (to.empty()) return {write_error::missing_folder, ENOENT};
            // A relative link counts from the folder of the link, not from the current one: "/a/b"
            // leading to "c" becomes "/a/c".
            p = to[0] == '/' ? to : folder_of(p) + "/" + to;
            continue;
        }
        // Filled before the checks on permission, so a refused regular file still comes with its
        // path, size and mode.
        out.path = from_utf8(p);
        out.folder = from_utf8(folder_of(p));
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
            // Only a clear refusal counts here; another errno is left for the later open to
            // report.
            if (::access(p.c_str(), W_OK) != 0 &&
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
        // Folders, block devices and sockets also end in success, so the caller must look at
        // out.what before writing.
        return {};
    }
}

write_status create_temporary(const std::u16string& folder, bool target_exists,
                              std::u16string& name, native_file& file) {
    const std::string dir = to_utf8(folder);
    // The root becomes an empty prefix, since the slash is added below: "/" gives "/.tag.tmp"
    // rather than "//.tag.tmp".
    const std::string prefix = dir.empty() ? "." : dir == "/" ? "" : dir;
    // Readable by its owner alone until it takes the old file's mode on commit.
    const mode_t mode = target_exists ? 0600 : 0666;
    write_status s{write_error::io, EEXIST};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string p = prefix + "/." + to_utf8(random_tag()) + ".tmp";
        // O_EXCL makes the open fail with EEXIST if the name is taken, even by a link, so an
        // existing file is never opened or emptied.
        const int fd = ::open(
            p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, mode);
        if (fd >= 0) {
            name = from_utf8(p);
            file = fd;
            return {};
        }
        // Only a taken name is worth another tag; after 16 of them the prepared EEXIST status is
        // returned.
        if (errno != EEXIST) return last_error();
    }
    return s;
}

write_status open_through(const target& t, native_file& file) {
    const std::string p = to_utf8(t.path);
    // Without O_NONBLOCK, opening a FIFO waits for a reader, maybe for ever.
    const int fd = ::open(p.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return last_error();
    struct stat st;
    // Checks the opened descriptor, because the name may lead to something else since examine saw
    // it.
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(fd);
        return {write_error::changed, 0};
    }
    // Back to blocking mode, so that a full pipe makes write wait; otherwise it would fail with
    // EAGAIN, which write_all reports as an error.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file = fd;
    return {};
}

// Opens without O_TRUNC, so the old content stays until it is overwritten. A size other than the
// one examine saw means that someone else wrote the file meanwhile.
write_status open_in_place(const target& t, native_file& file) {
    const int fd = ::open(to_utf8(t.path).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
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

write_status reserve(native_file file, std::uint64_t size) {
#ifdef __linux__
    if (size == 0) return {};
    // The blocks are allocated, the size and the content stay as they are.
    if (::fallocate(fd_of(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return {};
    // A file system that cannot reserve is no reason to refuse the write, so success does not
    // prove that the space is set aside.
    if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) return {};
    return last_error();
#else
    (void)file;
    (void)size;
    return {};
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

// Both names must lie on the same file system, or rename fails. Readers see the old file or the
// new one, never a part.
write_status replace(const std::u16string& temporary, const target& t) {
    const std::string to = to_utf8(t.path);
    struct stat st;
    // A target that does not exist passes, as a new file has nothing to replace.
    if (::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {write_error::changed, 0};
    if (::rename(to_utf8(temporary).c_str(), to.c_str()) != 0) return last_error();
    // Flushing the folder puts the new name itself on the disk. The rename has already happened,
    // so a failure here does not change the result.
    const int dir = ::open(to_utf8(t.folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

// A failure, such as a name that is already gone, is ignored.
void remove(const std::u16string& path) { (void)::unlink(to_utf8(path).c_str()); }

}  // namespace ds::plat::write_ops
