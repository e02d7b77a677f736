// File handles with Windows meaning on POSIX: CreateFileW, SetFileTime and
// CloseHandle, reading for the comparison, deleting, identity and resolved paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/text.h"
#include "fs/platform.h"
#include "fs/posix/handles.h"
#include "fs/read_fault.h"
#include "fs/slot_table.h"

namespace ds::plat {
namespace {

// Keeps open descriptors in one table and hands out small positive numbers for them, with the
// Windows-like calls and the read calls sharing that table. Files come in by path through
// CreateFileW and the open_read family, or as ready descriptors through adopt_read_fd and
// adopt_write_fd. Reads, stamps and queries then look the handle up, and close_slot ends it.
// Handles opened for reading also carry a fault that tests can set beforehand with
// inject_read_fault. The calls that take only a path, for deleting, renaming, looking and
// resolving, leave the table alone.
struct file_slot {
    int fd = -1;  // -1: a free slot
    // SetFileTime asks for this; the read calls do not look at it.
    bool writable = false;
    // Kept per handle, so two handles on one file each count their own delivered bytes.
    handle_fault fault;
    [[nodiscard]] bool used() const { return fd >= 0; }
};

slot_table<file_slot> g_files;
read_fault_injector g_fault;  // for tests

// Takes an open descriptor into the handle table; 0, the descriptor closed,
// when the table is full.
std::uint32_t add_slot(file_slot slot) {
    const std::uint32_t h = g_files.add(slot);
    if (h == 0) ::close(slot.fd);
    return h;
}

// The slot is freed before the descriptor is closed, so the handle is dead whatever close returns,
// and closing it twice is refused instead of closing a descriptor that has since been reused.
result close_slot(std::uint64_t handle) {
    file_slot was;
    if (!g_files.free(handle, was)) return refused();
    // On Linux the descriptor is gone even when close reports EINTR; a second close could hit
    // another file that got the same number.
    return result::of(::close(was.fd) == 0 || errno == EINTR);
}

// A stamp as a time for futimens: UTIME_OMIT for "leave as it is" (no record,
// 0, or the two special all-ones values); false for other negative counts.
bool to_timespec(const filetime* ft, timespec* ts) {
    ts->tv_sec = 0;
    ts->tv_nsec = UTIME_OMIT;
    if (!ft) return true;
    const std::uint64_t v = to_u64(*ft);
    if (v == 0 || v == UINT64_MAX || v == UINT64_MAX - 1) return true;
    if (v >> 63) return false;
    const std::int64_t t = static_cast<std::int64_t>(v) - filetime_unix_epoch;
    std::int64_t sec = t / filetime_per_second;
    std::int64_t rem = t % filetime_per_second;
    // Times before 1970 give a negative remainder, which futimens does not take. One tick before
    // 1970 is t = -1: sec 0 and rem -1 become sec -1 and rem 9999999, that is 999999900 ns.
    if (rem < 0) {
        rem += filetime_per_second;
        --sec;
    }
    ts->tv_sec = static_cast<time_t>(sec);
    ts->tv_nsec = static_cast<long>(rem * 100);
    return true;
}

}  // namespace

// Turns the Windows disposition into four yes or no questions, checks them against what stands at
// the path, and only then builds the open flags. Only regular files are opened; a folder or device
// is refused, and each failure gives the same invalid_handle_value.
std::uint32_t CreateFileW(const char16_t* lpfilename, std::uint32_t dwdesiredaccess,
                          std::uint32_t /*dwsharemode: no share locks on POSIX*/,
                          std::uint32_t /*lpsecurityattributes*/,
                          std::uint32_t dwcreationdisposition, std::uint32_t dwflagsandattributes,
                          std::uint32_t /*htemplatefile*/) {
    if (!lpfilename || !*lpfilename) return invalid_handle_value;
    const std::string path = to_utf8(lpfilename);
    const bool want_read = (dwdesiredaccess & generic_read) != 0;
    const bool want_write = (dwdesiredaccess & generic_write) != 0;

    // O_NONBLOCK keeps the open from hanging if a pipe has taken the file's place; regular files
    // ignore it.
    int oflags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    bool may_create = false, must_not_exist = false, must_exist = false, truncates = false;
    switch (dwcreationdisposition) {
        case open_existing:
            must_exist = true;
            break;
        case create_new:
            may_create = must_not_exist = true;
            break;
        case create_always:
            may_create = truncates = true;
            break;
        case open_always:
            // An existing file is opened with its content kept; a missing one is created.
            may_create = true;
            break;
        case truncate_existing:
            must_exist = truncates = true;
            break;
        default:
            return invalid_handle_value;
    }
    // POSIX leaves O_TRUNC on a read-only open undefined, so the pair is turned away before the
    // file is touched.
    if (truncates && !want_write) return invalid_handle_value;

    struct stat st;
    // stat follows symbolic links, so the checks below concern the file the link leads to, as the
    // open does.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        if (must_not_exist || !S_ISREG(st.st_mode)) return invalid_handle_value;
        // The read-only attribute refuses writing whoever asks, root included.
        if ((want_write || truncates) && (st.st_mode & S_IWUSR) == 0) return invalid_handle_value;
    } else if (must_exist || errno != ENOENT) {
        // A path that cannot be looked at, for example for want of access to a folder, is not
        // taken for a free name.
        return invalid_handle_value;
    }

    oflags |= want_write ? (want_read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (truncates && exists) oflags |= O_TRUNC;
    // With O_EXCL, a file that appears after the stat above makes the open fail, so it is not
    // opened unchecked.
    if (!exists && may_create) oflags |= O_CREAT | O_EXCL;
    // The mode applies to later opens; this descriptor can still write to a file created as 0444.
    // The umask takes further bits away.
    const mode_t mode = (dwflagsandattributes & file_attribute_readonly) ? 0444 : 0666;
    const int fd = ::open(path.c_str(), oflags, mode);
    if (fd < 0) return invalid_handle_value;
    struct stat fst;
    // Checks the descriptor itself, since the path may lead elsewhere than it did at the stat.
    if (::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
        ::close(fd);
        return invalid_handle_value;
    }
    file_slot slot;
    slot.fd = fd;
    slot.writable = want_write;
    const std::uint32_t h = add_slot(slot);
    return h == 0 ? invalid_handle_value : h;
}

bool SetFileTime(std::uint32_t hfile, const filetime* /*lpcreationtime: cannot be set here*/,
                 const filetime* lplastaccesstime, const filetime* lplastwritetime) {
    timespec ts[2];
    // Both stamps are converted before the handle is used, so one bad stamp leaves both times as
    // they were. The order in ts, access then modification, is the one futimens expects.
    if (!to_timespec(lplastaccesstime, &ts[0]) || !to_timespec(lplastwritetime, &ts[1]))
        return false;
    const file_slot* s = g_files.find(hfile);
    // futimens would let the owner set times through a read-only descriptor; Windows asks for
    // write access, and so does this.
    if (!s || !s->writable) return false;
    return ::futimens(s->fd, ts) == 0;
}

bool CloseHandle(std::uint32_t hobject) { return static_cast<bool>(close_slot(hobject)); }

namespace {
file_info info_of(const struct stat& st);
// Below this the kernel's default read-ahead covers the file: no hint needed.
constexpr off_t hint_from = off_t{1} << 20;
}  // namespace

namespace {

// Takes the read-only descriptor of a regular file into the table, with the
// fault set for its path (when opened by one) or its identity; closes it on
// failure. With `kind`, info tells the kind of its file system too.
std::int32_t adopt(int fd, std::u16string_view path, file_info* info, std::error_code* os,
                   bool kind = true) {
    // From here the descriptor belongs to this function: it ends up in the table or closed.
    struct stat st;
    if (fd < 0) return fail_with(os, refused(), -1);
    const bool looked = ::fstat(fd, &st) == 0;
    if (!looked || !S_ISREG(st.st_mode)) {
        // The error is taken before the close, which may overwrite errno.
        const std::error_code why = looked ? refused() : last_os_error();
        ::close(fd);
        return fail_with(os, why, -1);
    }
    if (st.st_size >= hint_from) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (info) {
        *info = info_of(st);
        if (kind) info->kind = kind_of_fd(fd, info->device);
    }
    file_slot slot;
    slot.fd = fd;
    // The fault is looked up once, here, so one set later does not reach a handle already open.
    slot.fault = g_fault.for_file(path, file_id{true, static_cast<std::uint64_t>(st.st_dev),
                                                static_cast<std::uint64_t>(st.st_ino)});
    const std::uint32_t h = add_slot(slot);
    // add_slot has already closed the descriptor; closing it here again could hit another file.
    if (h == 0) return fail_with(os, os_error_of(EMFILE), -1);
    return static_cast<std::int32_t>(h);
}

}  // namespace

std::int32_t open_read(const char16_t* path, file_info* info, std::error_code* os) {
    if (!path || !*path) return fail_with(os, refused(), -1);
    return open_read(std::u16string_view(path), info, os);
}

namespace {

// The path in the system's form on the stack for most paths (no allocation per
// file, none in the threads of a check), on the heap for longer ones.
int open_path(std::u16string_view path) {
    // O_NONBLOCK lets the open of a pipe with no writer return at once; adopt then refuses it as
    // not regular.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    char room[3072];
    // A UTF-16 unit needs at most 3 bytes, as a surrogate pair takes 4 for two units. 1023 units
    // need up to 3069 bytes and leave room for the final zero; 1024 could need all 3072 and go to
    // the heap.
    if (path.size() * 3 < sizeof room) {
        room[to_utf8(path, room)] = 0;
        return ::open(room, flags);
    }
    return ::open(to_utf8(path).c_str(), flags);
}

std::int32_t open_read_with(std::u16string_view path, file_info* info, std::error_code* os,
                            bool kind) {
    // The system call would stop at a zero inside the path and open a different, shorter name.
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos)
        return fail_with(os, refused(), -1);
    const int fd = open_path(path);
    if (fd < 0) return fail_with(os, last_os_error(), -1);
    return adopt(fd, path, info, os, kind);
}

}  // namespace

std::int32_t open_read(std::u16string_view path, file_info* info, std::error_code* os) {
    return open_read_with(path, info, os, true);
}

// Leaves out the look at the file system's kind; the numbers from fstat are filled in as in
// open_read.
std::int32_t open_read_numbers(std::u16string_view path, file_info* info, std::error_code* os) {
    return open_read_with(path, info, os, false);
}

fs_kind kind_of_handle(std::int32_t handle) {
    const file_slot* s = handle < 1 ? nullptr : g_files.find(static_cast<std::uint64_t>(handle));
    struct stat st;
    if (!s || ::fstat(s->fd, &st) != 0) return fs_kind::unknown;
    return kind_of_fd(s->fd, static_cast<std::uint64_t>(st.st_dev));
}

// pread takes its own offset and leaves the descriptor's position alone, so these reads do not
// disturb where read_file goes on.
std::int64_t read_at(std::int32_t handle, void* buffer, std::size_t n, std::uint64_t offset,
                     std::uint64_t end, std::error_code* os) {
    file_slot* s = handle < 1 ? nullptr : g_files.find(static_cast<std::uint64_t>(handle));
    // An offset above INT64_MAX would turn negative as an off_t.
    if (!s || (!buffer && n > 0) || offset > static_cast<std::uint64_t>(INT64_MAX))
        return fail_with(os, refused(), std::int64_t{-1});
    const int fd = s->fd;
    return read_at_through(
        s->fault, buffer, n, offset, end,
        [fd](unsigned char* at, std::size_t k, std::uint64_t from) -> std::int64_t {
            for (;;) {
                const ssize_t r = ::pread(fd, at, k, static_cast<off_t>(from));
                // Only an interrupted call is repeated; a short count is passed on as it is.
                if (r >= 0 || errno != EINTR) return r;
            }
        },
        os_error_of(EIO), os);
}

// Reads on from the descriptor's position, which each read moves forward and seek_read sets.
std::int64_t read_file(std::int32_t handle, void* buffer, std::size_t n, std::error_code* os) {
    file_slot* s = handle < 1 ? nullptr : g_files.find(static_cast<std::uint64_t>(handle));
    if (!s || (!buffer && n > 0)) return fail_with(os, refused(), std::int64_t{-1});
    const int fd = s->fd;
    return read_through(
        s->fault, buffer, n,
        [fd](unsigned char* at, std::size_t k) -> std::int64_t {
            for (;;) {
                const ssize_t r = ::read(fd, at, k);
                if (r >= 0 || errno != EINTR) return r;
            }
        },
        os_error_of(EIO), os);
}

result seek_read(std::int32_t handle, std::uint64_t offset) {
    if (handle < 1 || offset > static_cast<std::uint64_t>(INT64_MAX)) return refused();
    file_slot* s = g_files.find(static_cast<std::uint64_t>(handle));
    if (!s) return refused();
    // A handle whose fault has struck stays failed; seeking does not bring it back.
    if (s->fault.failed) return os_error_of(EIO);
    if (::lseek(s->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return last_os_error();
    // The count follows the position: after a seek to 4096 it stands at 4096, as if the bytes
    // before had been read.
    s->fault.delivered = offset;
    return {};
}

result close_read(std::int32_t handle) {
    // A negative handle would become a huge number in the cast below.
    if (handle < 1) return refused();
    return close_slot(static_cast<std::uint64_t>(handle));
}

result delete_file(const char16_t* path) {
    if (!path || !*path) return refused();
    const std::string p = to_utf8(path);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return last_os_error();
    // lstat does not follow links, so a symbolic link is refused here. The write bit is tested by
    // hand because unlink asks only for rights on the folder and would remove a read-only file.
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return refused();
    return result::of(::unlink(p.c_str()) == 0);
}

namespace {

std::int64_t ns_of(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

file_info info_of(const struct stat& st) {
    file_info fi;
    fi.device = static_cast<std::uint64_t>(st.st_dev);
    fi.inode = static_cast<std::uint64_t>(st.st_ino);
    fi.size = static_cast<std::uint64_t>(st.st_size);
    fi.mtime_ns = ns_of(st.st_mtim);
    fi.ctime_ns = ns_of(st.st_ctim);
    fi.regular = S_ISREG(st.st_mode);
    // Stands for the owner's write bit alone, not for whether the caller may write.
    fi.readonly = (st.st_mode & S_IWUSR) == 0;
    return fi;
}

}  // namespace

std::optional<file_info> stat_file(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    return stat_file(std::u16string_view(path));
}

std::optional<file_info> stat_file(std::u16string_view path) {
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    struct stat st;
    const std::string p = to_utf8(path);
    // A symbolic link is described as itself and so comes back as not regular.
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    file_info fi = info_of(st);
    fi.kind = kind_of_path(p.c_str(), fi.device);
    return fi;
}

// Describes the open file, even if its name has since been moved or removed.
std::optional<file_info> stat_handle(std::int32_t handle) {
    if (handle < 1) return std::nullopt;
    const file_slot* s = g_files.find(static_cast<std::uint64_t>(handle));
    struct stat st;
    if (!s || ::fstat(s->fd, &st) != 0) return std::nullopt;
    file_info fi = info_of(st);
    fi.kind = kind_of_fd(s->fd, fi.device);
    return fi;
}

result delete_if_same(const char16_t* path, const file_info& expect) {
    if (!path || !*path) return refused();
    const std::string p = to_utf8(path);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return last_os_error();
    const file_info now = info_of(st);
    if (!now.regular || now.readonly) return refused();
    // Device and inode tell the file, but an inode number can be reused and content can change in
    // place. The change time catches a rewrite whose modification time was set back; it also moves
    // when a link is added or the mode changes, and the file is then refused too.
    if (now.device != expect.device || now.inode != expect.inode || now.size != expect.size ||
        now.mtime_ns != expect.mtime_ns || now.ctime_ns != expect.ctime_ns)
        return refused();
    return result::of(::unlink(p.c_str()) == 0);
}

result rename_noreplace(const char16_t* from, const char16_t* to) {
    if (!from || !*from || !to || !*to) return refused();
    // The converted strings live until the end of the whole call, so the pointers into them hold
    // that long.
    return rename_noreplace_at(AT_FDCWD, to_utf8(from).c_str(), AT_FDCWD, to_utf8(to).c_str());
}

std::optional<std::u16string> real_path(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    // Given no buffer, realpath allocates the result with malloc, so it must go back through free.
    // The whole path must exist, and a link in the last place is followed too.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(to_utf8(path).c_str(), nullptr),
                                                     &std::free);
    if (!real) return std::nullopt;
    return from_utf8(real.get());
}

// Resolves only the folder and keeps the last name as written, so a symbolic link is named itself
// and the file need not exist.
std::optional<std::u16string> resolved_path(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    const std::string p = to_utf8(path);
    const std::size_t cut = p.rfind('/');
    // a/b splits into a and b, /b into / and b, and a bare b is taken from the current folder.
    const std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : p.substr(0, cut);
    const std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(parent.c_str(), nullptr),
                                                     &std::free);
    if (!real) return std::nullopt;
    std::string out(real.get());
    // The root comes back as / and already ends in a slash; /b must not become //b.
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += name;
    return from_utf8(out);
}

void inject_read_fault(const std::u16string& path, std::uint64_t after_bytes) {
    file_id id;
    struct stat st;
    // stat follows links as the open does, so the identity matches the file even when it is opened
    // by another name.
    if (!path.empty() && ::stat(to_utf8(path).c_str(), &st) == 0)
        id = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    g_fault.set(path, id, after_bytes);
}

// With no path given, the fault can be matched only by the file's identity. The descriptor is
// taken over and is closed on failure.
std::int32_t adopt_read_fd(int fd, file_info* info) { return adopt(fd, {}, info, nullptr); }

// Takes the descriptor over as well, and closes it when the table is full. No fault is looked up
// for it.
std::int32_t adopt_write_fd(int fd) {
    if (fd < 0) return -1;
    file_slot slot;
    slot.fd = fd;
    slot.writable = true;
    const std::uint32_t h = add_slot(slot);
    return h == 0 ? -1 : static_cast<std::int32_t>(h);
}

// The descriptor is only lent: the table still owns it, and it is valid until the handle is
// closed.
int native_read_fd(std::int32_t handle) {
    if (handle < 1) return -1;
    const file_slot* s = g_files.find(static_cast<std::uint64_t>(handle));
    return s ? s->fd : -1;
}

}  // namespace ds::plat
