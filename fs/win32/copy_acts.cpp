// The acts on a proved copy besides the deletion, and new files in a held folder
// (Win32): CreateHardLinkW, the volume's free space, MoveFileExW, CreateFileW.
// Windows has no comparing extent sharing: share_extents says so.
#include "fs/copy_acts.h"

#include "fs/win32/handles.h"
#include "fs/win32/long_paths.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {
namespace {

// A FILETIME holds its count in two 32-bit halves, so they are joined before the epoch is taken
// off. A stamp of filetime_unix_epoch + 5 gives 500 ns, and one before 1970 gives a negative
// number.
std::int64_t ns_of(const FILETIME& t) {
    const auto v =
        static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime);
    return (v - filetime_unix_epoch) * 100;
}

// The inverse of ns_of. The division drops what is below 100 ns (1250 ns becomes 12 steps), but
// values made by ns_of are multiples of 100 and come back exactly.
LARGE_INTEGER stamp_of(std::int64_t ns) {
    LARGE_INTEGER v;
    v.QuadPart = ns / 100 + filetime_unix_epoch;
    return v;
}

}  // namespace

std::optional<file_meta> meta_of(std::int32_t handle) {
    HANDLE h = static_cast<HANDLE>(native_read_handle(handle));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !::GetFileInformationByHandle(h, &info)) return std::nullopt;
    file_meta m;
    // Just the four attribute bits that finish_new writes back to the new file; others, such as
    // compressed or reparse point, are left out.
    m.mode = info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    m.atime_ns = ns_of(info.ftLastAccessTime);
    m.mtime_ns = ns_of(info.ftLastWriteTime);
    m.links = info.nNumberOfLinks;
    FILE_STANDARD_INFO standard;
    // A failed query leaves allocated at its initial value and does not fail the call.
    if (::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
        m.allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
    return m;
}

// CreateHardLinkW needs a name for the source, so the open handle is turned back into a path.
// final_path_of returns a path only after opening it and finding the same file there.
link_error link_in(const held_folder& dir, std::u16string_view name, std::int32_t source,
                   std::error_code* os) {
    HANDLE h = static_cast<HANDLE>(native_read_handle(source));
    const auto from = h ? final_path_of(h) : std::nullopt;
    if (!dir.valid() || !usable_name(name) || !from)
        return fail_with(os, refused(), link_error::other);
    // The new name comes first, the existing file second. An existing new name makes the call
    // fail, so nothing is overwritten.
    if (::CreateHardLinkW(long_form(dir.path_of(name)).c_str(), long_form(*from).c_str(), nullptr))
        return link_error::none;
    // Read at once, since a later system call may overwrite the thread's last error.
    const DWORD e = ::GetLastError();
    if (os) *os = os_error_of(static_cast<int>(e));
    switch (e) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return link_error::exists;
        case ERROR_NOT_SAME_DEVICE:
            return link_error::other_fs;
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return link_error::not_supported;
        case ERROR_TOO_MANY_LINKS:
            return link_error::too_many;
        default:
            return link_error::other;
    }
}

share_outcome share_extents(std::int32_t, std::int32_t, std::uint64_t) {
    return share_outcome::not_supported;
}

std::optional<std::uint64_t> free_space(std::int32_t handle) {
    HANDLE h = static_cast<HANDLE>(native_read_handle(handle));
    auto path = h ? final_path_of(h) : std::nullopt;
    if (!path) return std::nullopt;
    // The system call wants a folder, so the file name is cut off and the backslash kept:
    // "D:\a\b.bin" becomes "D:\a\".
    const std::size_t cut = path->rfind(u'\\');
    if (cut != std::u16string::npos) path->resize(cut + 1);
    ULARGE_INTEGER free_bytes;
    // The last argument receives the free bytes of the whole volume, not the amount a quota leaves
    // to the caller.
    if (!::GetDiskFreeSpaceExW(long_form(*path).c_str(), nullptr, nullptr, &free_bytes))
        return std::nullopt;
    return free_bytes.QuadPart;
}

result move_between(const held_folder& a, std::u16string_view from, const held_folder& b,
                    std::u16string_view to) {
    if (!a.valid() || !b.valid() || !usable_name(from) || !usable_name(to)) return refused();
    // Neither MOVEFILE_REPLACE_EXISTING nor MOVEFILE_COPY_ALLOWED: never over a
    // name, never a copy to another volume.
    return result::of(::MoveFileExW(long_form(a.path_of(from)).c_str(),
                                    long_form(b.path_of(to)).c_str(), 0) != 0);
}

result replace_in_if_same(const held_folder& dir, std::u16string_view from, std::u16string_view to,
                          const file_info& expect) {
    if (!dir.valid() || !usable_name(from) || !usable_name(to)) return refused();
    const auto now = stat_in(dir, to);
    // The target must already exist as a regular file with the expected identity. A missing target
    // is refused, so this call cannot be used to create a name.
    if (!now || !now->regular || !same_identity(*now, expect)) return refused();
    return result::of(::MoveFileExW(long_form(dir.path_of(from)).c_str(),
                                    long_form(dir.path_of(to)).c_str(),
                                    MOVEFILE_REPLACE_EXISTING) != 0);
}

result remove_in(const held_folder& dir, std::u16string_view name) {
    if (!dir.valid() || !usable_name(name)) return refused();
    return result::of(::DeleteFileW(long_form(dir.path_of(name)).c_str()) != 0);
}

std::int32_t create_in(const held_folder& dir, std::u16string_view name, open_error* why,
                       std::error_code* os) {
    open_error ignored;
    if (!why) why = &ignored;
    *why = open_error::other;
    if (!dir.valid() || !usable_name(name)) return fail_with(os, refused(), -1);
    // CREATE_NEW fails on an existing name, which is reported as in_use. Share mode 0 keeps others
    // from opening the file for reading or writing until the handle is closed.
    HANDLE h = ::CreateFileW(long_form(dir.path_of(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        *why = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? open_error::in_use
                                                                   : open_error::other;
        return fail_with(os, os_error_of(static_cast<int>(e)), -1);
    }
    // The handle now belongs to adopt_read_handle, which closes it on failure, so it must not be
    // closed here. The number shares the table of the read handles and is ended with close_read.
    const std::int32_t n = adopt_read_handle(h, nullptr);
    if (n >= 1) *why = open_error::none;
    return n;
}

result write_new(std::int32_t handle, const void* bytes, std::size_t n) {
    HANDLE h = static_cast<HANDLE>(native_read_handle(handle));
    if (!h) return refused();
    const auto* p = static_cast<const char*>(bytes);
    while (n > 0) {
        // WriteFile takes a 32-bit count, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
        // takes requests of 1, 1 and 0.5 GiB. Each piece continues at the file pointer, and so
        // does the next call.
        const DWORD ask = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD done = 0;
        if (!::WriteFile(h, p, ask, &done, nullptr)) return last_os_error();
        // A success that wrote nothing would repeat this loop for ever, so it ends as a full disk.
        if (done == 0) return os_error_of(ERROR_DISK_FULL);
        p += done;
        n -= done;
    }
    return {};
}

// Call it after the last write_new: a later write would move the last-write time away from the
// value set here.
result finish_new(std::int32_t handle, const file_meta& m) {
    HANDLE h = static_cast<HANDLE>(native_read_handle(handle));
    if (!h) return refused();
    if (!::FlushFileBuffers(h)) return last_os_error();
    // Fields left at zero, here the creation and change times, tell Windows to keep what the file
    // has.
    FILE_BASIC_INFO basic{};
    basic.LastAccessTime = stamp_of(m.atime_ns);
    basic.LastWriteTime = stamp_of(m.mtime_ns);
    // Zero attributes would also mean "keep", and the archive bit of a new file would stay.
    // FILE_ATTRIBUTE_NORMAL clears the bits when the source had none of them.
    basic.FileAttributes = m.mode != 0 ? m.mode : FILE_ATTRIBUTE_NORMAL;
    return result::of(::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0);
}

}  // namespace ds::plat
