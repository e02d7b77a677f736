// The Recycle Bin (Win32): SHFileOperationW with FOF_ALLOWUNDO on the proved copy,
// silently; the shell opens the file itself, so the proof's handle is closed first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include "fs/trash.h"

namespace ds::plat {

std::optional<trash_ticket> trash_prepare(const held_folder& dir, std::u16string_view,
                                          trash_error* why, std::error_code* os) {
    if (why) *why = dir.valid() ? trash_error::none : trash_error::no_trash;
    if (!dir.valid()) return fail_with(os, refused(), std::nullopt);
    return trash_ticket{};
}

result trash_commit(trash_ticket&, const held_folder& dir, std::u16string_view name,
                    std::int32_t handle, const file_info& expect) {
    const auto now = stat_in(dir, name);
    if (!now || !now->regular || !same_identity(*now, expect) || now->size != expect.size ||
        now->mtime_ns != expect.mtime_ns)
        return refused();
    (void)close_read(handle);
    std::u16string from = dir.path_of(name);
    from.push_back(u'\0');  // the list of names ends with two NULs
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = reinterpret_cast<const wchar_t*>(from.c_str());
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    // The shell's own codes are not the system's: its failure names no cause.
    if (::SHFileOperationW(&op) != 0 || op.fAnyOperationsAborted) return refused();
    return stat_in(dir, name) ? refused() : result();
}

void trash_abandon(trash_ticket&) {}

// The Recycle Bin is the shell's: the undo writes the kept file's bytes instead.
std::optional<trashed_file> own_trashed_file(std::u16string_view, std::u16string_view) {
    return std::nullopt;
}

}  // namespace ds::plat
