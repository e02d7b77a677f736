// Folders held open (Win32): a folder opened without FILE_SHARE_DELETE cannot be
// renamed, moved or removed while it is held, nor can a folder above it, so its
// path keeps leading to it and each step may name a file by that path. The
// files of a proof are opened shared for reading only: no writer can hold them
// meanwhile, and the copy is deleted through its own handle.
#include "fs/folders.h"

#include "fs/folder_access.h"
#include "fs/win32/handles.h"
#include "fs/win32/long_paths.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {

// Opens folders by handle, keeps them held, and then works on single names inside them by path
// text. The hold functions go through open_folder, which notes in *why what stopped it; the
// functions ending in _in take the held folder, refuse an invalid one or a name usable_name
// rejects, and build the path with path_of. That path is good only while the folder is held, so
// the held_folder must outlive each step. A deletion needs two calls in order: open_in with
// for_delete, then delete_in_if_same on the handle it gave. The writer guards at the end rest on
// how open_in shares the file.
bool usable_name(std::u16string_view name) {
    // The length 4 makes the NUL one of the characters sought; taken from the literal alone, the
    // view would end before it and "a\0b" would pass.
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(std::u16string_view(u"\\/:\0", 4)) == name.npos;
}

namespace {

// Sets *why on every path; *os is handed on only when CreateFileW itself fails, not when the later
// checks turn the folder down.
std::optional<held_folder> open_folder(const std::u16string& text, hold_error* why,
                                       std::error_code* os) {
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE h = ::CreateFileW(long_form(text).c_str(),
                             FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Read at once, since a later Win32 call may overwrite the thread's last error.
        const DWORD e = ::GetLastError();
        *why = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_DIRECTORY
                   ? hold_error::missing
                   : hold_error::other;
        return fail_with(os, os_error_of(static_cast<int>(e)), std::nullopt);
    }
    // Its name as Windows gives it, when that leads to this very folder.
    const auto path = name_of_handle(h, text);
    const auto info = info_of_handle(h);
    BY_HANDLE_FILE_INFORMATION bh;
    // The open above also succeeds on a plain file, so the directory bit decides. No path that
    // leads back to the handle means elsewhere; every other refusal here is missing. Nothing owns
    // h yet, so it is closed by hand.
    if (!path || !info || !::GetFileInformationByHandle(h, &bh) ||
        (bh.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::CloseHandle(h);
        *why = path ? hold_error::missing : hold_error::elsewhere;
        return std::nullopt;
    }
    // "D:\a\" becomes "D:\a", while "D:\" stays whole: three characters are the least that is
    // left.
    std::u16string p = *path;
    while (p.size() > 3 && p.back() == u'\\') p.pop_back();
    *why = hold_error::none;
    // The handle travels as an integer from here on; close_native turns it back.
    return held_folder_access::make(reinterpret_cast<std::intptr_t>(h), std::move(p), *info);
}

}  // namespace

// -1 is INVALID_HANDLE_VALUE as an integer: nothing is held, nothing is closed.
void held_folder::close_native(std::intptr_t native) {
    if (native != -1) ::CloseHandle(reinterpret_cast<HANDLE>(native));
}

// For a path already resolved: the folder is opened, and the name Windows gives for it must match
// the text, or the result is elsewhere. If "D:\a" has become a junction to "E:\b", the handle's
// path reads "E:\b" and the hold is refused.
std::optional<held_folder> hold_resolved_folder(std::u16string_view resolved, hold_error* why,
                                                std::error_code* os) {
    hold_error ignored;
    if (!why) why = &ignored;
    *why = hold_error::unusable;
    // A NUL would cut the path short in CreateFileW, so that another folder would be opened.
    if (resolved.empty() || resolved.find(u'\0') != resolved.npos) return std::nullopt;
    auto dir = open_folder(std::u16string(resolved), why, os);
    if (!dir) return std::nullopt;
    // A junction put in the folder's place leads elsewhere.
    std::u16string want(resolved);
    while (want.size() > 3 && want.back() == u'\\') want.pop_back();
    // Compared by code unit without regard to case, so "d:\A" matches "D:\a". A failed comparison
    // returns 0, which is not CSTR_EQUAL and so refuses too.
    if (::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(want.data()),
                               static_cast<int>(want.size()),
                               reinterpret_cast<const wchar_t*>(dir->path().data()),
                               static_cast<int>(dir->path().size()), TRUE) != CSTR_EQUAL) {
        *why = hold_error::elsewhere;
        return std::nullopt;
    }
    return dir;
}

// Holds the folder a path lies in and gives the last part in *name, which is written only on
// success. The entry itself need not exist.
std::optional<held_folder> hold_folder_of(std::u16string_view path, std::u16string* name,
                                          hold_error* why, std::error_code* os) {
    hold_error ignored;
    if (!why) why = &ignored;
    *why = hold_error::unusable;
    if (path.empty() || path.find(u'\0') != path.npos) return std::nullopt;
    // "C:name" is a name in drive C's current folder.
    const std::size_t cut = path.find_last_of(u"\\/:");
    // "D:\a\b.txt" has its cut at 4: the leaf is "b.txt" and the parent "D:\a\". A path that ends
    // in a separator has an empty leaf and is refused below.
    const std::u16string_view leaf = cut == path.npos ? path : path.substr(cut + 1);
    if (!usable_name(leaf)) return std::nullopt;
    // The separator stays with the parent, because "C:\" is the root while "C:" is drive C's
    // current folder. A bare name has "." as its parent.
    const std::u16string parent(cut == path.npos ? std::u16string_view(u".")
                                                 : path.substr(0, cut + 1));
    auto dir = open_folder(parent, why, os);
    if (!dir) return std::nullopt;
    if (name) *name = std::u16string(leaf);
    return dir;
}

// As hold_folder_of, but only for a folder the scan has listed; the folder's text is looked up
// first, so an unlisted one is never opened.
std::optional<held_folder> hold_scanned_folder_of(const scanned_folders& seen,
                                                  std::u16string_view path, std::u16string* name,
                                                  hold_error* why, std::error_code* os) {
    hold_error ignored;
    if (!why) why = &ignored;
    *why = hold_error::not_listed;
    if (!seen.find(folder_part(path))) return std::nullopt;
    // The folder is held without FILE_SHARE_DELETE: neither it nor a folder on
    // its way can be renamed or replaced while it is held.
    return hold_folder_of(path, name, why, os);
}

std::optional<held_folder> hold_linkless_folder_of(std::u16string_view path, std::u16string* name,
                                                   hold_error* why, std::error_code* os) {
    return hold_folder_of(path, name, why, os);
}

// No identity is recorded for folders on Windows, so callers get nullopt here and from
// folder_id_of and must not read it as a failure.
std::optional<folder_id> id_of(const held_folder&) { return std::nullopt; }

std::optional<folder_id> folder_id_of(std::u16string_view) { return std::nullopt; }

std::optional<file_info> stat_in(const held_folder& dir, std::u16string_view name) {
    if (!dir.valid() || !usable_name(name)) return std::nullopt;
    auto fi = stat_file(dir.path_of(name));
    // The kind comes from the held folder, where it was found through the handle, whatever
    // stat_file put there.
    if (fi) fi->kind = dir.info().kind;
    return fi;
}

// True only when Windows reports the name or its path as not found. False is no proof that the
// entry exists: a bad name, an invalid folder or a denied access gives false as well. A link whose
// target is gone still has attributes and counts as present.
bool absent_in(const held_folder& dir, std::u16string_view name) {
    if (!dir.valid() || !usable_name(name)) return false;
    if (::GetFileAttributesW(long_form(dir.path_of(name)).c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD e = ::GetLastError();
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

// Both names are checked, so neither a separator nor a colon can lead the rename out of the held
// folder or to a stream.
result rename_in(const held_folder& dir, std::u16string_view from, std::u16string_view to) {
    if (!dir.valid() || !usable_name(from) || !usable_name(to)) return refused();
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes it fail.
    return result::of(::MoveFileExW(long_form(dir.path_of(from)).c_str(),
                                    long_form(dir.path_of(to)).c_str(), 0) != 0);
}

// Returns a handle of the open_read table, 1 or more, or -1 with *why set. for_delete adds the
// DELETE right, without which delete_in_if_same cannot mark the file.
std::int32_t open_in(const held_folder& dir, std::u16string_view name, file_info* info,
                     bool for_delete, open_error* why, std::error_code* os) {
    open_error ignored;
    if (!why) why = &ignored;
    *why = open_error::other;
    if (!dir.valid() || !usable_name(name)) return fail_with(os, refused(), -1);
    // Sharing for reading only makes this fail while another handle has write access, which is
    // reported as in_use. FILE_FLAG_OPEN_REPARSE_POINT opens a link itself and not its target.
    HANDLE h = ::CreateFileW(
        long_form(dir.path_of(name)).c_str(), GENERIC_READ | (for_delete ? DELETE : 0),
        FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        *why = e == ERROR_SHARING_VIOLATION                             ? open_error::in_use
               : e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? open_error::missing
                                                                        : open_error::other;
        return fail_with(os, os_error_of(static_cast<int>(e)), -1);
    }
    const std::int32_t n = adopt_read_handle(h, info);
    // adopt_read_handle has already closed h when it fails; closing it here would close it twice.
    if (n < 1) {
        *why = open_error::not_regular;
        return fail_with(os, refused(), -1);
    }
    *why = open_error::none;
    return n;
}

// Deletes only if three views agree: the open handle now, the name now, and what the caller saw
// before. Size and times are compared through the handle, the name by identity alone.
result delete_in_if_same(const held_folder& dir, std::u16string_view name, std::int32_t opened,
                         const file_info& expect) {
    if (!dir.valid() || !usable_name(name)) return refused();
    HANDLE h = static_cast<HANDLE>(native_read_handle(opened));
    // A bad table handle gives null, hence nullopt, and ends in the refusal below.
    const auto now = h ? info_of_handle(h) : std::nullopt;
    const auto named = stat_in(dir, name);
    if (!now || !named || !now->regular || now->readonly || !same_identity(*now, expect) ||
        !same_identity(*named, expect) || now->size != expect.size ||
        now->mtime_ns != expect.mtime_ns || now->ctime_ns != expect.ctime_ns)
        return refused();
    // Removed when the handle closes; no one else can open it meanwhile.
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    // Success means the file is marked; the caller still has to close `opened` for it to go.
    return result::of(::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) !=
                      0);
}

// The read-only sharing of open_in is itself the guard, lasting as long as the handle. So any
// handle from 1 up counts as guarded without a lookup, and there is nothing to drop or expire.
guard_state guard_from_writers(std::int32_t handle) {
    return handle >= 1 ? guard_state::guarded : guard_state::unguarded;
}
bool guard_held(std::int32_t handle) { return handle >= 1; }
void drop_guard(std::int32_t) {}
writers_seen writers_without_guard(std::int32_t) { return writers_seen::none; }
void expire_guards_for_test() {}
writers_held_back::writers_held_back() = default;
writers_held_back::~writers_held_back() = default;

std::u16string fs_type_name(std::uint64_t) { return {}; }

}  // namespace ds::plat
