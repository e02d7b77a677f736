// Reading the mount table's text and finding a path's place in its file system.
#include "fs/mounts.h"

#include <charconv>

#include "base/text.h"
#include "fs/folders.h"

namespace ds::plat {

std::u16string_view without_trailing_slashes(std::u16string_view p) {
    while (p.size() > 1 && p.back() == u'/') p.remove_suffix(1);
    return p;
}

namespace {

// Absolute, with no "." or ".." part: the kernel's own spelling of a path.
bool canonical_text(std::u16string_view p) {
    if (p.empty() || p.front() != u'/') return false;
    std::size_t pos = 1;
    while (pos <= p.size()) {
        std::size_t end = p.find(u'/', pos);
        if (end == std::u16string_view::npos) end = p.size();
        const std::u16string_view part = p.substr(pos, end - pos);
        if (part == u"." || part == u"..") return false;
        pos = end + 1;
    }
    return true;
}

// True when folder is path or one of its parents, part by part.
bool within(std::u16string_view folder, std::u16string_view path) {
    folder = without_trailing_slashes(folder);
    path = without_trailing_slashes(path);
    if (folder == u"/") return true;
    if (path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == u'/';
}

// The kernel writes a blank, tab, newline and backslash in a path as \ooo.
std::string unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

template <class T>
bool number(std::string_view s, T* out) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// One line: "id parent major:minor root point options [optional fields] - type source super".
bool parse_line(std::string_view line, mount_entry* e) {
    std::vector<std::string_view> f;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        if (end > pos) f.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (f.size() < 6) return false;
    const std::size_t colon = f[2].find(':');
    std::uint64_t major = 0, minor = 0;
    if (colon == std::string_view::npos || !number(f[0], &e->id) || !number(f[1], &e->parent) ||
        !number(f[2].substr(0, colon), &major) || !number(f[2].substr(colon + 1), &minor))
        return false;
    e->device = major << 32 | minor;
    e->root = from_utf8(unescape(f[3]));
    e->point = std::u16string(without_trailing_slashes(from_utf8(unescape(f[4]))));
    // After the optional fields, "-" and the type.
    for (std::size_t i = 6; i + 1 < f.size(); ++i) {
        if (f[i] != "-") continue;
        e->type = from_utf8(unescape(f[i + 1]));
        break;
    }
    // The root may be no path at all (a namespace file "net:[4026531840]"); the
    // point always is one.
    return !e->root.empty() && canonical_text(e->point);
}

}  // namespace

bool fs_location::holds(const fs_location& other) const {
    return device == other.device && within(inside, other.inside);
}

namespace {

// Where "/" lies in its file system, read off the mounts of that file system
// which the table shows; "/" when it shows none; nullopt when they do not tell.
std::optional<std::u16string> root_place(const std::vector<mount_entry>& mounts,
                                         const hidden_root& root) {
    std::optional<std::u16string> place;
    bool any = false;
    for (const mount_entry& m : mounts) {
        if (m.device != root.device || m.root.empty() || m.root.front() != u'/') continue;
        any = true;
        // m shows folder m.root of the file system at m.point. If "/" lies at P in
        // that file system, the folder is also reached from "/" as m.root less P.
        const std::u16string_view folder = without_trailing_slashes(m.root);
        for (std::size_t cut = folder.size() + 1; cut-- > 0;) {
            if (cut < folder.size() && folder[cut] != u'/') continue;
            const std::u16string_view tail = cut < folder.size() ? folder.substr(cut) : u"/";
            if (!root.same_folder(tail, m.point)) continue;
            std::u16string p(cut == 0 ? std::u16string_view(u"/") : folder.substr(0, cut));
            if (place && *place != p) return std::nullopt;  // two answers: none is sure
            place = std::move(p);
            break;
        }
    }
    if (!any) return std::u16string(u"/");
    return place;
}

}  // namespace

std::optional<mount_table> mount_table::parse(std::string_view text, const hidden_root* root) {
    mount_table t;
    bool has_root = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        mount_entry e;
        if (!parse_line(line, &e)) return std::nullopt;
        if (e.point == u"/") has_root = true;
        t.mounts_.push_back(std::move(e));
    }
    if (!has_root) {
        if (!root || !root->same_folder) return std::nullopt;
        auto place = root_place(t.mounts_, *root);
        if (!place) return std::nullopt;
        // First, so that every mount the table shows lies on top of it.
        t.mounts_.insert(
            t.mounts_.begin(),
            mount_entry{0, 0, root->device, std::move(*place), std::u16string(1, u'/'), {}});
    }
    return t;
}

const mount_entry* mount_table::mount_of(std::u16string_view resolved) const {
    if (!canonical_text(resolved)) return nullptr;
    const mount_entry* best = nullptr;
    for (const mount_entry& m : mounts_) {
        if (!within(m.point, resolved)) continue;
        // Of mounts stacked on one point the later one is on top, unless the
        // table says the one found so far was mounted on it.
        if (!best || m.point.size() > best->point.size() ||
            (m.point == best->point && best->parent != m.id))
            best = &m;
    }
    return best;
}

std::optional<fs_location> mount_table::locate(std::u16string_view resolved) const {
    const mount_entry* m = mount_of(resolved);
    if (!m) return std::nullopt;
    resolved = without_trailing_slashes(resolved);
    const std::u16string_view rest = m->point == u"/" ? resolved : resolved.substr(m->point.size());
    fs_location loc{m->device, std::u16string(without_trailing_slashes(m->root))};
    if (!rest.empty() && rest != u"/") {
        if (loc.inside == u"/") loc.inside.clear();
        loc.inside += rest;
    }
    return loc;
}

std::vector<const mount_entry*> mount_table::mounts_within(std::u16string_view folder) const {
    std::vector<const mount_entry*> out;
    for (const mount_entry& m : mounts_)
        if (within(folder, m.point)) out.push_back(&m);
    return out;
}

fs_kind kind_of_fs_type(std::u16string_view type) {
    static constexpr std::u16string_view local[] = {
        u"ext2",    u"ext3",   u"ext4",     u"xfs",   u"btrfs", u"f2fs", u"vfat",     u"msdos",
        u"exfat",   u"ntfs3",  u"ntfs",     u"tmpfs", u"ramfs", u"jfs",  u"reiserfs", u"hfs",
        u"hfsplus", u"nilfs2", u"bcachefs", u"udf",   u"zfs",   u"minix"};
    static constexpr std::u16string_view aliasing[] = {
        u"overlay",  u"fuse", u"fuseblk",   u"nfs",    u"nfs4", u"cifs",     u"smb3",
        u"smbfs",    u"9p",   u"virtiofs",  u"ceph",   u"afs",  u"coda",     u"ncpfs",
        u"ecryptfs", u"aufs", u"glusterfs", u"lustre", u"gpfs", u"orangefs", u"davfs"};
    for (const auto t : local)
        if (type == t) return fs_kind::local;
    if (type.substr(0, 5) == u"fuse.") return fs_kind::aliasing;
    for (const auto t : aliasing)
        if (type == t) return fs_kind::aliasing;
    return fs_kind::unknown;
}

const mount_entry* mount_table::by_id(std::uint64_t id) const {
    for (const mount_entry& m : mounts_)
        if (m.id == id && id != 0) return &m;
    return nullptr;
}

}  // namespace ds::plat
