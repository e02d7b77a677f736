// Folders held open (POSIX): every step on a name goes through the folder's
// descriptor (openat, renameat2, statx, unlinkat), so nothing that happens to the
// folder's path after it was opened reaches the steps.
#include "fs/folders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/text.h"
#include "fs/folder_access.h"
#include "fs/mounts.h"
#include "fs/posix/handles.h"

namespace ds::plat {

namespace {

int fd_of(const held_folder& f) { return static_cast<int>(f.native()); }

std::int64_t ns_of(const struct statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// statx of dirfd/name (of dirfd itself for an empty name), links not followed.
std::optional<file_info> statx_info(int dirfd, const char* name) {
    struct statx sx;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirfd, name, flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    file_info fi;
    fi.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    fi.inode = sx.stx_ino;
    fi.size = sx.stx_size;
    fi.mtime_ns = ns_of(sx.stx_mtime);
    fi.ctime_ns = ns_of(sx.stx_ctime);
    fi.regular = S_ISREG(sx.stx_mode);
    fi.readonly = (sx.stx_mode & S_IWUSR) == 0;
    if (sx.stx_mask & STATX_MNT_ID) fi.mount = sx.stx_mnt_id;
    return fi;
}

namespace {

// What the mount table says of the mount, when the kernel named it: a file
// system that the table calls aliasing or unknown is taken as such, whatever its
// magic number claims.
fs_kind with_table(fs_kind by_magic, std::uint64_t mount) {
    if (mount == 0 || by_magic != fs_kind::local) return by_magic;
    const auto table = current_mount_table();
    const mount_entry* m = table ? table->by_id(mount) : nullptr;
    if (!m || m->type.empty()) return by_magic;
    return kind_of_fs_type(m->type);
}

}  // namespace

std::optional<std::string> name_bytes(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u".." || name.find(u'\0') != name.npos ||
        name.find(u'/') != name.npos)
        return std::nullopt;
    return to_utf8(name);
}

result rename_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return {};
    // Only a file system without the flag gets the fallback; any other refusal stands.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return last_os_error();
    // linkat never replaces a name either; for a moment both names lead to the file.
    if (::linkat(from_dir, from, to_dir, to, 0) != 0) return last_os_error();
    const auto a = statx_info(from_dir, from), b = statx_info(to_dir, to);
    if (a && b && same_identity(*a, *b) && ::unlinkat(from_dir, from, 0) == 0) return {};
    const std::error_code why = a && b && same_identity(*a, *b) ? last_os_error() : refused();
    (void)::unlinkat(to_dir, to, 0);
    return why;
}

namespace {

hold_error error_of(int e) {
    return e == ENOENT || e == ENOTDIR || e == ELOOP ? hold_error::missing : hold_error::other;
}

// Walks an absolute text from "/" following no link: every part must be a
// folder as it is named. In one call where the kernel has openat2, one part at
// a time elsewhere.
int walk(const std::string& resolved, hold_error* why, std::error_code* os) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const bool plain =
        resolved.find("/./") == std::string::npos && resolved.find("/../") == std::string::npos &&
        (resolved.size() < 3 || (resolved.compare(resolved.size() - 3, 3, "/..") != 0 &&
                                 resolved.compare(resolved.size() - 2, 2, "/.") != 0));
    if (plain) {
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, resolved.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != ENOSYS && errno != EINVAL && errno != EPERM) {
            // A link where the resolved text had a folder: swapped meanwhile.
            const bool swapped = errno == ENOTDIR || errno == ELOOP || errno == EXDEV;
            *why = swapped ? hold_error::elsewhere : error_of(errno);
            if (!swapped && os) *os = last_os_error();
            return -1;
        }
    }
#endif
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = error_of(errno);
        if (os) *os = last_os_error();
        return -1;
    }
    std::size_t pos = 1;
    while (pos < resolved.size()) {
        std::size_t end = resolved.find('/', pos);
        if (end == std::string::npos) end = resolved.size();
        const std::string part = resolved.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") {
            ::close(fd);
            *why = hold_error::elsewhere;
            return -1;
        }
        const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(fd);
        if (next < 0) {
            // A link where the resolved text had a folder: swapped meanwhile.
            const bool swapped = e == ENOTDIR || e == ELOOP;
            *why = swapped ? hold_error::elsewhere : error_of(e);
            if (!swapped && os) *os = os_error_of(e);
            return -1;
        }
        fd = next;
    }
    return fd;
}

// The kernel's name of an open folder (/proc/self/fd/N); empty when it has none
// that is a path here (no /proc, a folder removed).
std::string text_of(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string out(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < out.size()) {
            out.resize(static_cast<std::size_t>(n));
            break;
        }
        out.resize(out.size() * 2);
    }
    if (out.empty() || out.front() != '/') return {};
    return out;
}

std::optional<held_folder> adopt_folder(int fd, std::u16string resolved, hold_error* why,
                                        std::optional<file_info> info = std::nullopt) {
    if (!info) info = statx_info(fd, "");
    if (!info) {
        ::close(fd);
        *why = hold_error::other;
        return std::nullopt;
    }
    info->kind = with_table(kind_of_fd(fd, info->device), info->mount);
    *why = hold_error::none;
    return held_folder_access::make(fd, std::move(resolved), *info);
}

}  // namespace

void held_folder::close_native(std::intptr_t native) {
    if (native != -1) ::close(static_cast<int>(native));
}

std::optional<held_folder> hold_resolved_folder(std::u16string_view resolved, hold_error* why,
                                                std::error_code* os) {
    hold_error ignored;
    if (!why) why = &ignored;
    if (resolved.empty() || resolved.front() != u'/' || resolved.find(u'\0') != resolved.npos) {
        *why = hold_error::unusable;
        return std::nullopt;
    }
    const int fd = walk(to_utf8(resolved), why, os);
    if (fd < 0) return std::nullopt;
    return adopt_folder(fd, std::u16string(without_trailing_slashes(resolved)), why);
}

namespace {

// The folder opened as `reached`, settled: the folder its resolved text (the
// kernel's name of it; realpath of `text` where /proc is not there) leads to
// from the root without following any link must be that very folder (device,
// inode and mount). Closes `reached`.
std::optional<held_folder> settle(int reached, const std::string& text, hold_error* why,
                                  std::error_code* os) {
    std::string real = text_of(reached);
    if (real.empty()) {
        std::unique_ptr<char, decltype(&std::free)> r(::realpath(text.c_str(), nullptr),
                                                      &std::free);
        if (!r) {
            *why = error_of(errno);
            if (os) *os = last_os_error();
            ::close(reached);
            return std::nullopt;
        }
        real = r.get();
    }
    const int walked = walk(real, why, os);
    const auto a = statx_info(reached, "");
    ::close(reached);
    if (walked < 0) return std::nullopt;
    const auto b = statx_info(walked, "");
    if (!a || !b || !same_identity(*a, *b) || a->mount != b->mount) {
        ::close(walked);
        *why = hold_error::elsewhere;
        return std::nullopt;
    }
    return adopt_folder(walked, from_utf8(real), why, b);
}

// The path's folder text and its name; false (unusable) for a name that is none.
bool split_path(std::u16string_view path, std::string* parent, std::u16string_view* leaf) {
    if (path.empty() || path.find(u'\0') != path.npos) return false;
    const std::size_t cut = path.rfind(u'/');
    *leaf = cut == path.npos ? path : path.substr(cut + 1);
    if (!name_bytes(*leaf)) return false;
    *parent = cut == path.npos ? std::string(".")
              : cut == 0       ? std::string("/")
                               : to_utf8(path.substr(0, cut));
    return true;
}

// Opens the folder `rel` below the open folder `root`, following no link on the
// way and never leaving it; -1 with *why swapped when a link (or no folder)
// stands where the scan saw a folder.
int open_beneath(int root, const std::string& rel, hold_error* why, std::error_code* os) {
    const auto refuse = [&](int e) {
        const bool swapped = e == ELOOP || e == ENOTDIR || e == EXDEV;
        *why = swapped ? hold_error::swapped : error_of(e);
        if (!swapped && os) *os = os_error_of(e);
        return -1;
    };
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS && errno != EINVAL && errno != EPERM) return refuse(errno);
#endif
    int fd_now = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd_now < 0) return refuse(errno);
    for (std::size_t pos = 0; pos < rel.size();) {
        std::size_t end = rel.find('/', pos);
        if (end == std::string::npos) end = rel.size();
        const std::string part = rel.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        const int next =
            ::openat(fd_now, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        ::close(fd_now);
        if (next < 0) return refuse(e);
        fd_now = next;
    }
    return fd_now;
}

bool has_identity(int fd, const std::optional<folder_id>& want) {
    if (!want) return true;
    const auto fi = statx_info(fd, "");
    return fi && fi->device == want->device && fi->inode == want->inode;
}

// The folder `text` opened as given (a link followed): the folder the path
// reaches; -1 with *why and *os when it cannot be.
int open_as_given(const std::string& text, hold_error* why, std::error_code* os) {
    const int fd = ::open(text.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = error_of(errno);
        if (os) *os = last_os_error();
    }
    return fd;
}

// The start of both holds: *why set to unusable until more is known, and the
// path split into its folder's text and its name; false for a name that is none.
bool start_hold(std::u16string_view path, hold_error*& why, hold_error* ignored,
                std::string* parent, std::u16string_view* leaf) {
    if (!why) why = ignored;
    *why = hold_error::unusable;
    return split_path(path, parent, leaf);
}

}  // namespace

std::optional<held_folder> hold_folder_of(std::u16string_view path, std::u16string* name,
                                          hold_error* why, std::error_code* os) {
    hold_error ignored;
    std::string parent;
    std::u16string_view leaf;
    if (!start_hold(path, why, &ignored, &parent, &leaf)) return std::nullopt;
    // The folder the path reaches, links and all, settled on the one its
    // resolved text leads to in this mount namespace.
    const int reached = open_as_given(parent, why, os);
    if (reached < 0) return std::nullopt;
    auto held = settle(reached, parent, why, os);
    if (held && name) *name = std::u16string(leaf);
    return held;
}

std::optional<held_folder> hold_scanned_folder_of(const scanned_folders& seen,
                                                  std::u16string_view path, std::u16string* name,
                                                  hold_error* why, std::error_code* os) {
    hold_error ignored;
    std::string parent;
    std::u16string_view leaf;
    if (!start_hold(path, why, &ignored, &parent, &leaf)) return std::nullopt;
    const std::u16string_view folder = folder_part(path);
    const scanned_folders::entry* listed = seen.find(folder);
    if (!listed || listed->root_len > folder.size()) {
        *why = hold_error::not_listed;
        return std::nullopt;
    }
    // The scan folder as given, and the one the scan saw there.
    const std::u16string_view top = folder.substr(0, listed->root_len);
    std::u16string_view below = folder.substr(listed->root_len);
    while (!below.empty() && below.front() == u'/') below.remove_prefix(1);
    for (std::size_t at = 0; at <= below.size();) {
        std::size_t end = below.find(u'/', at);
        if (end == below.npos) end = below.size();
        const std::u16string_view part = below.substr(at, end - at);
        if (part == u"." || part == u"..") {
            *why = hold_error::swapped;
            return std::nullopt;
        }
        at = end + 1;
    }
    const int root = open_as_given(top.empty() ? std::string(".") : to_utf8(top), why, os);
    if (root < 0) return std::nullopt;
    const scanned_folders::entry* top_seen = seen.find(top);
    if (top_seen && !has_identity(root, top_seen->id)) {
        ::close(root);
        *why = hold_error::swapped;
        return std::nullopt;
    }
    int reached = root;
    if (!below.empty()) {
        reached = open_beneath(root, to_utf8(below), why, os);
        ::close(root);
        if (reached < 0) return std::nullopt;
    }
    if (!has_identity(reached, listed->id)) {
        ::close(reached);
        *why = hold_error::swapped;
        return std::nullopt;
    }
    auto held = settle(reached, parent, why, os);
    if (held && name) *name = std::u16string(leaf);
    return held;
}

std::optional<held_folder> hold_linkless_folder_of(std::u16string_view path, std::u16string* name,
                                                   hold_error* why, std::error_code* os) {
    hold_error ignored;
    std::string parent;
    std::u16string_view leaf;
    if (!start_hold(path, why, &ignored, &parent, &leaf) || parent.front() != '/')
        return std::nullopt;
    const int fd = walk(parent, why, os);
    if (fd < 0) return std::nullopt;
    auto held = adopt_folder(fd, from_utf8(parent), why);
    if (held && name) *name = std::u16string(leaf);
    return held;
}

std::optional<folder_id> id_of(const held_folder& dir) {
    if (!dir.valid()) return std::nullopt;
    return folder_id{dir.info().device, dir.info().inode};
}

std::optional<folder_id> folder_id_of(std::u16string_view path) {
    struct stat st;
    const std::string p = path.empty() ? std::string(".") : to_utf8(path);
    if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return folder_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<file_info> stat_in(const held_folder& dir, std::u16string_view name) {
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return std::nullopt;
    auto fi = statx_info(fd_of(dir), n->c_str());
    if (!fi) return std::nullopt;
    fi->kind = fi->mount == dir.info().mount ? dir.info().kind : fs_kind::unknown;
    return fi;
}

bool absent_in(const held_folder& dir, std::u16string_view name) {
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return false;
    struct stat st;
    return ::fstatat(fd_of(dir), n->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

result rename_in(const held_folder& dir, std::u16string_view from, std::u16string_view to) {
    const auto f = name_bytes(from), t = name_bytes(to);
    if (!dir.valid() || !f || !t) return refused();
    return rename_noreplace_at(fd_of(dir), f->c_str(), fd_of(dir), t->c_str());
}

std::int32_t open_in(const held_folder& dir, std::u16string_view name, file_info* info,
                     bool /*for_delete: the folder's unlinkat does it*/, open_error* why,
                     std::error_code* os) {
    open_error ignored;
    if (!why) why = &ignored;
    *why = open_error::other;
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return fail_with(os, refused(), -1);
    const int fd =
        ::openat(fd_of(dir), n->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *why = errno == ENOENT  ? open_error::missing
               : errno == ELOOP ? open_error::not_regular
                                : open_error::other;
        return fail_with(os, last_os_error(), -1);
    }
    const auto mounted = statx_info(fd, "");
    file_info fi;
    const std::int32_t h = adopt_read_fd(fd, &fi);
    if (h < 1) {
        *why = open_error::not_regular;
        return fail_with(os, refused(), -1);
    }
    if (mounted) fi.mount = mounted->mount;
    // On the folder's mount it is of the folder's file system, as judged there.
    fi.kind = fi.mount != 0 && fi.mount == dir.info().mount
                  ? (fi.kind == fs_kind::local ? dir.info().kind : fi.kind)
                  : with_table(fi.kind, fi.mount);
    if (info) *info = fi;
    *why = open_error::none;
    return h;
}

result delete_in_if_same(const held_folder& dir, std::u16string_view name, std::int32_t /*opened*/,
                         const file_info& expect) {
    const auto n = name_bytes(name);
    if (!dir.valid() || !n) return refused();
    const auto now = statx_info(fd_of(dir), n->c_str());
    if (!now || !now->regular || now->readonly || !same_identity(*now, expect) ||
        now->size != expect.size || now->mtime_ns != expect.mtime_ns ||
        now->ctime_ns != expect.ctime_ns)
        return refused();
    return result::of(::unlinkat(fd_of(dir), n->c_str(), 0) == 0);
}

namespace {

// Magic numbers of statfs (linux/magic.h and the file systems' own sources).
constexpr unsigned long local_magic[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0xF2F52010,  // f2fs
    0x4d44,      // vfat, msdos
    0x2011BAB0,  // exfat
    0x5346544e,  // ntfs3, ntfs
    0x01021994,  // tmpfs
    0x858458f6,  // ramfs
    0x3153464a,  // jfs
    0x52654973,  // reiserfs
    0x4244,      // hfs
    0x482b,      // hfsplus
    0x3434,      // nilfs2
    0xca451a4e,  // bcachefs
    0x15013346,  // udf
    0x2fc12fc1,  // zfs
    0x137F,      // minix
    0x138F,      // minix
    0x2468,      // minix2
    0x4d5a,      // minix3
};
constexpr unsigned long aliasing_magic[] = {
    0x65735546,  // fuse, fuseblk, fuse.*, virtiofs
    0x794c7630,  // overlay
    0x6969,      // nfs
    0x517B,      // smb
    0xFE534D42,  // smb2, smb3
    0xFF534D42,  // cifs
    0x01021997,  // 9p
    0x00c36400,  // ceph
    0x5346414F,  // afs
    0x6B414653,  // kafs
    0x73757245,  // coda
    0x564c,      // ncp
    0xf15f,      // ecryptfs
    0x61756673,  // aufs
    0x47504653,  // gpfs
};

fs_kind kind_of_magic(unsigned long magic) {
    for (const unsigned long m : local_magic)
        if (m == magic) return fs_kind::local;
    for (const unsigned long m : aliasing_magic)
        if (m == magic) return fs_kind::aliasing;
    return fs_kind::unknown;
}

}  // namespace

namespace {

// A device number names one file system until it is unmounted, and a number is
// given to another only by a mount: both change the mount table, which clears
// what is known. (statfs sums counters of every processor on some file systems:
// too slow to ask for every file of a check.)
template <class Ask>
fs_kind kind_on_device(std::uint64_t device, Ask ask) {
    static std::mutex mutex;
    static std::shared_ptr<const mount_table> known_for;
    static std::unordered_map<std::uint64_t, fs_kind> known;
    static std::chrono::steady_clock::time_point looked{};
    // The table is looked at every 50 ms at most: a deletion does not rest on
    // this (it judges each file it opens by its mount in the table as it is).
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<const mount_table> table;
    {
        std::lock_guard lock(mutex);
        if (now - looked < std::chrono::milliseconds(50)) table = known_for;
    }
    const bool fresh = !table;
    if (fresh) table = current_mount_table();
    {
        std::lock_guard lock(mutex);
        if (fresh) looked = now;
        if (table != known_for) {
            known.clear();
            known_for = table;
        }
        if (const auto it = known.find(device); table && it != known.end()) return it->second;
    }
    struct statfs s;
    const fs_kind kind = ask(&s)
                             ? kind_of_magic(static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFul)
                             : fs_kind::unknown;
    std::lock_guard lock(mutex);
    if (table && table == known_for && kind != fs_kind::unknown) known.emplace(device, kind);
    return kind;
}

}  // namespace

fs_kind kind_of_fd(int fd, std::uint64_t device) {
    return kind_on_device(device, [fd](struct statfs* s) { return ::fstatfs(fd, s) == 0; });
}

fs_kind kind_of_path(const char* path, std::uint64_t device) {
    return kind_on_device(device, [path](struct statfs* s) { return ::statfs(path, s) == 0; });
}

std::u16string fs_type_name(std::uint64_t mount) {
    if (mount == 0) return {};
    const auto table = current_mount_table();
    const mount_entry* m = table ? table->by_id(mount) : nullptr;
    return m ? m->type : std::u16string();
}

}  // namespace ds::plat
