// The protected system area and the checks made just before a marked file is
// deleted, shared by the delete-all and the delete-one command.
#include "delete/protection.h"

#include <memory>
#include <mutex>
#include <optional>

#include "app/globals.h"
#include "fs/platform.h"

namespace ds {

bool usable_path(std::u16string_view path) {
    return !path.empty() && path.find(u'\0') == std::u16string_view::npos;
}

posix_area posix_area_of(std::u16string_view resolved) {
    if (resolved.empty() || resolved.front() != u'/') return posix_area::unknown;
    std::u16string_view first;
    std::size_t components = 0;
    std::size_t pos = 0;
    while (pos < resolved.size()) {
        std::size_t end = resolved.find(u'/', pos);
        if (end == std::u16string_view::npos) end = resolved.size();
        const std::u16string_view part = resolved.substr(pos, end - pos);
        if (!part.empty()) {
            if (part == u"." || part == u"..") return posix_area::unknown;
            if (components++ == 0) first = part;
        }
        pos = end + 1;
    }
    if (components <= 1) return posix_area::system;  // "/" itself or directly in it
    for (const std::u16string_view folder : protected_folders) {
        if (first == folder.substr(1)) return posix_area::system;
    }
    return posix_area::free;
}

posix_area posix_area_in(const plat::mount_table& mounts, std::u16string_view resolved,
                         std::span<const std::u16string> folders) {
    const plat::mount_entry* m = mounts.mount_of(resolved);
    if (!m) return posix_area::unknown;
    // A file mounted onto a name cannot be renamed away or deleted; nor is it
    // judged here.
    if (m->point == without_trailing_seps(resolved)) return posix_area::unknown;
    const auto place = mounts.locate(resolved);
    const auto folder = mounts.locate(path_parent(without_trailing_seps(resolved)));
    const auto root = mounts.locate(u"/");
    if (!place || !folder || !root) return posix_area::unknown;
    if (*folder == *root) return posix_area::system;  // directly in "/", by any route
    for (const std::u16string& f : folders) {
        if (const auto fl = mounts.locate(f); fl && fl->holds(*place)) return posix_area::system;
        // A file system mounted inside a protected folder is protected as a whole,
        // wherever else it is mounted too.
        for (const plat::mount_entry* sub : mounts.mounts_within(f))
            if (plat::fs_location{sub->device, sub->root}.holds(*place)) return posix_area::system;
    }
    return posix_area::free;
}

namespace {

// The protected folders as they resolve now: a folder that is a link (/lib to
// usr/lib, /opt moved to another disk) is judged where it leads, one that does
// not exist as written. All of them are entries of "/", whose times change with
// every entry made, removed or renamed there, so they are resolved again only
// when those times or the mount table changed.
std::vector<std::u16string> protected_folders_now(
    const std::shared_ptr<const plat::mount_table>& mounts) {
    static std::mutex mutex;
    static std::shared_ptr<const plat::mount_table> for_mounts;
    static std::optional<plat::file_info> for_root;
    static std::vector<std::u16string> folders;
    std::lock_guard lock(mutex);
    const auto root = plat::stat_file(u"/");
    if (root && for_root && mounts == for_mounts && root->inode == for_root->inode &&
        root->mtime_ns == for_root->mtime_ns && root->ctime_ns == for_root->ctime_ns)
        return folders;
    folders.clear();
    for (const std::u16string_view f : protected_folders) {
        const std::u16string text(f);
        folders.push_back(plat::real_path(text.c_str()).value_or(text));
    }
    for_mounts = mounts;
    for_root = root;
    return folders;
}

}  // namespace

posix_area posix_area_now(std::u16string_view resolved) {
    const posix_area by_text = posix_area_of(resolved);
    if (by_text != posix_area::free) return by_text;
    const auto mounts = plat::current_mount_table();
    if (!mounts) return posix_area::unknown;
    return posix_area_in(*mounts, resolved, protected_folders_now(mounts));
}

bool protected_by_path(std::u16string_view path) {
    if (is_drive_c_path(path)) return true;
    if constexpr (!drive_paths) return posix_area_of(path) == posix_area::system;
    const auto host = plat::wine_host_path(path);
    return host && !host->empty() && posix_area_of(*host) == posix_area::system;
}

reference_rows::reference_rows(const grid& dw_2) {
    const long n = dw_2.rowcount();
    for (long r = 1; r <= n; ++r) {
        if (dw_2.getitemint(r, icol_dupsweeper) != 0) continue;
        const auto group = dw_2.getitemint(r, icol_filegroup);
        if (!group || *group <= 0) continue;
        paths_[*group].emplace_back(dw_2.itemview(r, icol_filepath));
    }
}

std::span<const std::u16string> reference_rows::paths(std::int64_t group) const {
    const auto it = paths_.find(group);
    if (it == paths_.end()) return {};
    return it->second;
}

namespace {

delete_check refuse(delete_reason* why, delete_reason r) {
    *why = r;
    return r == delete_reason::protected_area ? delete_check::protected_area : delete_check::unsafe;
}

delete_reason reason_of(plat::hold_error e) {
    switch (e) {
        case plat::hold_error::elsewhere:
            return delete_reason::folder_elsewhere;
        case plat::hold_error::swapped:
            return delete_reason::folder_swapped;
        case plat::hold_error::not_listed:
            return delete_reason::not_listed;
        case plat::hold_error::missing:
            return delete_reason::already_gone;  // its folder is gone, or no folder now
        case plat::hold_error::unusable:
            return delete_reason::not_deletable;
        default:
            return delete_reason::cannot_judge;
    }
}

delete_reason refusal_of(posix_area a) {
    switch (a) {
        case posix_area::system:
            return delete_reason::protected_area;
        case posix_area::unknown:
            return delete_reason::cannot_judge;
        case posix_area::free:
            break;
    }
    return delete_reason::none;
}

// The opened folder is on the mount that the table places its resolved text on
// (in a chroot the table may not show the root's own mount: then the text alone).
bool on_the_mount_its_text_names(const plat::held_folder& dir) {
    if (dir.info().mount == 0) return true;  // the kernel does not tell
    const auto mounts = plat::current_mount_table();
    const plat::mount_entry* m = mounts ? mounts->mount_of(dir.path()) : nullptr;
    return m && (m->id == 0 || m->id == dir.info().mount);
}

}  // namespace

delete_reason area_refusal(const plat::held_folder& dir, std::u16string_view name) {
    const std::u16string resolved = dir.path_of(name);
    if constexpr (drive_paths) {
        // "C:/x", "\\?\C:\x", "C:x" or a junction name drive C too: the folder as
        // Windows resolves it is judged as well.
        if (is_drive_c_path(resolved)) return delete_reason::protected_area;
        // Under Wine a drive maps the Linux root (Z:): the Linux system area holds there.
        if (const auto host = plat::wine_host_path(resolved)) {
            if (host->empty()) return delete_reason::cannot_judge;
            return refusal_of(posix_area_of(*host));
        }
    } else {
        // The folder as the kernel sees it, so ".." and links cannot lead into
        // the system, its place in its file system, so bind mounts cannot either,
        // and the opened folder on the mount that place is judged by.
        if (const delete_reason no = refusal_of(posix_area_now(resolved));
            no != delete_reason::none)
            return no;
        if (!on_the_mount_its_text_names(dir)) return delete_reason::cannot_judge;
    }
    return delete_reason::none;
}

std::optional<plat::held_folder> hold_judged_folder(const plat::scanned_folders& seen,
                                                    std::u16string_view path, std::u16string* name,
                                                    delete_reason* why, std::error_code* cause) {
    const auto refused = [&](delete_reason r) {
        *why = r;
        return std::nullopt;
    };
    *why = delete_reason::none;
    if (is_drive_c_path(path)) return refused(delete_reason::protected_area);
    if (!usable_path(path)) return refused(delete_reason::not_deletable);
    plat::hold_error held;
    auto dir = plat::hold_scanned_folder_of(seen, path, name, &held, cause);
    if (!dir) return refused(reason_of(held));
    if (const delete_reason area = area_refusal(*dir, *name); area != delete_reason::none)
        return refused(area);
    return dir;
}

delete_check check_copy(const grid& dw_2, const plat::scanned_folders& seen,
                        const reference_rows& refs, long row, std::u16string_view path,
                        checked_pair* out, delete_reason* why, std::error_code* cause) {
    delete_reason ignored;
    if (!why) why = &ignored;
    checked_pair p;
    auto dir = hold_judged_folder(seen, path, &p.copy_name, why, cause);
    if (!dir) return refuse(why, *why);
    p.copy_dir = std::move(*dir);
    plat::hold_error held;
    const auto size = dw_2.getitemint(row, icol_filesizebyte);
    const auto group = dw_2.getitemint(row, icol_filegroup);
    if (!size || *size < 0 || !group || *group <= 0)
        return refuse(why, delete_reason::not_deletable);

    const auto self = plat::stat_in(p.copy_dir, p.copy_name);
    if (!self && plat::absent_in(p.copy_dir, p.copy_name))
        return refuse(why, delete_reason::already_gone);
    if (!self || (self->regular && self->size != static_cast<std::uint64_t>(*size)))
        return refuse(why, delete_reason::gone_or_resized);
    if (!self->regular || self->readonly) return refuse(why, delete_reason::not_deletable);
    // A file mounted onto the name cannot be renamed away, nor is it judged here.
    if (self->mount != p.copy_dir.info().mount) return refuse(why, delete_reason::cannot_judge);
    p.copy = *self;

    // Another copy of the content must stay on disk once this one is gone.
    delete_reason none_found = delete_reason::no_reference;
    for (const std::u16string& ref_path : refs.paths(*group)) {
        if (!usable_path(ref_path)) continue;
        auto ref_dir = plat::hold_scanned_folder_of(seen, ref_path, &p.ref_name, &held);
        if (!ref_dir) {
            // A reference whose folder was swapped is no reference, and says why.
            if (held == plat::hold_error::swapped) none_found = delete_reason::folder_swapped;
            continue;
        }
        const auto ref = plat::stat_in(*ref_dir, p.ref_name);
        if (!ref || !ref->regular || ref->size != self->size) continue;
        if (plat::same_file(*ref, *self)) {
            if (plat::may_alias(*ref, *self)) none_found = delete_reason::aliasing_fs;
            continue;
        }
        p.ref_path = ref_path;
        p.ref_dir = std::move(*ref_dir);
        p.ref = *ref;
        if (out) *out = std::move(p);
        return delete_check::ok;
    }
    return refuse(why, none_found);
}

delete_check check_before_delete(const grid& dw_2, const plat::scanned_folders& seen,
                                 const reference_rows& refs, long row, std::u16string_view path) {
    return check_copy(dw_2, seen, refs, row, path, nullptr, nullptr);
}

}  // namespace ds
