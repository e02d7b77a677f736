// The platform layer: the ten kernel32-shaped functions and the few other file
// operations the commands need. One implementation per platform (posix/, win32/);
// nothing else in the core calls the OS file API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fs/os_error.h"
#include "fs/records.h"

namespace ds::plat {

// ---- The ten bindings, with Windows meaning ----
// Search handles are small positive integers; -1 is the invalid handle. A search
// delivers "." and ".." first; a closed or unknown handle makes FindNextFileW and
// FindClose return false. Each function returns false (or the invalid handle)
// on failure and then leaves its output records as they were.
std::int32_t FindFirstFileW(const char16_t* filename, win32_find_data* findfiledata);
bool FindNextFileW(std::uint32_t handle, win32_find_data* findfiledata);
bool FindClose(std::uint32_t handle);
bool FileTimeToLocalFileTime(const filetime* lpfiletime, filetime* lplocalfiletime);
bool FileTimeToSystemTime(const filetime* lpfiletime, systemtime* lpsystemtime);
bool SystemTimeToFileTime(const systemtime* lpsystemtime, filetime* lpfiletime);
bool LocalFileTimeToFileTime(const filetime* lplocalfiletime, filetime* lpfiletime);
bool SetFileTime(std::uint32_t hfile, const filetime* lpcreationtime,
                 const filetime* lplastaccesstime, const filetime* lplastwritetime);
// Returns invalid_handle_value on failure.
std::uint32_t CreateFileW(const char16_t* lpfilename, std::uint32_t dwdesiredaccess,
                          std::uint32_t dwsharemode, std::uint32_t lpsecurityattributes,
                          std::uint32_t dwcreationdisposition, std::uint32_t dwflagsandattributes,
                          std::uint32_t htemplatefile);
bool CloseHandle(std::uint32_t hobject);

// ---- Reading files for the content comparison ----
struct file_info;
// Opens a file read-only and shared, hinting sequential access. Returns a handle
// of 1 or more, or -1 when it cannot be opened (missing, a folder, no access).
// With info, also gives what stat_handle would give on the new handle (or fails).
// *os, when given, gets the system's error of a failure.
std::int32_t open_read(const char16_t* path, file_info* info = nullptr,
                       std::error_code* os = nullptr);
// The same for a path that is not NUL-terminated (a NUL inside fails): one
// conversion to the system's form, no copy of the text first.
std::int32_t open_read(std::u16string_view path, file_info* info = nullptr,
                       std::error_code* os = nullptr);
// Reads up to n bytes, filling the buffer completely unless the file ends.
// Returns the bytes read (0 at the end), or -1 on a read error (*os: the
// system's error; an injected fault reads as an input/output error).
std::int64_t read_file(std::int32_t handle, void* buffer, std::size_t n,
                       std::error_code* os = nullptr);
// Moves the read position of a handle of open_read to offset bytes from the
// file's start, so a file reopened later goes on where it stopped. False on failure.
result seek_read(std::int32_t handle, std::uint64_t offset);
result close_read(std::int32_t handle);

// ---- Deleting ----
// Deletes a regular file. Fails (false) for a missing path, a folder, or a file
// with the read-only attribute, whoever runs the program.
result delete_file(const char16_t* path);

// ---- Moving a name aside ----
// Renames `from` to `to` in one step without ever replacing a file: false when
// `to` exists, when either name is unusable or the file system refuses. POSIX:
// renameat2 with RENAME_NOREPLACE, or a hard link and an unlink on file systems
// without it; Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING.
result rename_noreplace(const char16_t* from, const char16_t* to);

// ---- Durability of saved files ----
// Flushes a file's (or, on POSIX, a folder's) data to the disk, so a rename that
// follows cannot leave an empty file after a crash.
result sync_to_disk(const char16_t* path);

// ---- Names for C libraries ----
// The name under which the C runtime's narrow file calls (fopen, open, stat)
// reach an existing file or folder, for libraries that open files only through
// them. POSIX: the name's bytes. Windows: the name in the code page of the
// narrow file API, or its short (8.3) form when the name has characters that
// code page lacks. nullopt when no narrow name reaches it.
std::optional<std::string> c_runtime_path(const char16_t* path);

// ---- Identity, for the same-file guard and the checks before a deletion ----
// What a file system can show. local: a block or memory file system (ext2/3/4,
// xfs, btrfs, f2fs, vfat, exfat, ntfs3, tmpfs ...), which shows only its own
// files. aliasing: an overlay, FUSE or network file system, which can show the
// files of another file system (or another view of its own) under other numbers.
// unknown: neither is known.
enum class fs_kind : std::uint8_t { unknown, local, aliasing };

struct file_info {
    std::uint64_t device = 0;  // device / volume serial number
    std::uint64_t inode = 0;   // inode / file index
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;        // last write, nanoseconds since 1970 (Windows: 100 ns steps)
    std::int64_t ctime_ns = 0;        // last change of data or attributes, same scale
    bool regular = false;             // a regular file (not a link, folder or device)
    bool readonly = false;            // POSIX: the owner's write bit is off; Windows: the attribute
    fs_kind kind = fs_kind::unknown;  // of the file system that holds it
    std::uint64_t mount = 0;          // POSIX: the mount it was reached through; 0 when not known
};
// Information on the entry itself (links are not followed); nullopt if it is missing.
std::optional<file_info> stat_file(const char16_t* path);
std::optional<file_info> stat_file(std::u16string_view path);
// Information on the file behind a handle of open_read; nullopt for a bad handle.
std::optional<file_info> stat_handle(std::int32_t handle);
// open_read for a caller that opens many files of a few devices (the check):
// info without the kind of its file system (left unknown), which
// kind_of_handle tells once per device.
std::int32_t open_read_numbers(std::u16string_view path, file_info* info,
                               std::error_code* os = nullptr);
// The kind of the file system that holds the file behind a handle of open_read
// (unknown for a bad handle).
fs_kind kind_of_handle(std::int32_t handle);
// Reads up to n bytes from `offset` on, filling the buffer completely unless the
// file ends, without moving the handle's read position (one system read for a
// file read whole). A read that ends at `end` (the size the caller knows, when it
// asked for one byte more to see whether the file grew) takes that for the end.
// Returns the bytes read, or -1 on a read error (*os: the system's error).
std::int64_t read_at(std::int32_t handle, void* buffer, std::size_t n, std::uint64_t offset,
                     std::uint64_t end = UINT64_MAX, std::error_code* os = nullptr);
// delete_file, and only while the name still leads to the file `expect` describes
// (device, inode, size, modification and change times): false when it leads to
// another file or that file changed. Windows deletes through a handle opened by
// the name and checked, so exactly the checked file goes. refused() when it is
// another file.
result delete_if_same(const char16_t* path, const file_info& expect);

// The very file seen before: the same device and inode number.
inline bool same_identity(const file_info& a, const file_info& b) {
    return a.device == b.device && a.inode == b.inode;
}

// True when two names may lead to one file that their numbers cannot tell
// apart. Across devices the numbers tell only between two local file systems: an
// overlay, a FUSE mirror or a network export shows another file system's file
// under its own device and, as often as not, another inode number, so a pair
// with such a file system on either side may be one file when their sizes agree
// (one file shows one size through every view; two sizes are two files). Even on
// one device of such a file system the numbers may belong to names, not files (a
// FUSE file system that numbers each name it is asked for: "Photos/a" and
// "photos/a" on a case-insensitive one): there equal size and modification and
// change times to the nanosecond may be one file too.
inline bool may_alias_across(const file_info& a, const file_info& b) {
    return a.device != b.device && (a.kind != fs_kind::local || b.kind != fs_kind::local) &&
           a.size == b.size;
}
inline bool may_alias(const file_info& a, const file_info& b) {
    if (a.device != b.device) return may_alias_across(a, b);
    return a.kind == fs_kind::aliasing && a.inode != b.inode && a.size == b.size &&
           a.mtime_ns == b.mtime_ns && a.ctime_ns == b.ctime_ns;
}
// One file by its numbers alone, leaving out the pairs across devices that only
// may_alias_across joins (whose bytes can tell them apart). Between two local
// file systems an equal inode, size and modification time to the nanosecond
// still count as one file (a snapshot of the same file system); two different
// files almost never agree in all three.
inline bool same_file_by_numbers(const file_info& a, const file_info& b) {
    if (a.device == b.device && may_alias(a, b)) return true;
    if (a.inode != b.inode) return false;
    return a.device == b.device || (a.size == b.size && a.mtime_ns == b.mtime_ns);
}
inline bool same_file(const file_info& a, const file_info& b) {
    return may_alias_across(a, b) || same_file_by_numbers(a, b);
}

// The resolved form of a file's folder (links and ".." resolved) joined with the
// file name; nullopt when the folder cannot be resolved.
std::optional<std::u16string> resolved_path(const char16_t* path);
// The resolved form of an existing path itself, its last part included; nullopt
// when it does not exist or cannot be resolved.
std::optional<std::u16string> real_path(const char16_t* path);

// Under Wine, the Linux path a Windows path leads to (wine_get_unix_file_name:
// "/usr/share" for "Z:\usr\share"), or an empty text when Wine cannot tell;
// nullopt on Windows itself and on POSIX.
std::optional<std::u16string> wine_host_path(std::u16string_view path);

// ---- Why a folder cannot be searched, for a message ----
enum class folder_error { none, missing, not_folder, no_access, other };
// none when a directory search of the folder can start; otherwise the reason:
// the path (or a folder on the way) does not exist, it is no folder, reading
// it is not allowed (on POSIX also a folder that may be read but not searched,
// whose entries cannot be looked at), or something else went wrong.
folder_error folder_problem(const char16_t* path);

// ---- One entry by its path ----
// The entry at `path` as a directory search of its folder would deliver it
// (attributes, times, size, the last part of the path as its name; a link is
// not followed); false when it is missing or cannot be looked at.
bool find_entry(const char16_t* path, win32_find_data* findfiledata);
// The same with a symbolic link followed: what it leads to, under the link's
// name. Windows: as find_entry.
bool find_entry_followed(const char16_t* path, win32_find_data* findfiledata);
// The device (on Windows the volume serial number) of the folder at `path`,
// a link to a folder followed; nullopt when it is no folder or cannot be looked at.
std::optional<std::uint64_t> folder_device(const char16_t* path);

// Entries the directory searches of this thread left out so far because no path
// can name them: under Wine a Linux name holding "\" or ":" (which Windows would
// read as a separator or a stream); always 0 on POSIX, where every name is kept.
std::uint64_t unnamable_entries_skipped();

// ---- Memory ----
// Gives the memory the program freed back to the system where its allocator
// keeps it (after a step whose helper threads each kept a heap of their own).
void give_back_freed_memory();

// ---- Test hooks ----
// Makes reads of the file at path fail (return -1) once `after_bytes` bytes of it
// were delivered (a seek counts as delivering the bytes before the new position):
// the read that would deliver a byte beyond them fails, delivers
// nothing, and every later read of that handle fails too. Applies to handles
// opened afterwards (the same file under another spelling included); an empty
// path clears the fault.
void inject_read_fault(const std::u16string& path, std::uint64_t after_bytes);

}  // namespace ds::plat
