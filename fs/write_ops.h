// What the file writer (file_writer.cpp) needs of each platform: examining a
// target, making a temporary file, writing, flushing, replacing. One
// implementation in posix/write.cpp, one in win32/write.cpp. Only the writer uses
// these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fs/file_writer.h"

namespace ds::plat::write_ops {

// A file descriptor on POSIX, a HANDLE on Windows; no_file when none.
using native_file = std::intptr_t;
inline constexpr native_file no_file = -1;

enum class kind { missing, regular, through, folder, block_device, socket, other };

struct target {
    kind what = kind::missing;
    std::u16string path;    // where the bytes go: links followed
    std::u16string folder;  // the folder of path, ending without a separator
    std::uint64_t size = 0;
    // Kept from the old file for the new one: POSIX mode bits and owner;
    // Windows file attributes in mode.
    std::uint32_t mode = 0;
    std::uint32_t owner = 0, group = 0;
};

// Looks at what path leads to (links followed) without opening it. An error for
// a folder, a link loop, a missing folder, a read-only file, a name too long for
// its folder; kind tells the rest.
write_status examine(std::u16string_view path, target& out);

// A new, empty file ".<8 hex digits>.tmp" in folder, opened for writing; name
// receives its path. Created readable by the owner only when the target exists
// (the target's mode is given to it on commit), with the usual mode otherwise.
write_status create_temporary(const std::u16string& folder, bool target_exists,
                              std::u16string& name, native_file& file);
// Opens a device or FIFO for writing, never waiting for a reader.
write_status open_through(const target& t, native_file& file);
// Opens an existing regular file for rewriting it in place (no truncation).
write_status open_in_place(const target& t, native_file& file);
// Opens an existing file for writing again (a temporary file handed over).
write_status reopen(const std::u16string& path, native_file& file);
// An anonymous file in the system's temporary folder, gone when closed.
write_status open_spill(native_file& file);

write_status write_all(native_file file, const char* data, std::size_t n);
write_status write_at(native_file file, std::uint64_t offset, const char* data, std::size_t n);
// Reads up to n bytes at offset; the number read, or -1.
std::int64_t read_at(native_file file, std::uint64_t offset, char* data, std::size_t n);
// Makes room for size bytes without changing the content; none also where the
// file system cannot say (the caller then writes the end first).
write_status reserve(native_file file, std::uint64_t size);
write_status set_size(native_file file, std::uint64_t size);
write_status flush(native_file file);
// Gives a temporary file the old file's permissions and, where allowed, owner.
write_status take_attributes(native_file file, const target& t);
bool close(native_file file);

// Renames the temporary file over t.path, and makes the rename durable.
// Refused (changed) when t.path has meanwhile become something that is not a
// regular file.
write_status replace(const std::u16string& temporary, const target& t);
void remove(const std::u16string& path);

// Eight random hex digits for a temporary name.
std::u16string random_tag();
std::u16string temporary_folder();

}  // namespace ds::plat::write_ops
