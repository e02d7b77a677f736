// The state folder and the program's locked files in it (POSIX): flock, so a
// lock lives exactly as long as the open file, and ends with the process.
#include "fs/state_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/text.h"

namespace ds::plat {
namespace {

// mkdir -p, new folders for the owner only.
result make_folders(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder counts as one; anything else under that name stops
    // the work with ENOTDIR.
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? result() : os_error_of(ENOTDIR);
    const std::size_t cut = path.rfind('/');
    // With only /a there, /a/b/c first recurses into /a/b, which finds /a and is made, then c is
    // made in it. The test on cut ends the climb at a name directly under the root or without a
    // slash.
    if (cut != std::string::npos && cut > 0)
        if (result above = make_folders(path.substr(0, cut)); !above) return above;
    // Another process may make the folder after the stat above; EEXIST is then taken as success.
    return result::of(::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

// A new file's name is kept in its folder, so flushing the file alone may not save the name from a
// crash; the folder itself is flushed for that.
result sync_folder_of(const std::string& path) {
    const std::size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos ? "."
                               : cut == 0               ? "/"
                                                        : path.substr(0, cut);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_os_error();
    const result ok = result::of(::fsync(fd) == 0);
    ::close(fd);
    return ok;
}

}  // namespace

result make_private_folder(const std::u16string& path) { return make_folders(to_utf8(path)); }

std::uint64_t this_process() { return static_cast<std::uint64_t>(::getpid()); }

std::optional<std::u16string> state_folder(std::error_code* os) {
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is invalid and ignored.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return fail_with(os, refused(), std::nullopt);
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + "/dupsweeper";
    if (const result made = make_folders(folder); !made)
        return fail_with(os, made.error(), std::nullopt);
    return from_utf8(folder);
}

std::optional<locked_file> locked_file::create_new(const std::u16string& path,
                                                   std::error_code* os) {
    const std::string p = to_utf8(path);
    // O_EXCL refuses a name already there, a link included, so the unlink further down is reached
    // only once this call has made the file.
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail_with(os, last_os_error(), std::nullopt);
    locked_file f;
    f.native_ = fd;
    f.path_ = path;
    result ready = result::of(::flock(fd, LOCK_EX | LOCK_NB) == 0);
    if (ready) ready = sync_folder_of(p);
    if (!ready) {
        (void)::unlink(p.c_str());
        return fail_with(os, ready.error(), std::nullopt);
    }
    return f;
}

// A file that is missing or cannot be opened leaves busy false; only a lock held through another
// open of the file sets it.
std::optional<locked_file> locked_file::try_open(const std::u16string& path, bool* busy) {
    if (busy) *busy = false;
    const int fd = ::open(to_utf8(path).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    locked_file f;
    f.native_ = fd;
    f.path_ = path;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (busy) *busy = errno == EWOULDBLOCK;
        return std::nullopt;
    }
    return f;
}

// The -1 makes a second close do nothing, and later calls of append, read_all, truncate or remove
// fail.
void locked_file::close() {
    if (native_ != -1) ::close(static_cast<int>(native_));
    native_ = -1;
}

result locked_file::append(std::string_view bytes, bool durable) {
    const int fd = static_cast<int>(native_);
    if (fd < 0) return refused();
    // read_all moves the same file offset and truncate leaves it where it was, so the end is
    // sought before each append.
    if (::lseek(fd, 0, SEEK_END) < 0) return last_os_error();
    // write may take less than asked: of 100 bytes with 60 taken, the next round writes the last
    // 40. A failure midway leaves the bytes already written in the file.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_os_error();
        if (n == 0) return os_error_of(ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return result::of(!durable || ::fdatasync(fd) == 0);
}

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

result locked_file::truncate() {
    if (native_ == -1) return refused();
    return result::of(::ftruncate(static_cast<int>(native_), 0) == 0);
}

result locked_file::remove() {
    if (native_ == -1) return refused();
    // Only the name goes; the descriptor stays open and the lock held until close.
    return result::of(::unlink(to_utf8(path_).c_str()) == 0);
}

}  // namespace ds::plat
