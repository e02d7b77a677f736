// The freedesktop trash (POSIX): the home trash for files on the file system of
// $XDG_DATA_HOME, a trash at the top of the copy's mount for the others; the info
// file is written (never over another) before the file is renamed in, and the
// file never leaves its file system.
#include "fs/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fs/abilities.h"
#include "fs/mounts.h"
#include "fs/posix/handles.h"
#include "fs/state_files.h"

namespace ds::plat {
namespace {

int fd_of(const held_folder& f) { return static_cast<int>(f.native()); }

result make_folders(const std::string& path) { return make_private_folder(from_utf8(path)); }

// The nearest folder at or above the path that exists.
std::string existing_above(std::string path) {
    struct stat st;
    while (!path.empty() && ::lstat(path.c_str(), &st) != 0) {
        const std::size_t cut = path.rfind('/');
        path = cut == std::string::npos || cut == 0 ? std::string("/") : path.substr(0, cut);
        if (path == "/") break;
    }
    return path.empty() ? std::string("/") : path;
}

std::string home_trash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/Trash";
}

// The folder is on the mount of `dir` (device and, where the kernel tells, mount).
bool on_mount_of(const std::string& path, const held_folder& dir) {
    const auto fi = statx_info(AT_FDCWD, path.c_str());
    if (!fi || fi->device != dir.info().device) return false;
    return fi->mount == 0 || dir.info().mount == 0 || fi->mount == dir.info().mount;
}

// A trash folder that is a folder of its own, not a link, for this user alone.
bool usable_trash(const std::string& path, bool must_own) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return !must_own || st.st_uid == ::geteuid();
}

struct trash_root {
    std::string path;    // the trash folder (holds files/ and info/)
    std::string topdir;  // for a trash at a mount's top: the mount point; empty for home
};

// Whether this user could make the folder at path: its nearest existing folder
// above may be written and searched, on a file system that takes writes.
bool could_make(const std::string& path) {
    const std::string above = existing_above(path);
    struct stat st;
    return ::lstat(above.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, above.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// A trash folder there already (for this user, with files/ and info/ that may be
// written or made), or one that could be made.
bool trash_there_or_makeable(const std::string& trash, bool must_own) {
    if (!usable_trash(trash, must_own)) return could_make(trash);
    for (const char* sub : {"/files", "/info"}) {
        const std::string p = trash + sub;
        struct stat st;
        const bool there = ::lstat(p.c_str(), &st) == 0;
        if (there ? !S_ISDIR(st.st_mode) ||
                        ::faccessat(AT_FDCWD, p.c_str(), W_OK | X_OK, AT_EACCESS) != 0
                  : !could_make(p))
            return false;
    }
    return true;
}

// The trash for files of the folder: made when missing (make), or only looked
// for, there or one this user could make (!make).
std::optional<trash_root> find_trash(const held_folder& dir, bool make) {
    // A trash folder for this user alone: made, or there (or makeable) as it is.
    const auto ready = [&](const std::string& path, bool mkdir_one) {
        if (!make) return trash_there_or_makeable(path, true);
        if (mkdir_one)
            return (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) &&
                   usable_trash(path, true) && on_mount_of(path, dir);
        return static_cast<bool>(make_folders(path)) && usable_trash(path, true);
    };
    const std::string home = home_trash();
    if (!home.empty() && on_mount_of(existing_above(home), dir)) {
        if (ready(home, false)) return trash_root{home, {}};
        return std::nullopt;
    }
    const auto table = current_mount_table();
    const mount_entry* m = table ? table->mount_of(dir.path()) : nullptr;
    if (!m) return std::nullopt;
    std::string top = to_utf8(m->point);
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    const std::string uid = std::to_string(::geteuid());
    const std::string prefix = top == "/" ? std::string() : top;
    // An administrator's $topdir/.Trash: a folder with the sticky bit, no link.
    const std::string shared = prefix + "/.Trash";
    struct stat st;
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if (ready(mine, true)) return trash_root{mine, top};
    }
    const std::string own = prefix + "/.Trash-" + uid;
    if (ready(own, true)) return trash_root{own, top};
    return std::nullopt;
}

// NAME, then NAME.2, NAME.3 ... with the extension kept last ("a.2.txt").
std::string candidate(const std::string& name, int k) {
    if (k == 1) return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(k);
    return name.substr(0, dot) + "." + std::to_string(k) + name.substr(dot);
}

result write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_os_error();
        if (n == 0) return os_error_of(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

ability trash_usable(const held_folder& dir) {
    if (!dir.valid()) return ability::unknown;
    return find_trash(dir, false) ? ability::yes : ability::no;
}

std::optional<trash_ticket> trash_prepare(const held_folder& dir, std::u16string_view original,
                                          trash_error* why, std::error_code* os) {
    trash_error ignored;
    if (!why) why = &ignored;
    *why = trash_error::no_trash;
    const auto name = name_bytes(original);
    if (!dir.valid() || !name) return fail_with(os, refused(), std::nullopt);
    const auto root = find_trash(dir, true);
    if (!root) return fail_with(os, refused(), std::nullopt);
    result made = make_folders(root->path + "/files");
    if (made) made = make_folders(root->path + "/info");
    if (!made) return fail_with(os, made.error(), std::nullopt);
    trash_ticket t;
    hold_error held;
    auto files = hold_resolved_folder(from_utf8(root->path + "/files"), &held);
    auto info = hold_resolved_folder(from_utf8(root->path + "/info"), &held);
    if (!files || !info || files->info().device != dir.info().device)
        return fail_with(os, refused(), std::nullopt);
    t.files = std::move(*files);
    t.info = std::move(*info);

    // The original place: absolute for the home trash, from the mount's top for
    // a trash there.
    std::string place = to_utf8(dir.path_of(original));
    if (!root->topdir.empty() && root->topdir != "/" &&
        place.compare(0, root->topdir.size() + 1, root->topdir + "/") == 0)
        place = place.substr(root->topdir.size() + 1);
    else if (root->topdir == "/")
        place = place.substr(1);
    const std::string text = trash_info_text(place, static_cast<std::int64_t>(std::time(nullptr)));

    *why = trash_error::no_name;
    for (int k = 1; k < 10000; ++k) {
        const std::string cand = candidate(*name, k);
        const std::string info_name = cand + ".trashinfo";
        const int fd = ::openat(fd_of(t.info), info_name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // A name too long for the info file, a full disk ...
            return fail_with(os, last_os_error(), std::nullopt);
        }
        // A file in files/ without its info file keeps its name too.
        if (statx_info(fd_of(t.files), cand.c_str())) {
            ::close(fd);
            (void)::unlinkat(fd_of(t.info), info_name.c_str(), 0);
            continue;
        }
        const result written = write_all(fd, text);
        ::close(fd);
        if (!written) {
            (void)::unlinkat(fd_of(t.info), info_name.c_str(), 0);
            return fail_with(os, written.error(), std::nullopt);
        }
        t.name = from_utf8(cand);
        t.trashed_path = t.files.path_of(t.name);
        t.info_path = t.info.path_of(from_utf8(info_name));
        *why = trash_error::none;
        return t;
    }
    return fail_with(os, refused(), std::nullopt);
}

result trash_commit(trash_ticket& t, const held_folder& dir, std::u16string_view name,
                    std::int32_t /*handle: the rename needs none*/, const file_info& expect) {
    const auto n = name_bytes(name), to = name_bytes(t.name);
    if (!dir.valid() || !t.files.valid() || !n || !to) return refused();
    // Only while the name still leads to the file proved.
    const auto now = statx_info(fd_of(dir), n->c_str());
    if (!now || !now->regular || !same_identity(*now, expect) || now->size != expect.size ||
        now->mtime_ns != expect.mtime_ns || now->ctime_ns != expect.ctime_ns)
        return refused();
    return rename_noreplace_at(fd_of(dir), n->c_str(), fd_of(t.files), to->c_str());
}

namespace {

// The text of Path= in an info file's bytes, unescaped; nullopt when none.
std::optional<std::string> info_path(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.rfind("Path=", 0) == 0) return trash_unescape(line.substr(5));
        pos = end + 1;
    }
    return std::nullopt;
}

// The bytes of a small regular file of the folder that is the user's own.
std::optional<std::string> own_small_file(const held_folder& dir, const std::string& name) {
    if (!own_private_file(dir, from_utf8(name))) return std::nullopt;
    const int fd =
        ::openat(fd_of(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || out.size() > 65536) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out.size() > 65536 ? std::nullopt : std::optional<std::string>(out);
}

std::string base_name(const std::string& p) {
    const std::size_t cut = p.rfind('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string parent_of(const std::string& p) {
    const std::size_t cut = p.rfind('/');
    return cut == std::string::npos || cut == 0 ? std::string("/") : p.substr(0, cut);
}

}  // namespace

std::optional<trashed_file> own_trashed_file(std::u16string_view trashed_path,
                                             std::u16string_view original) {
    const std::string trashed = to_utf8(trashed_path);
    const std::string name = base_name(trashed), files_dir = parent_of(trashed);
    if (!name_bytes(from_utf8(name)) || base_name(files_dir) != "files") return std::nullopt;
    // Which trash it is, and the folder its info file's paths are relative to.
    const std::string root = parent_of(files_dir), uid = std::to_string(::geteuid());
    std::string topdir;
    if (root == home_trash()) {
        topdir.clear();
    } else if (base_name(root) == ".Trash-" + uid) {
        topdir = parent_of(root);
    } else if (base_name(root) == uid && base_name(parent_of(root)) == ".Trash") {
        topdir = parent_of(parent_of(root));
    } else {
        return std::nullopt;
    }
    hold_error held;
    const auto trash = hold_resolved_folder(from_utf8(root), &held);
    struct stat st;
    if (!trash || ::fstat(fd_of(*trash), &st) != 0 || trust_of(st, true) != trust_error::none)
        return std::nullopt;
    auto files = hold_private_folder_in(*trash, u"files", false);
    auto info = hold_private_folder_in(*trash, u"info", false);
    if (!files || !info) return std::nullopt;
    const auto there = statx_info(fd_of(*files), name.c_str());
    if (!there || !there->regular) return std::nullopt;
    const std::string info_name = name + ".trashinfo";
    const auto text = own_small_file(*info, info_name);
    const auto place = text ? info_path(*text) : std::nullopt;
    if (!place || place->empty()) return std::nullopt;
    const std::string full = (*place)[0] == '/' || topdir.empty()
                                 ? *place
                                 : (topdir == "/" ? "" : topdir) + "/" + *place;
    if (full != to_utf8(original)) return std::nullopt;
    return trashed_file{std::move(*files), from_utf8(name), std::move(*info), from_utf8(info_name)};
}

void trash_abandon(trash_ticket& t) {
    const auto n = name_bytes(t.name);
    if (t.info.valid() && n) (void)::unlinkat(fd_of(t.info), (*n + ".trashinfo").c_str(), 0);
}

}  // namespace ds::plat
