// File handles on Windows: CreateFileW / SetFileTime / CloseHandle through a
// handle table, reading for the comparison, deleting, identity, resolved paths.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fs/platform.h"
#include "fs/read_fault.h"
#include "fs/slot_table.h"
#include "fs/win32/handles.h"
#include "fs/win32/long_paths.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {
namespace {

// Closes a kernel handle on every path out of a function.
class owned_handle {
  public:
    explicit owned_handle(HANDLE h) : h_(h) {}
    ~owned_handle() {
        if (valid()) ::CloseHandle(h_);
    }
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    // Both values count as no handle: CreateFileW fails with INVALID_HANDLE_VALUE, while other
    // Win32 calls use null.
    [[nodiscard]] bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    [[nodiscard]] HANDLE get() const { return h_; }
    // Gives up ownership: the destructor then finds an invalid handle and closes nothing. Call it
    // only once something else holds the handle.
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }

  private:
    HANDLE h_;
};

// One open file in the table. The handle value doubles as the free mark, and the read-fault state
// is kept per open file, so two handles on one file count separately.
struct file_slot {
    HANDLE h = INVALID_HANDLE_VALUE;
    handle_fault fault;
    [[nodiscard]] bool used() const { return h != INVALID_HANDLE_VALUE; }
};

slot_table<file_slot> g_files;
read_fault_injector g_fault;  // for tests

// The slot leaves the table first and the handle is closed from the copy. The number is therefore
// given up even when CloseHandle reports an error.
result close_slot(std::uint64_t handle) {
    file_slot was;
    if (!g_files.free(handle, was)) return refused();
    return result::of(::CloseHandle(was.h) != 0);
}

// Two handles are on the same file when both the volume serial number and the 64-bit index agree;
// the index alone repeats across volumes. High half 1 and low half 2 give 0x100000002. On failure
// the outputs are not written, so callers set them to zero beforehand.
bool identity_of(HANDLE h, DWORD* volume, std::uint64_t* index, BY_HANDLE_FILE_INFORMATION* out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) return false;
    *volume = info.dwVolumeSerialNumber;
    *index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    if (out) *out = info;
    return true;
}

}  // namespace

std::uint32_t CreateFileW(const char16_t* lpfilename, std::uint32_t dwdesiredaccess,
                          std::uint32_t dwsharemode, std::uint32_t /*lpsecurityattributes*/,
                          std::uint32_t dwcreationdisposition, std::uint32_t dwflagsandattributes,
                          std::uint32_t /*htemplatefile*/) {
    // Every failure comes back as invalid_handle_value, including a full table, as callers of the
    // Win32 call expect.
    if (!lpfilename) return invalid_handle_value;
    // A 32-bit number cannot carry a pointer here: no security attributes, no template.
    owned_handle h(::CreateFileW(long_form(lpfilename).c_str(), dwdesiredaccess, dwsharemode,
                                 nullptr, dwcreationdisposition, dwflagsandattributes, nullptr));
    if (!h.valid()) return invalid_handle_value;
    file_slot slot;
    slot.h = h.get();
    // The table takes the handle only if add gives a number other than 0. Until release below, h
    // still owns it and closes it on the early return.
    const std::uint32_t n = g_files.add(slot);
    if (n == 0) return invalid_handle_value;
    h.release();
    return n;
}

bool SetFileTime(std::uint32_t hfile, const filetime* lpcreationtime,
                 const filetime* lplastaccesstime, const filetime* lplastwritetime) {
    // The stamps are copied into system records instead of casting the pointers. A null stamp
    // stays null in the call, which makes Windows leave that time unchanged.
    FILETIME c, a, wr;
    if (lpcreationtime) std::memcpy(&c, lpcreationtime, sizeof c);
    if (lplastaccesstime) std::memcpy(&a, lplastaccesstime, sizeof a);
    if (lplastwritetime) std::memcpy(&wr, lplastwritetime, sizeof wr);
    const file_slot* s = g_files.find(hfile);
    if (!s) return false;
    return ::SetFileTime(s->h, lpcreationtime ? &c : nullptr, lplastaccesstime ? &a : nullptr,
                         lplastwritetime ? &wr : nullptr) != 0;
}

bool CloseHandle(std::uint32_t hobject) { return static_cast<bool>(close_slot(hobject)); }

namespace {
std::optional<file_info> info_of(HANDLE h, bool kind = true);
fs_kind kind_of(HANDLE h);

std::int32_t open_read_with(const char16_t* path, file_info* info, std::error_code* os, bool kind) {
    if (!path || !*path) return fail_with(os, refused(), -1);
    // Without backup semantics a folder cannot be opened, as wanted.
    owned_handle h(::CreateFileW(long_form(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                 nullptr));
    if (!h.valid()) return fail_with(os, last_os_error(), -1);
    // A device name such as "NUL" can be opened as well, but it is no disk file and has no
    // contents to compare.
    if (::GetFileType(h.get()) != FILE_TYPE_DISK) return fail_with(os, refused(), -1);
    file_id id;
    DWORD volume = 0;
    // The identity serves only to match an injected test fault. If it cannot be read, known stays
    // false and the open goes on.
    id.known = identity_of(h.get(), &volume, &id.inode, nullptr);
    id.device = volume;
    // Details are read from the open handle, not from the path again, so they describe the file
    // that will be read. If they were asked for and cannot be had, the open fails and h closes the
    // file.
    if (info) {
        const auto fi = info_of(h.get(), kind);
        if (!fi) return fail_with(os, last_os_error(), -1);
        *info = *fi;
    }
    file_slot slot;
    slot.h = h.get();
    // The fault is fixed at open time: a fault injected later does not reach a handle that is
    // already open.
    slot.fault = g_fault.for_file(path, id);
    const std::uint32_t n = g_files.add(slot);
    if (n == 0) return fail_with(os, os_error_of(ERROR_TOO_MANY_OPEN_FILES), -1);
    h.release();
    return static_cast<std::int32_t>(n);
}

// A path that is not NUL-terminated, opened from a copy that is: on the stack
// for most paths (no allocation per file), else on the heap.
std::int32_t open_view(std::u16string_view path, file_info* info, std::error_code* os, bool kind) {
    // A C string ends at its first NUL, so "a\0b" would open the file "a" instead.
    if (path.find(u'\0') != std::u16string_view::npos) return fail_with(os, refused(), -1);
    char16_t room[520];
    // Strictly less, to leave a place for the terminator: up to 519 characters fit on the stack.
    if (path.size() < std::size(room)) {
        std::copy(path.begin(), path.end(), room);
        room[path.size()] = 0;
        return open_read_with(room, info, os, kind);
    }
    return open_read_with(std::u16string(path).c_str(), info, os, kind);
}

}  // namespace

std::int32_t open_read(const char16_t* path, file_info* info, std::error_code* os) {
    return open_read_with(path, info, os, true);
}

std::int32_t open_read(std::u16string_view path, file_info* info, std::error_code* os) {
    return open_view(path, info, os, true);
}

// Leaves the kind in info unset, which saves kind_of's volume queries for each file. A caller that
// needs it later asks kind_of_handle.
std::int32_t open_read_numbers(std::u16string_view path, file_info* info, std::error_code* os) {
    return open_view(path, info, os, false);
}

fs_kind kind_of_handle(std::int32_t handle) {
    const file_slot* s = handle < 1 ? nullptr : g_files.find(static_cast<std::uint64_t>(handle));
    return s ? kind_of(s->h) : fs_kind::unknown;
}

std::int64_t read_at(std::int32_t handle, void* buffer, std::size_t n, std::uint64_t offset,
                     std::uint64_t end, std::error_code* os) {
    file_slot* s = handle < 1 ? nullptr : g_files.find(static_cast<std::uint64_t>(handle));
    // Offsets are signed 64-bit numbers to Windows, so one above INT64_MAX would turn negative. A
    // null buffer is accepted only for a read of 0 bytes.
    if (!s || (!buffer && n > 0) || offset > static_cast<std::uint64_t>(INT64_MAX))
        return fail_with(os, refused(), std::int64_t{-1});
    HANDLE h = s->h;
    return read_at_through(
        s->fault, buffer, n, offset, end,
        [h](unsigned char* at, std::size_t k, std::uint64_t from) -> std::int64_t {
            // ReadFile counts in 32 bits. A longer request is cut to 1 GiB, and the lambda returns
            // what was really read.
            const DWORD ask = k > (1u << 30) ? (1u << 30) : static_cast<DWORD>(k);
            // On a handle opened without FILE_FLAG_OVERLAPPED this only carries the position, and
            // the call still waits. Offset 0x100000010 is split into low half 0x10 and high half
            // 1. The file pointer moves too, so a read_file that follows needs seek_read first.
            OVERLAPPED where = {};
            where.Offset = static_cast<DWORD>(from);
            where.OffsetHigh = static_cast<DWORD>(from >> 32);
            DWORD r = 0;
            if (::ReadFile(h, at, ask, &r, &where)) return r;
            // Reading at or past the end is no failure: nothing more to read.
            return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        },
        os_error_of(ERROR_READ_FAULT), os);
}

std::int64_t read_file(std::int32_t handle, void* buffer, std::size_t n, std::error_code* os) {
    file_slot* s = handle < 1 ? nullptr : g_files.find(static_cast<std::uint64_t>(handle));
    if (!s || (!buffer && n > 0)) return fail_with(os, refused(), std::int64_t{-1});
    HANDLE h = s->h;
    // The sequential form: without an OVERLAPPED the read starts at the file pointer and advances
    // it. At the end of the file ReadFile succeeds with 0 bytes, so no end-of-file error needs
    // handling as in read_at.
    return read_through(
        s->fault, buffer, n,
        [h](unsigned char* at, std::size_t k) -> std::int64_t {
            const DWORD ask = k > (1u << 30) ? (1u << 30) : static_cast<DWORD>(k);
            DWORD r = 0;
            if (!::ReadFile(h, at, ask, &r, nullptr)) return -1;
            return r;
        },
        os_error_of(ERROR_READ_FAULT), os);
}

result seek_read(std::int32_t handle, std::uint64_t offset) {
    if (handle < 1 || offset > static_cast<std::uint64_t>(INT64_MAX)) return refused();
    file_slot* s = g_files.find(static_cast<std::uint64_t>(handle));
    if (!s) return refused();
    // A read fault is lasting: after one, moving the pointer does not bring the handle back to
    // use.
    if (s->fault.failed) return os_error_of(ERROR_READ_FAULT);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(s->h, to, nullptr, FILE_BEGIN)) return last_os_error();
    // Keeps the fault counter in step with the pointer. After a seek to 4096 it stands at 4096, so
    // a fault's byte limit is measured from the start of the file. It is set only once the seek
    // has succeeded.
    s->fault.delivered = offset;
    return {};
}

result close_read(std::int32_t handle) {
    if (handle < 1) return refused();
    return close_slot(static_cast<std::uint64_t>(handle));
}

result delete_file(const char16_t* path) {
    if (!path || !*path) return refused();
    // The attributes are those of the name itself, so a link shows its reparse-point bit and is
    // refused, not followed. This call knows the file only by name; delete_if_same also compares
    // it with an earlier record.
    const DWORD a = ::GetFileAttributesW(long_form(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return last_os_error();
    if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT |
             FILE_ATTRIBUTE_DEVICE))
        return refused();
    return result::of(::DeleteFileW(long_form(path).c_str()) != 0);
}

namespace {

// A local volume of a known file system shows only its own files; a network
// share may show another's.
fs_kind kind_of(HANDLE h) {
    // The protocol query works only on remote files. Its success is the answer, and the contents
    // of the record are not used.
    FILE_REMOTE_PROTOCOL_INFO remote;
    if (::GetFileInformationByHandleEx(h, FileRemoteProtocolInfo, &remote, sizeof remote))
        return fs_kind::aliasing;
    wchar_t name[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, nullptr, name,
                                         MAX_PATH + 1))
        return fs_kind::unknown;
    const std::wstring fs(name);
    // The names are compared exactly, and a file system outside this list gives unknown rather
    // than local.
    for (const wchar_t* local : {L"NTFS", L"FAT", L"FAT32", L"exFAT", L"ReFS"})
        if (fs == local) return fs_kind::local;
    return fs_kind::unknown;
}

// 100 ns steps since 1601 to nanoseconds since 1970.
std::int64_t ns_of(std::int64_t stamp) { return (stamp - filetime_unix_epoch) * 100; }

// Fails only when the basic record cannot be read. The change time comes from a second query, and
// if that one fails ctime_ns keeps its initial value.
std::optional<file_info> info_of(HANDLE h, bool kind) {
    BY_HANDLE_FILE_INFORMATION info;
    DWORD volume = 0;
    std::uint64_t index = 0;
    if (!identity_of(h, &volume, &index, &info)) return std::nullopt;
    file_info fi;
    fi.device = volume;
    fi.inode = index;
    fi.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    fi.mtime_ns =
        ns_of(static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                        info.ftLastWriteTime.dwLowDateTime));
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        fi.ctime_ns = ns_of(basic.ChangeTime.QuadPart);
    // Folders, devices and anything with a reparse point are not regular. For a link this depends
    // on the opener: stat_file opens the link itself, open_read its target.
    fi.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                           FILE_ATTRIBUTE_DEVICE)) == 0;
    fi.readonly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (kind) fi.kind = kind_of(h);
    return fi;
}

// The final path of an open file or folder, as Windows names it: links,
// junctions, subst drives, short names and letter case resolved, the volume by
// its drive letter, no long-path prefix. Not yet known to name that file: Wine
// gives "D:\x" for a file "x." (see names_handle).
std::optional<std::u16string> final_path(HANDLE h) {
    std::vector<wchar_t> buf(MAX_PATH + 1);
    for (;;) {
        // The result has two meanings: below the buffer size it is the length without the
        // terminator, otherwise it is the size needed.
        const DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // Wine says ERROR_MORE_DATA where Windows gives the size it needs.
        if (n == 0 && ::GetLastError() == ERROR_MORE_DATA && buf.size() < 65536) {
            // Without a size to go by, the buffer grows fourfold: 261, 1044, 4176, 16704, 66816.
            // The last is past the limit in the condition, so the retries end.
            buf.resize(buf.size() * 4);
            continue;
        }
        if (n == 0) return std::nullopt;
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        // One more than asked for, so the buffer grows even if n equals its present size and the
        // loop cannot repeat with the same one.
        buf.resize(n + 1);
    }
    return without_long_prefix(
        std::u16string_view(reinterpret_cast<const char16_t*>(buf.data()), buf.size()));
}

// "D:" of "D:\x", "\\server\share" of "\\server\share\x", in capitals.
std::u16string root_of(std::u16string_view p) {
    // Two characters are enough for a drive. In "\\server\share\x" the search finds the
    // backslashes at 8 and 14, and the first 14 characters are the root. Without a share name the
    // whole text is the root.
    std::size_t end = 2;
    if (p.rfind(u"\\\\", 0) == 0) {
        const std::size_t server = p.find(u'\\', 2);
        end = server == p.npos ? p.size() : p.find(u'\\', server + 1);
        if (end == p.npos) end = p.size();
    }
    std::u16string r(p.substr(0, end));
    // Only a to z are raised, which covers drive letters; other letters in a share name are
    // compared as they are.
    for (auto& c : r)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return r;
}

}  // namespace

// Opens the text afresh and compares identities. The reparse-point flag stops at a link, so a link
// that leads to the file does not count as its name. Backup semantics lets folders through. The
// handle passed in stays the caller's.
bool names_handle(std::u16string_view text, void* handle) {
    owned_handle other(::CreateFileW(
        long_form(text).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD va = 0, vb = 0;
    std::uint64_t ia = 0, ib = 0;
    return other.valid() && identity_of(static_cast<HANDLE>(handle), &va, &ia, nullptr) &&
           identity_of(other.get(), &vb, &ib, nullptr) && va == vb && ia == ib;
}

std::optional<std::u16string> name_of_handle(void* handle, std::u16string_view given) {
    const auto final = final_path(static_cast<HANDLE>(handle));
    // Windows' own name is used only after it has been opened and leads back to the same file;
    // otherwise the given text gets its chance below.
    if (final && names_handle(*final, handle)) return final;
    // The text it was opened by, made absolute, on the drive Windows names (Wine
    // gives no final path past 260 characters, and "D:\x" for "D:\x.").
    if (given.empty()) return std::nullopt;
    // Trailing backslashes are removed, but not from a root: "D:\dir\" becomes "D:\dir", while
    // "D:\" has three characters and stays.
    std::u16string text = absolute_path(given);
    while (text.size() > 3 && text.back() == u'\\') text.pop_back();
    if (!names_handle(text, handle)) return std::nullopt;
    // Windows' name failed the test, yet its drive is still believed. A text on a subst drive,
    // "S:\x" against "D:\x", names the right file but has another root, so it is refused.
    if (final) return root_of(text) == root_of(*final) ? std::optional(text) : std::nullopt;
    // No name from Windows: the drive's root and the file are on one volume.
    owned_handle root(::CreateFileW(long_form(root_of(text) + u"\\").c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD va = 0, vb = 0;
    std::uint64_t ia = 0, ib = 0;
    // A text that passes through a junction or mount point to another volume fails here, as the
    // file's serial number differs from that of the root.
    if (!root.valid() || !identity_of(root.get(), &va, &ia, nullptr) ||
        !identity_of(static_cast<HANDLE>(handle), &vb, &ib, nullptr) || va != vb)
        return std::nullopt;
    return text;
}

std::optional<file_info> stat_file(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    // A link is described itself, not its target. Asking for attributes only also works on a file
    // that another program has opened without sharing.
    owned_handle h(::CreateFileW(
        long_form(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return std::nullopt;
    return info_of(h.get());
}

std::optional<file_info> stat_file(std::u16string_view path) {
    if (path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return stat_file(std::u16string(path).c_str());
}

// Asks the open handle, so the answer is about the file that was opened even if its name has since
// been given to another.
std::optional<file_info> stat_handle(std::int32_t handle) {
    if (handle < 1) return std::nullopt;
    const file_slot* s = g_files.find(static_cast<std::uint64_t>(handle));
    if (!s) return std::nullopt;
    return info_of(s->h);
}

result delete_if_same(const char16_t* path, const file_info& expect) {
    if (!path || !*path) return refused();
    // Checked and deleted through one handle: the name cannot change files between.
    owned_handle h(::CreateFileW(long_form(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.valid()) return last_os_error();
    const auto now = info_of(h.get());
    // Identity alone is not enough: a file changed in place keeps its index, but its size or one
    // of its times differs. Read-only files are refused too.
    if (!now || !now->regular || now->readonly || now->device != expect.device ||
        now->inode != expect.inode || now->size != expect.size ||
        now->mtime_ns != expect.mtime_ns || now->ctime_ns != expect.ctime_ns)
        return refused();
    // This only marks the file for deletion; it goes when its handles are closed, and h closes at
    // the end of this function.
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    return result::of(
        ::SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone) != 0);
}

result rename_noreplace(const char16_t* from, const char16_t* to) {
    if (!from || !*from || !to || !*to) return refused();
    // Without MOVEFILE_REPLACE_EXISTING an existing target makes it fail; without
    // MOVEFILE_COPY_ALLOWED it stays one rename on one volume.
    return result::of(::MoveFileExW(long_form(from).c_str(), long_form(to).c_str(), 0) != 0);
}

std::optional<std::u16string> real_path(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    // No reparse-point flag here: links are followed and the target's path is returned. The
    // original text goes along as the fallback for name_of_handle.
    owned_handle h(::CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid()) return std::nullopt;
    return name_of_handle(h.get(), path);
}

// The folder is opened and asked for its final path: unlike GetFullPathNameW,
// which only works on the text, this also resolves junctions, links, subst
// drives, short names and letter case, and names the volume by its drive letter,
// so every spelling of a folder on drive C comes back as "C:\...".
std::optional<std::u16string> resolved_path(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    const std::u16string p(path);
    // "C:name" is a name in drive C's current folder.
    const std::size_t cut = p.find_last_of(u"\\/:");
    // The separator stays with the parent: "C:\a\b.txt" splits into "C:\a\" and "b.txt", and
    // "C:name" into "C:" and "name". A bare name gets "." as its parent.
    std::u16string parent = cut == std::u16string::npos ? u"." : p.substr(0, cut + 1);
    const std::u16string name = cut == std::u16string::npos ? p : p.substr(cut + 1);
    // Only the parent has to exist. The last part is added back as given, so it may be a new name,
    // and a link there is not resolved.
    auto out = real_path(parent.c_str());
    if (!out) return std::nullopt;
    // A drive root already ends in a backslash; "C:\dir" does not.
    if (out->empty() || out->back() != u'\\') out->push_back(u'\\');
    return *out + name;
}

// Set the fault before opening the file, since each slot takes its fault when it is made. The
// identity is passed along with the path because the same file can be opened by another spelling.
// If the path is empty or cannot be opened, known is not set.
void inject_read_fault(const std::u16string& path, std::uint64_t after_bytes) {
    file_id id;
    if (!path.empty()) {
        owned_handle h(::CreateFileW(long_form(path.c_str()).c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        DWORD volume = 0;
        if (h.valid()) id.known = identity_of(h.get(), &volume, &id.inode, nullptr);
        id.device = volume;
    }
    g_fault.set(path, id, after_bytes);
}

// Takes ownership whatever the outcome: on each -1 the handle is closed by h, so the caller must
// not use or close it afterwards. On success close_read ends it.
std::int32_t adopt_read_handle(void* handle, file_info* info) {
    owned_handle h(static_cast<HANDLE>(handle));
    if (!h.valid() || ::GetFileType(h.get()) != FILE_TYPE_DISK) return -1;
    const auto fi = info_of(h.get());
    if (!fi || !fi->regular) return -1;
    if (info) *info = *fi;
    file_slot slot;
    slot.h = h.get();
    // There is no path here, so a test fault can be matched only by identity.
    slot.fault = g_fault.for_file({}, file_id{true, fi->device, fi->inode});
    const std::uint32_t n = g_files.add(slot);
    if (n == 0) return -1;
    h.release();
    return static_cast<std::int32_t>(n);
}

// The handle is lent: the table still owns it, and it is dead after close_read. Closing it
// directly would leave the slot with a handle value that Windows may give out again.
void* native_read_handle(std::int32_t handle) {
    if (handle < 1) return nullptr;
    const file_slot* s = g_files.find(static_cast<std::uint64_t>(handle));
    return s ? s->h : nullptr;
}

// With no text to fall back on, this gives a path only when Windows' own name proves to lead back
// to the file.
std::optional<std::u16string> final_path_of(void* handle) { return name_of_handle(handle, {}); }

std::optional<file_info> info_of_handle(void* handle) {
    return info_of(static_cast<HANDLE>(handle));
}

}  // namespace ds::plat
