// The acts on a proved copy besides the unlink, and new files in a held folder
// (POSIX): linkat of a descriptor, FIDEDUPERANGE, statvfs after syncfs,
// renameat2 between folders, openat with O_EXCL.
#include "fs/copy_acts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fs/posix/handles.h"

namespace ds::plat {
namespace {

// Acts on files through open handles and through names looked up in held folders, so a folder
// renamed meanwhile is still the one used. Each handle is turned into its descriptor by
// native_read_fd, which serves handles opened for writing as well, and -1 from it ends the act. A
// new file takes three steps in order: create_in makes it empty and private, write_new fills it,
// and finish_new gives it the owner, mode, access list and times that meta_of read from another
// file. Linking and extent sharing work on files already open.
int fd_of(const held_folder& f) { return static_cast<int>(f.native()); }

constexpr const char* acl_name = "system.posix_acl_access";

std::int64_t ns_of(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct timespec timespec_of(std::int64_t ns) {
    struct timespec t;
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    // Division rounds toward zero, but tv_nsec must lie in 0 to 999999999. So -1 ns, first split
    // into 0 s and -1 ns, becomes -1 s and 999999999 ns.
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        --t.tv_sec;
    }
    return t;
}

// An extended attribute's bytes; empty when the file has none or the file
// system keeps none.
std::string attribute_value(int fd, const char* name) {
    // Tries 256, 1024, 4096, 16384 and 65536 bytes, the last being the most Linux allows for one
    // value. ERANGE alone means the buffer was too small; other errors end the search with an
    // empty result.
    for (ssize_t want = 256; want <= 65536; want *= 4) {
        std::string buf(static_cast<std::size_t>(want), '\0');
        const ssize_t n = ::fgetxattr(fd, name, buf.data(), buf.size());
        if (n >= 0) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (errno != ERANGE) return {};
    }
    return {};
}

// The access ACL's bytes.
std::string acl_of(int fd) { return attribute_value(fd, acl_name); }

// An extended attribute that a hard link would share: what runs with the file
// (a capability), its security label, and the user's own.
bool compared_attribute(std::string_view name) {
    // The rfind from position 0 can match only at the start, so it is a prefix test that does not
    // search the whole name.
    return name == "security.capability" || name == "security.selinux" ||
           name.rfind("user.", 0) == 0;
}

// The compared attributes as "name=hex" lines, sorted by name.
std::string attributes_of(int fd) {
    std::string names(4096, '\0');
    ssize_t n = ::flistxattr(fd, names.data(), names.size());
    if (n < 0 && errno == ERANGE) {
        // The list did not fit in 4096 bytes: a call with no buffer returns the size needed, and
        // the second call fills it.
        n = ::flistxattr(fd, nullptr, 0);
        if (n > 0) {
            names.resize(static_cast<std::size_t>(n));
            n = ::flistxattr(fd, names.data(), names.size());
        }
    }
    if (n <= 0) return {};
    names.resize(static_cast<std::size_t>(n));
    std::vector<std::string> wanted;
    // The names lie one after another, each ended by a zero byte, so the step is the name's length
    // plus one.
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (compared_attribute(name)) wanted.push_back(name);
    }
    // File systems list attributes in an order of their own; sorting lets equal sets give equal
    // text.
    std::sort(wanted.begin(), wanted.end());
    std::string out;
    for (const std::string& name : wanted) {
        out += name + "=";
        // Values may hold zero bytes or line breaks, so they are written as hex: user.a holding
        // "hi" becomes user.a=6869.
        for (const unsigned char c : attribute_value(fd, name.c_str())) append_hex(out, c);
        out += "\n";
    }
    return out;
}

}  // namespace

std::optional<file_meta> meta_of(std::int32_t handle) {
    const int fd = native_read_fd(handle);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    file_meta m;
    // Keeps the permission, set-id and sticky bits and drops the file type, which fchmod does not
    // take.
    m.mode = st.st_mode & 07777;
    m.uid = st.st_uid;
    m.gid = st.st_gid;
    m.has_owner = true;
    m.acl = acl_of(fd);
    m.xattrs = attributes_of(fd);
    m.atime_ns = ns_of(st.st_atim);
    m.mtime_ns = ns_of(st.st_mtim);
    // Linux counts st_blocks in units of 512 bytes whatever st_blksize says. A sparse file can
    // have far less allocated than its size.
    m.allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    m.links = st.st_nlink;
    return m;
}

link_error link_in(const held_folder& dir, std::u16string_view name, std::int32_t source,
                   std::error_code* os) {
    const auto n = name_bytes(name);
    const int fd = native_read_fd(source);
    if (!dir.valid() || !n || fd < 0) return fail_with(os, refused(), link_error::other);
    // The descriptor's own file, not whatever its name leads to by now.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    // The entry under /proc is itself a link; without AT_SYMLINK_FOLLOW the call would try to link
    // that entry instead of the open file.
    int r = ::linkat(AT_FDCWD, proc.c_str(), fd_of(dir), n->c_str(), AT_SYMLINK_FOLLOW);
    // ENOENT can also come from the target side, so the second way is tried only when
    // /proc/self/fd is really not there.
    if (r != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        r = ::linkat(fd, "", fd_of(dir), n->c_str(), AT_EMPTY_PATH);  // no /proc: root only
    if (r == 0) return link_error::none;
    if (os) *os = last_os_error();
    switch (errno) {
        case EEXIST:
            return link_error::exists;
        case EXDEV:
            return link_error::other_fs;
        case EPERM:
        // Linux answers EPERM on file systems that have no hard links, such as FAT.
        case EOPNOTSUPP:
            return link_error::not_supported;
        case EMLINK:
            return link_error::too_many;
        default:
            return link_error::other;
    }
}

share_outcome share_extents(std::int32_t source, std::int32_t dest, std::uint64_t size) {
    return share_extents_fd(native_read_fd(source), native_read_fd(dest), size);
}

// Shares the extents of two open files from offset 0 up to size. The kernel compares the bytes
// itself and shares only equal ranges, so neither file's content changes. A difference in a later
// piece leaves the earlier pieces shared.
share_outcome share_extents_fd(int src, int dst, std::uint64_t size) {
    if (src < 0 || dst < 0) return share_outcome::failed;
    // Many file systems take at most 16 MiB per request.
    constexpr std::uint64_t piece = std::uint64_t{16} << 20;
    // The request ends in an array with no length of its own; the buffer adds room for the one
    // destination used.
    std::vector<unsigned char> buf(sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info));
    auto* range = reinterpret_cast<file_dedupe_range*>(buf.data());
    std::uint64_t offset = 0;
    // Size 0 asks only whether the file system can: one request of no bytes.
    for (bool probe = size == 0; probe || offset < size; probe = false) {
        // The kernel writes its answer into the same buffer, so each request starts from zeros.
        std::memset(buf.data(), 0, buf.size());
        range->src_offset = offset;
        // With 40 MiB the requests are 16, 16 and 8 MiB when each is met in full.
        range->src_length = std::min(piece, size - offset);
        range->dest_count = 1;
        range->info[0].dest_fd = dst;
        range->info[0].dest_offset = offset;
        if (::ioctl(src, FIDEDUPERANGE, range) != 0) {
            const int e = errno;
            if (e == EINTR) continue;
            // These errors speak of the file system or the pair of files, not of a failed read or
            // write, so the caller can tell "cannot" from "went wrong".
            return e == EOPNOTSUPP || e == ENOTTY || e == EINVAL || e == EXDEV || e == ENOSYS
                       ? share_outcome::not_supported
                       : share_outcome::failed;
        }
        // A successful ioctl says only that the request was taken; the result for the destination
        // stands in its own status, negative for an error number.
        const auto& info = range->info[0];
        if (info.status == FILE_DEDUPE_RANGE_DIFFERS) return share_outcome::differs;
        if (info.status < 0)
            return info.status == -EOPNOTSUPP || info.status == -EINVAL
                       ? share_outcome::not_supported
                       : share_outcome::failed;
        // Must come before the test for zero bytes, since a request of no bytes shares none and is
        // still a yes.
        if (probe) return share_outcome::shared;
        // No progress without an error would repeat the same request for ever.
        if (info.bytes_deduped == 0) return share_outcome::failed;
        // The kernel may do less than asked; the next request starts where this one stopped.
        offset += info.bytes_deduped;
    }
    return share_outcome::shared;
}

// The flush comes first so that space for data still waiting to be written is counted; its failure
// does not matter to the answer. f_bfree includes the blocks reserved for root, and its unit is
// f_frsize, not f_bsize.
std::optional<std::uint64_t> free_space(std::int32_t handle) {
    const int fd = native_read_fd(handle);
    if (fd < 0) return std::nullopt;
    (void)::syncfs(fd);
    struct statvfs s;
    if (::fstatvfs(fd, &s) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(s.f_bfree) * s.f_frsize;
}

result move_between(const held_folder& a, std::u16string_view from, const held_folder& b,
                    std::u16string_view to) {
    const auto f = name_bytes(from), t = name_bytes(to);
    if (!a.valid() || !b.valid() || !f || !t) return refused();
    return rename_noreplace_at(fd_of(a), f->c_str(), fd_of(b), t->c_str());
}

result replace_in_if_same(const held_folder& dir, std::u16string_view from, std::u16string_view to,
                          const file_info& expect) {
    const auto f = name_bytes(from), t = name_bytes(to);
    if (!dir.valid() || !f || !t) return refused();
    const auto now = statx_info(fd_of(dir), t->c_str());
    // A missing target is refused too, so this only replaces and does not bring a new name into
    // being.
    if (!now || !now->regular || !same_identity(*now, expect)) return refused();
    // The rename swaps the file behind the name in one step: a reader finds the old file or the
    // new one, not a gap.
    return result::of(::renameat(fd_of(dir), f->c_str(), fd_of(dir), t->c_str()) == 0);
}

result remove_in(const held_folder& dir, std::u16string_view name) {
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return refused();
    const auto now = statx_info(fd_of(dir), n->c_str());
    if (!now || !now->regular) return refused();
    return result::of(::unlinkat(fd_of(dir), n->c_str(), 0) == 0);
}

std::int32_t create_in(const held_folder& dir, std::u16string_view name, open_error* why,
                       std::error_code* os) {
    open_error ignored;
    if (!why) why = &ignored;
    *why = open_error::other;
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return fail_with(os, refused(), -1);
    // O_EXCL refuses a name already taken, even by a dangling link. Mode 0600 keeps the content
    // from other users until finish_new sets the real mode.
    const int fd = ::openat(fd_of(dir), n->c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        *why = errno == EEXIST ? open_error::in_use : open_error::other;
        return fail_with(os, last_os_error(), -1);
    }
    *why = open_error::none;
    return adopt_write_fd(fd);
}

result write_new(std::int32_t handle, const void* bytes, std::size_t n) {
    const int fd = native_read_fd(handle);
    if (fd < 0) return refused();
    const auto* p = static_cast<const char*>(bytes);
    // A write may take only part of the bytes, so p and n move on by what was taken; n of 0
    // succeeds at once.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return last_os_error();
        // Zero bytes taken with no error is reported as a full disk, as trying again could loop
        // without end.
        if (w == 0) return os_error_of(ENOSPC);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

// Comes after the last write_new, since a later write would move the modification time again. The
// owner is set only when running as root; otherwise the file keeps the one it was created with.
result finish_new(std::int32_t handle, const file_meta& m) {
    const int fd = native_read_fd(handle);
    if (fd < 0) return refused();
    // The owner first: a change of owner clears the set-id bits.
    if (m.has_owner && ::geteuid() == 0 && ::fchown(fd, m.uid, m.gid) != 0) return last_os_error();
    if (::fchmod(fd, m.mode & 07777) != 0) return last_os_error();
    // Best effort: a file system without access lists still gets its copy, with the plain mode set
    // above.
    if (!m.acl.empty()) (void)::fsetxattr(fd, acl_name, m.acl.data(), m.acl.size(), 0);
    const struct timespec times[2] = {timespec_of(m.atime_ns), timespec_of(m.mtime_ns)};
    if (::futimens(fd, times) != 0) return last_os_error();
    // Success is reported only once content and attributes have been handed to the disk.
    return result::of(::fsync(fd) == 0);
}

}  // namespace ds::plat
