// The file writer's system calls on Windows: what a name leads to (links through
// their final path, devices and pipes by their file type), CREATE_NEW temporary
// files, MoveFileExW over the target, the allocation size for an in-place rewrite.
#include <string>
#include <vector>

#include "fs/path_rules.h"
#include "fs/win32/handles.h"
#include "fs/win32/long_paths.h"
#include "fs/win32/windows_api.h"
#include "fs/write_ops.h"

namespace ds::plat::write_ops {
namespace {

// Turns the file writer's steps into Win32 calls that report a write_status. examine runs first
// and sorts a path into a target, whose path, folder, size and mode the later steps rely on. A new
// or replaced file is written as a temporary in the target's folder and renamed over it by
// replace; pipes, devices and standard output are opened by open_through, and open_in_place opens
// the existing file itself. Time passes between examine and these steps, so replace, open_through
// and open_in_place look again and return write_error::changed when the target no longer fits.
HANDLE h_of(native_file f) { return reinterpret_cast<HANDLE>(f); }
native_file of_h(HANDLE h) { return reinterpret_cast<native_file>(h); }

// Groups the system's codes into the writer's kinds of error and keeps the raw code beside the
// kind, so the exact cause is not lost even for the default, io.
write_status from_error(DWORD e) {
    const int code = static_cast<int>(e);
    switch (e) {
        case ERROR_SUCCESS:
            return {};
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return {write_error::no_access, code};
        // examine handles ERROR_FILE_NOT_FOUND itself before it calls this, since there a missing
        // file is a normal answer and not an error.
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return {write_error::missing_folder, code};
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
            return {write_error::no_space, code};
        case ERROR_WRITE_PROTECT:
            return {write_error::read_only_fs, code};
        case ERROR_FILENAME_EXCED_RANGE:
            return {write_error::name_too_long, code};
        case ERROR_PIPE_BUSY:
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE:
        case ERROR_PIPE_NOT_CONNECTED:
            return {write_error::no_reader, code};
        case ERROR_CANT_RESOLVE_FILENAME:
            return {write_error::link_loop, code};
        case ERROR_DIRECTORY:
            return {write_error::folder, code};
        default:
            return {write_error::io, code};
    }
}

// Must run before another system call, such as CloseHandle, can overwrite the thread's last error.
write_status last_error() { return from_error(::GetLastError()); }

// "C:\a\b" gives "C:\a"; "C:\b" gives "C:\"; "C:b" gives "C:"; "b" gives ".".
std::u16string folder_of(const std::u16string& p) {
    // A bare name has no parent; "." keeps the folder usable for joining and for asking its
    // attributes.
    const std::u16string_view folder = path_parent(p);
    return folder.empty() ? std::u16string(u".") : std::u16string(folder);
}

std::u16string name_of(const std::u16string& p) { return std::u16string(path_name(p)); }

std::u16string joined(const std::u16string& folder, const std::u16string& name) {
    return join_path(folder, name);
}

// "\\.\pipe\name": opening it to look would take one of the pipe's instances.
bool is_pipe_name(const std::u16string& p) {
    // The prefix is 9 units long, so a shorter path cannot be a pipe name.
    if (p.size() < 9) return false;
    std::u16string head = p.substr(0, 9);
    // Win32 takes either slash and ignores case here, so "//./PIPE/log" has to match as well.
    for (char16_t& c : head) {
        if (c == u'/') c = u'\\';
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return head == u"\\\\.\\pipe\\";
}

}  // namespace

held_dir::~held_dir() = default;

// Leaves no_file in the source, so that only one of the two objects names the file afterwards.
held_dir& held_dir::operator=(held_dir&& o) noexcept {
    f_ = o.f_;
    o.f_ = no_file;
    return *this;
}

// Opens the path only to look at it and closes it again. A missing file is a success with
// kind::missing, provided its folder exists. On a read-only file the target is filled in although
// the status is an error.
write_status examine(std::u16string_view path, target& out) {
    // Clears what an earlier call left, so that no old descriptor or size survives.
    out = target{};
    const std::u16string p(path);
    if (p == u"-") {  // standard output
        out.what = kind::through;
        out.path = p;
        // open_through tells standard output from a named target by this 1.
        out.descriptor = 1;
        return {};
    }
    if (is_pipe_name(p)) {
        out.what = kind::through;
        out.path = p;
        out.folder = folder_of(p);
        return {};
    }
    // Asking for attributes alone works even while another program has the file open without
    // sharing. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and links are followed, so
    // the handle describes what the name leads to.
    const HANDLE h = ::CreateFileW(long_form(p).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = ::GetLastError();
        // A missing folder gives ERROR_PATH_NOT_FOUND instead and leaves here as an error.
        if (e != ERROR_FILE_NOT_FOUND) return from_error(e);
        const std::u16string folder = folder_of(p);
        const DWORD fa = ::GetFileAttributesW(long_form(folder).c_str());
        if (fa == INVALID_FILE_ATTRIBUTES) return last_error();
        if ((fa & FILE_ATTRIBUTE_DIRECTORY) == 0) return {write_error::missing_folder, 0};
        // Checked now because a component name holds at most 255 units; otherwise the failure
        // would come only when the file is put in place.
        if (name_of(p).size() > 255) return {write_error::name_too_long, 0};
        out.what = kind::missing;
        out.path = p;
        out.folder = folder;
        return {};
    }
    write_status s;
    // Device names such as NUL open like files, so the type of the handle decides and not the
    // spelling of the path.
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        out.what = kind::through;
        out.path = p;
        out.folder = folder_of(p);
    } else {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(h, &info)) {
            s = last_error();
        } else {
            // Through a link, the file it leads to is replaced in its own folder.
            const DWORD own = ::GetFileAttributesW(long_form(p).c_str());
            // `own` describes the name itself while `info` describes the file behind it, so only
            // `own` can show that the path is a link.
            out.path = own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)
                           ? final_path_of(h).value_or(std::u16string())
                           : p;
            // Without a final path the link's own name is kept; replace then refuses it as long as
            // it is still a reparse point.
            if (out.path.empty()) out.path = p;
            out.folder = folder_of(out.path);
            out.mode = info.dwFileAttributes;
            // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
            out.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
            if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                out.what = kind::folder;
            } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
                out.what = kind::other;
            } else {
                out.what = kind::regular;
                if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                    s = {write_error::read_only, 0};
            }
        }
    }
    ::CloseHandle(h);
    return s;
}

namespace {

// Gives the full path in `name` and an open handle in `file`; both stay untouched on failure.
// Being in the given folder keeps the later rename on the same volume.
write_status new_temporary(const std::u16string& folder, std::u16string_view for_name,
                           std::u16string& name, native_file& file) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::u16string p = joined(folder, u"." + temporary_tag(for_name) + u".tmp");
        // CREATE_NEW fails on a name in use, so a file already there is never opened or emptied.
        // FILE_SHARE_DELETE lets the file be renamed or deleted while a handle is open.
        const HANDLE h = ::CreateFileW(long_form(p).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            name = p;
            file = of_h(h);
            return {};
        }
        const DWORD e = ::GetLastError();
        // Only a name already taken is worth another tag; other errors would come again and are
        // returned at once.
        if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return from_error(e);
    }
    return {write_error::io, ERROR_FILE_EXISTS};
}

std::u16string name_in(const std::u16string& path) { return name_of(path); }

}  // namespace

// Hands back the bare name, not the path: reopen_temporary, remove_temporary and replace join it
// to t.folder again.
write_status create_temporary(const target& t, bool /*target_exists*/, std::u16string& name,
                              native_file& file) {
    std::u16string path;
    const write_status s = new_temporary(t.folder, name_of(t.path), path, file);
    if (s.ok()) name = name_in(path);
    return s;
}

// Unlike create_temporary this gives the full path, since there is no target whose folder could
// complete a name.
write_status create_scratch(const std::u16string& folder, std::u16string& path, native_file& file) {
    return new_temporary(folder, u"", path, file);
}

// A killed writer's temporary stays until the user removes it (the Recycle Bin
// and Explorer show it).
void remove_stale_temporaries(const target&) {}

write_status reopen_temporary(const target& t, const std::u16string& name, native_file& file) {
    return reopen(joined(t.folder, name), file);
}

std::u16string folder_for_libraries(const target& t) { return t.folder; }

// Closes the handle but leaves the file on disk, where reopen_temporary can open it again by name.
// Setting no_file keeps the old handle from being used or closed twice.
void release_for_library(native_file& file) {
    if (file != no_file) (void)::CloseHandle(h_of(file));
    file = no_file;
}

void remove_temporary(const target& t, const std::u16string& name) {
    remove(joined(t.folder, name));
}

write_status open_through(const target& t, native_file& file) {
    if (t.descriptor == 1) {
        // A duplicate is handed out so that closing it leaves the process's own standard output
        // open.
        HANDLE dup = nullptr;
        if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE),
                               ::GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return last_error();
        file = of_h(dup);
        return {};
    }
    const HANDLE h =
        ::CreateFileW(long_form(t.path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    const DWORD type = ::GetFileType(h);
    // The name may lead to an ordinary file by now; writing through would overwrite it from the
    // start, so it is refused.
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
        ::CloseHandle(h);
        return {write_error::changed, 0};
    }
    file = of_h(h);
    return {};
}

// Existing content is kept, and other programs may read but not write while the handle is open.
// The handle has no read right, so read_at cannot use it.
write_status open_in_place(const target& t, native_file& file) {
    const HANDLE h = ::CreateFileW(long_form(t.path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    LARGE_INTEGER size;
    // A size other than the one examine saw means that the file was changed in between.
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size) ||
        static_cast<std::uint64_t>(size.QuadPart) != t.size) {
        ::CloseHandle(h);
        return {write_error::changed, 0};
    }
    file = of_h(h);
    return {};
}

// Opens with the content kept and the file pointer at the start, so a write_all that follows
// overwrites from the first byte.
write_status reopen(const std::u16string& path, native_file& file) {
    const HANDLE h = ::CreateFileW(long_form(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return last_error();
    file = of_h(h);
    return {};
}

std::u16string temporary_folder() {
    wchar_t buf[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    // 0 is a failure, and a count above the buffer's size is the length needed, not a path.
    if (n == 0 || n > MAX_PATH + 1) return {};
    // Trailing separators go, but three units are kept so that a root such as "C:\" stays a root;
    // "C:\Temp\" becomes "C:\Temp".
    std::u16string out(reinterpret_cast<const char16_t*>(buf), n);
    while (out.size() > 3 && is_path_sep(out.back())) out.pop_back();
    return out;
}

// Gives only a handle and no name: nobody else can open the file, and the system deletes it when
// the handle closes, even if the process is killed.
write_status open_spill(native_file& file) {
    const std::u16string folder = temporary_folder();
    if (folder.empty()) return {write_error::missing_folder, 0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::u16string p = joined(folder, u".dupsweeper-" + temporary_tag(u"") + u".tmp");
        const HANDLE h = ::CreateFileW(
            long_form(p).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file = of_h(h);
            return {};
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) return last_error();
    }
    return {write_error::io, ERROR_FILE_EXISTS};
}

// Writes at the file pointer and moves it on. On an error part of the data may already be in the
// file.
write_status write_all(native_file file, const char* data, std::size_t n) {
    while (n > 0) {
        // WriteFile counts in a DWORD, so larger data goes out in pieces of at most 1 GiB.
        const DWORD ask = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        DWORD done = 0;
        if (!::WriteFile(h_of(file), data, ask, &done, nullptr)) return last_error();
        // Without progress the loop would never end.
        if (done == 0) return {write_error::io, 0};
        data += done;
        n -= done;
    }
    return {};
}

write_status write_at(native_file file, std::uint64_t offset, const char* data, std::size_t n) {
    while (n > 0) {
        const DWORD ask = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
        // On these synchronous handles the OVERLAPPED only carries the offset, split in two
        // halves: 4294967312 becomes Offset 16 and OffsetHigh 1. The call also moves the file
        // pointer, so a later write_all goes on from there.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!::WriteFile(h_of(file), data, ask, &done, &at)) return last_error();
        if (done == 0) return {write_error::io, 0};
        data += done;
        n -= done;
        offset += done;
    }
    return {};
}

// Returns fewer than `n` bytes only at the end of the file, 0 when `offset` is at or past it. An
// error gives -1 even if earlier pieces were read.
std::int64_t read_at(native_file file, std::uint64_t offset, char* data, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const std::size_t left = n - got;
        const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        OVERLAPPED at{};
        const std::uint64_t o = offset + got;
        at.Offset = static_cast<DWORD>(o);
        at.OffsetHigh = static_cast<DWORD>(o >> 32);
        DWORD done = 0;
        if (!::ReadFile(h_of(file), data + got, ask, &done, &at)) {
            // With an OVERLAPPED the end of the file is reported as an error, not as a read of 0
            // bytes, so both are taken as the end.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (done == 0) break;
        got += done;
    }
    return static_cast<std::int64_t>(got);
}

// Cuts or extends the file without moving the file pointer.
write_status set_size(native_file file, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(h_of(file), FileEndOfFileInfo, &end, sizeof end))
        return last_error();
    return {};
}

std::uint64_t block_size(native_file) { return 4096; }

// NTFS takes no range out of a file: the in-place rewrite is refused there.
write_status collapse_front(native_file, std::uint64_t) {
    return {write_error::io, ERROR_NOT_SUPPORTED};
}

// Needs a handle with write access. On a pipe it waits until the reader has taken all the data.
write_status flush(native_file file) {
    if (!::FlushFileBuffers(h_of(file))) return last_error();
    return {};
}

// The attributes are given after the rename, by name (see replace).
write_status take_attributes(native_file, const target&) { return {}; }

bool close(native_file file) { return ::CloseHandle(h_of(file)) != 0; }

// Puts the finished temporary in the target's place. On failure the temporary stays, and the
// caller has to remove it.
write_status replace(const target& t, const std::u16string& name) {
    const std::u16string temporary = joined(t.folder, name);
    // Asked by name again because the path may have become a folder, device or link since examine.
    // A name that is missing is fine.
    const DWORD now = ::GetFileAttributesW(long_form(t.path).c_str());
    if (now != INVALID_FILE_ATTRIBUTES &&
        (now & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)))
        return {write_error::changed, 0};
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a slow
    // copy. MOVEFILE_WRITE_THROUGH returns only once the move is on the disk.
    if (!::MoveFileExW(long_form(temporary).c_str(), long_form(t.path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return last_error();
    // The renamed file has the temporary's attributes, so those of the old file are set again; a
    // target that was missing has none to carry over.
    if (t.what == kind::regular) {
        constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        // The mask drops what should not or cannot be set this way: a mode of 0x822 (compressed,
        // archive, hidden) gives 0x22. A failure is ignored, as the data is already in place.
        if (t.mode & kept) (void)::SetFileAttributesW(long_form(t.path).c_str(), t.mode & kept);
    }
    return {};
}

// A failure goes unreported, so a file that another program holds open without sharing deletion
// stays behind.
void remove(const std::u16string& path) { (void)::DeleteFileW(long_form(path).c_str()); }

}  // namespace ds::plat::write_ops
