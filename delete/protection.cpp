// The protected system area and the checks made just before a marked file is
// deleted, shared by the delete-all and the delete-one command.
#include "delete/protection.h"

#include "app/globals.h"
#include "fs/platform.h"

namespace ds {

namespace {

// The OS calls take C strings: a path with a NUL inside would name another file.
bool usable_path(std::u16string_view path) {
    return !path.empty() && path.find(u'\0') == std::u16string_view::npos;
}

}  // namespace

bool is_drive_c_path(std::u16string_view path) {
    return path.size() >= 3 && (path[0] == u'c' || path[0] == u'C') && path[1] == u':' &&
           path[2] == u'\\';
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

delete_check check_before_delete(const grid& dw_2, const reference_rows& refs, long row,
                                 std::u16string_view path) {
    if (is_drive_c_path(path)) return delete_check::protected_area;
    if (!usable_path(path)) return delete_check::unsafe;
    const std::u16string p(path);
#ifdef _WIN32
    // "C:/x", "\\?\C:\x", "C:x" or a junction name drive C too: the folder as
    // Windows resolves it is judged as well.
    const auto resolved = plat::resolved_path(p.c_str());
    if (!resolved) return delete_check::unsafe;
    if (is_drive_c_path(*resolved)) return delete_check::protected_area;
#else
    // The folder as the kernel sees it, so ".." and links cannot lead into the system.
    const auto resolved = plat::resolved_path(p.c_str());
    if (!resolved) return delete_check::unsafe;
    switch (posix_area_of(*resolved)) {
        case posix_area::system:
            return delete_check::protected_area;
        case posix_area::unknown:
            return delete_check::unsafe;
        case posix_area::free:
            break;
    }
#endif
    const auto size = dw_2.getitemint(row, icol_filesizebyte);
    const auto group = dw_2.getitemint(row, icol_filegroup);
    if (!size || *size < 0 || !group || *group <= 0) return delete_check::unsafe;

    const auto self = plat::stat_file(p.c_str());
    if (!self || !self->regular || self->size != static_cast<std::uint64_t>(*size))
        return delete_check::unsafe;

    // Another copy of the content must stay on disk once this one is gone.
    for (const std::u16string& ref_path : refs.paths(*group)) {
        if (!usable_path(ref_path)) continue;
        const auto ref = plat::stat_file(ref_path.c_str());
        if (ref && ref->regular && ref->size == self->size && !plat::same_file(*ref, *self))
            return delete_check::ok;
    }
    return delete_check::unsafe;
}

delete_outcome delete_checked(const grid& dw_2, const reference_rows& refs, long row,
                              std::u16string_view path) {
    switch (check_before_delete(dw_2, refs, row, path)) {
        case delete_check::protected_area:
            return delete_outcome::protected_area;
        case delete_check::unsafe:
            return delete_outcome::failed;
        case delete_check::ok:
            break;
    }
    const std::u16string p(path);
    return plat::delete_file(p.c_str()) ? delete_outcome::deleted : delete_outcome::failed;
}

std::u16string_view note_for(delete_outcome outcome) {
    switch (outcome) {
        case delete_outcome::protected_area:
            return note_drive_c;
        case delete_outcome::failed:
            return note_delete_failed;
        case delete_outcome::deleted:
            break;
    }
    return {};
}

}  // namespace ds
