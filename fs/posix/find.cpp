// Directory search with Windows meaning on POSIX: FindFirstFileW, FindNextFileW
// and FindClose over a folder read completely when the search starts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fs/folders.h"
#include "fs/platform.h"
#include "fs/slot_table.h"

namespace ds::plat {
namespace {

// One delivered entry, stat already done; the name lives in the search's text.
struct entry {
    std::uint32_t attributes;
    std::uint32_t name_len;  // UTF-16 code units
    std::size_t name_pos;    // offset in search::names
    std::uint64_t size;
    std::uint64_t created, accessed, written;
};

struct search {
    bool open = false;
    std::size_t next = 0;
    std::optional<folder_id> folder;  // of the folder read, from its own descriptor
    std::vector<entry> entries;
    std::u16string names;                // every delivered name, each ended by a zero unit
    std::string raw;                     // the folder's names as read, each ended by a zero byte
    std::vector<std::uint32_t> raw_pos;  // start of each name in raw
    [[nodiscard]] bool used() const { return open; }
};

// The searches behind the handles, in the file layer's one kind of table: a
// search is read in full before it gets a handle, and only the thread that
// uses a handle touches its search.
slot_table<search> g_searches;

std::uint64_t to_stamp(std::int64_t sec, std::int64_t nsec) {
    // Counts before 1601 become 0; counts that do not fit the signed range are clamped.
    constexpr std::int64_t max_sec = (INT64_MAX - filetime_unix_epoch) / filetime_per_second - 1;
    if (sec > max_sec) return static_cast<std::uint64_t>(INT64_MAX);
    const std::int64_t v = sec * filetime_per_second + nsec / 100 + filetime_unix_epoch;
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

bool is_dot_name(std::string_view n) { return n == "." || n == ".."; }

// Case-sensitive match with "*" (any run, also empty) and "?" (one code unit).
bool wild_match(std::u16string_view pat, std::u16string_view name) {
    std::size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == u'?' || pat[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == u'*') ++p;
    return p == pat.size();
}

// Attribute word of an entry, from its own (not followed) status.
std::uint32_t attributes_of(mode_t mode, std::string_view name) {
    std::uint32_t a = 0;
    if (S_ISDIR(mode))
        a |= file_attribute_directory;
    else if (S_ISREG(mode))
        a |= file_attribute_archive;
    else
        a |= file_attribute_system;  // links, FIFOs, sockets, devices
    if (!name.empty() && name[0] == '.' && !is_dot_name(name)) a |= file_attribute_hidden;
    if ((mode & S_IWUSR) == 0) a |= file_attribute_readonly;
    if (a == 0) a = file_attribute_normal;
    return a;
}

enum class looked { ok, vanished, unsearchable };

// Fills e from the status of `name` in the open folder (or, for AT_FDCWD, of
// the path `name`).
looked stat_entry(int dirfd, const char* name, std::string_view base, entry& e,
                  int follow = AT_SYMLINK_NOFOLLOW) {
    struct statx sx;
    constexpr unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME |
                              STATX_CTIME | STATX_BTIME;
    if (::statx(dirfd, name, follow | AT_STATX_DONT_SYNC, mask, &sx) != 0) {
        if (errno == ENOENT) return looked::vanished;
        // A folder that can be listed but not searched (read without execute):
        // none of its entries can be looked at, so it cannot be searched at all.
        if (errno == EACCES) return looked::unsearchable;
        // Listed but not readable: deliver it as a system entry so nothing uses it.
        e.attributes = attributes_of(0, base) | file_attribute_system;
        e.size = e.created = e.accessed = e.written = 0;
        return looked::ok;
    }
    const mode_t mode = sx.stx_mode;
    e.attributes = attributes_of(mode, base);
    e.size = S_ISREG(mode) ? sx.stx_size : 0;
    e.accessed = to_stamp(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    e.written = to_stamp(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    if (sx.stx_mask & STATX_BTIME) {
        e.created = to_stamp(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    } else {
        const std::uint64_t c = to_stamp(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec);
        e.created = c < e.written ? c : e.written;
    }
    return looked::ok;
}

// Reads the folder, keeps the entries matching the pattern. False when the
// folder cannot be opened, its entries cannot be looked at, or nothing matches.
bool fill(search& s, const std::string& folder, std::u16string_view pattern) {
    s.entries.clear();
    s.names.clear();
    s.raw.clear();
    s.raw_pos.clear();
    s.next = 0;
    if (pattern.empty()) return false;
    const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return false;
    struct stat self;
    s.folder.reset();
    if (::fstat(dirfd, &self) == 0)
        s.folder = folder_id{static_cast<std::uint64_t>(self.st_dev),
                             static_cast<std::uint64_t>(self.st_ino)};
    const bool all = pattern == u"*" || pattern == u"*.*";

    // "." and ".." first, then the folder's own order.
    s.raw.append(".\0..\0", 5);
    s.raw_pos.push_back(0);
    s.raw_pos.push_back(2);
    const int dupfd = ::dup(dirfd);
    DIR* d = dupfd < 0 ? nullptr : ::fdopendir(dupfd);
    if (!d) {
        if (dupfd >= 0) ::close(dupfd);
        ::close(dirfd);
        return false;
    }
    while (const dirent* de = ::readdir(d)) {
        const std::string_view n(de->d_name);
        if (is_dot_name(n)) continue;
        s.raw_pos.push_back(static_cast<std::uint32_t>(s.raw.size()));
        s.raw.append(n.data(), n.size() + 1);
    }
    ::closedir(d);

    // One conversion for all names: a zero byte ends any UTF-8 sequence, so this
    // gives each name's own conversion, each ended by a zero unit. The entries
    // deliver their names from it, so a large folder holds its names once.
    s.names = from_utf8(s.raw);
    s.entries.reserve(s.raw_pos.size());
    std::size_t upos = 0;
    for (std::size_t i = 0; i < s.raw_pos.size(); ++i) {
        const char* raw_name = s.raw.data() + s.raw_pos[i];
        const std::size_t uend = s.names.find(u'\0', upos);
        const std::u16string_view uname(s.names.data() + upos, uend - upos);
        if (all || wild_match(pattern, uname)) {
            entry e;
            const looked l = stat_entry(dirfd, raw_name, raw_name, e);
            if (l == looked::unsearchable) {
                ::close(dirfd);
                s.entries.clear();
                return false;
            }
            if (l == looked::ok) {
                if (i < 2) e.attributes &= ~file_attribute_hidden;
                e.name_pos = upos;
                e.name_len = static_cast<std::uint32_t>(uname.size());
                s.entries.push_back(e);
            }
        }
        upos = uend + 1;
    }
    ::close(dirfd);
    s.raw.clear();
    s.raw_pos.clear();
    return !s.entries.empty();
}

void deliver(const search& s, const entry& e, win32_find_data* fd) {
    fd->dwfileattributes = e.attributes;
    fd->ftcreationtime = to_filetime(e.created);
    fd->ftlastaccesstime = to_filetime(e.accessed);
    fd->ftlastwritetime = to_filetime(e.written);
    fd->nfilesizehigh = static_cast<std::uint32_t>(e.size >> 32);
    fd->nfilesizelow = static_cast<std::uint32_t>(e.size);
    fd->dwreserved0 = 0;
    fd->dwreserved1 = 0;
    const std::size_t n = e.name_len < 259 ? e.name_len : 259;
    std::memcpy(fd->cfilename, s.names.data() + e.name_pos, n * sizeof(char16_t));
    fd->cfilename[n] = 0;
    fd->calternatefilename[0] = 0;
}

}  // namespace

std::int32_t FindFirstFileW(const char16_t* filename, win32_find_data* findfiledata) {
    if (!filename || !findfiledata) return -1;
    const std::u16string_view search_spec(filename);
    const std::size_t cut = search_spec.rfind(u'/');
    std::string folder;
    std::u16string_view pattern;
    if (cut == std::u16string_view::npos) {
        folder = ".";
        pattern = search_spec;
    } else {
        folder = cut == 0 ? std::string("/") : to_utf8(search_spec.substr(0, cut));
        pattern = search_spec.substr(cut + 1);
    }

    search found;
    if (!fill(found, folder, pattern)) return -1;
    found.open = true;
    found.next = 1;
    std::string().swap(found.raw);  // only the delivered entries and names stay
    std::vector<std::uint32_t>().swap(found.raw_pos);
    const std::uint32_t h = g_searches.add(std::move(found));
    if (h == 0) return -1;
    const search& s = *g_searches.find(h);
    deliver(s, s.entries[0], findfiledata);
    return static_cast<std::int32_t>(h);
}

bool FindNextFileW(std::uint32_t handle, win32_find_data* findfiledata) {
    search* s = g_searches.find(handle);
    if (!s || !findfiledata || s->next >= s->entries.size()) return false;
    deliver(*s, s->entries[s->next++], findfiledata);
    return true;
}

std::optional<folder_id> search_folder_id(std::uint32_t handle) {
    const search* s = g_searches.find(handle);
    return s ? s->folder : std::nullopt;
}

bool FindClose(std::uint32_t handle) {
    search was;
    return g_searches.free(handle, was);
}

folder_error folder_problem(const char16_t* path) {
    if (!path) return folder_error::other;
    const std::string p = to_utf8(path);
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) {  // a link to a folder is searched as the folder
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP)
            return folder_error::missing;
        return errno == EACCES ? folder_error::no_access : folder_error::other;
    }
    if (!S_ISDIR(st.st_mode)) return folder_error::not_folder;
    DIR* d = ::opendir(p.c_str());
    if (!d) return errno == EACCES ? folder_error::no_access : folder_error::other;
    // Readable but not searchable: its entries cannot be looked at.
    struct stat self;
    const bool searchable = ::fstatat(::dirfd(d), ".", &self, AT_SYMLINK_NOFOLLOW) == 0;
    const int why = errno;
    ::closedir(d);
    if (!searchable) return why == EACCES ? folder_error::no_access : folder_error::other;
    return folder_error::none;
}

namespace {

bool find_one(const char16_t* path, win32_find_data* findfiledata, int follow) {
    if (!path || !*path || !findfiledata) return false;
    const std::u16string_view whole(path);
    const std::size_t cut = whole.rfind(u'/');
    const std::u16string_view name =
        cut == std::u16string_view::npos ? whole : whole.substr(cut + 1);
    if (name.empty() || name == u"." || name == u"..") return false;
    const std::string p = to_utf8(whole);
    const std::string base = to_utf8(name);
    entry e;
    if (stat_entry(AT_FDCWD, p.c_str(), base, e, follow) != looked::ok) return false;
    search s;
    s.names.assign(name);
    e.name_pos = 0;
    e.name_len = static_cast<std::uint32_t>(name.size());
    deliver(s, e, findfiledata);
    return true;
}

}  // namespace

bool find_entry(const char16_t* path, win32_find_data* findfiledata) {
    return find_one(path, findfiledata, AT_SYMLINK_NOFOLLOW);
}

bool find_entry_followed(const char16_t* path, win32_find_data* findfiledata) {
    return find_one(path, findfiledata, 0);
}

std::optional<std::uint64_t> folder_device(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    struct stat st;
    if (::stat(to_utf8(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_dev);
}

std::uint64_t unnamable_entries_skipped() { return 0; }

}  // namespace ds::plat
