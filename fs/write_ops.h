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

// The folder a target is written in, held open while it is written (POSIX: a
// descriptor, so every step happens in the folder that was judged; Windows:
// none, the steps name the folder's path).
class held_dir {
  public:
    held_dir() = default;
    explicit held_dir(native_file f) : f_(f) {}
    ~held_dir();
    held_dir(held_dir&& o) noexcept : f_(o.f_) { o.f_ = no_file; }
    held_dir& operator=(held_dir&& o) noexcept;
    held_dir(const held_dir&) = delete;
    held_dir& operator=(const held_dir&) = delete;
    [[nodiscard]] native_file get() const { return f_; }

  private:
    native_file f_ = no_file;
};

enum class kind { missing, regular, through, folder, block_device, socket, other };

struct target {
    kind what = kind::missing;
    std::u16string path;    // where the bytes go: links followed
    std::u16string folder;  // the folder of path, ending without a separator
    std::u16string name;    // the last part of path
    held_dir dir;           // that folder, held (POSIX)
    // POSIX: the descriptor of this process that the name stands for
    // ("-", /dev/stdout, /dev/fd/N ...), written through; -1 for none.
    int descriptor = -1;
    std::uint64_t size = 0;
    // Kept from the old file for the new one: POSIX mode bits and owner;
    // Windows file attributes in mode.
    std::uint32_t mode = 0;
    std::uint32_t owner = 0, group = 0;
};

// Looks at what path leads to without opening it. POSIX resolves the links
// itself, part by part, following one only where its owner may decide where
// it leads, and refuses one that leads nowhere. An error for a folder, a link
// loop, a missing folder, a read-only file, a name too long for its folder;
// kind tells the rest.
write_status examine(std::u16string_view path, target& out);

// A new, empty file ".<8 hex digits>.tmp" in the target's folder, opened for
// writing and locked while it is open; name receives its name in that folder.
// The first four digits come from the target's name, so a temporary that a
// killed writer left is known at the next write of that file. Created readable
// by the owner only when the target exists (the target's mode is given to it
// on commit), with the usual mode otherwise.
write_status create_temporary(const target& t, bool target_exists, std::u16string& name,
                              native_file& file);
// A scratch file of the same form in a folder given by path; path receives its path.
write_status create_scratch(const std::u16string& folder, std::u16string& path, native_file& file);
// Removes the temporaries of the target's name that writers which no longer
// run left in its folder (the user's own files of the name's form, unlocked).
void remove_stale_temporaries(const target& t);
// Opens a device or FIFO for writing, never waiting for a reader.
write_status open_through(const target& t, native_file& file);
// Opens an existing regular file for rewriting it in place (no truncation).
write_status open_in_place(const target& t, native_file& file);
// Opens a temporary file of the target's folder for writing again.
write_status reopen_temporary(const target& t, const std::u16string& name, native_file& file);
// Opens an existing file by path for reading and writing.
write_status reopen(const std::u16string& path, native_file& file);
// The folder's name for a library that makes files there by name.
std::u16string folder_for_libraries(const target& t);
// A library is to write the temporary file by its name: Windows closes the
// writer's own handle (POSIX keeps it, and its lock).
void release_for_library(native_file& file);
// An anonymous file in the system's temporary folder, gone when closed.
write_status open_spill(native_file& file);

write_status write_all(native_file file, const char* data, std::size_t n);
write_status write_at(native_file file, std::uint64_t offset, const char* data, std::size_t n);
// Reads up to n bytes at offset; the number read, or -1.
std::int64_t read_at(native_file file, std::uint64_t offset, char* data, std::size_t n);
write_status set_size(native_file file, std::uint64_t size);
// The unit in which collapse_front can take bytes away.
std::uint64_t block_size(native_file file);
// Takes the first n bytes (a multiple of block_size) out of the file in one
// step, the rest moving to the front; an error where the file system cannot.
write_status collapse_front(native_file file, std::uint64_t n);
write_status flush(native_file file);
// Gives a temporary file the old file's permissions and, where allowed, owner.
write_status take_attributes(native_file file, const target& t);
bool close(native_file file);

// Renames the temporary file `name` over the target, and makes the rename
// durable. Refused (changed) when the target's name has meanwhile become
// something that is not a regular file.
write_status replace(const target& t, const std::u16string& name);
void remove_temporary(const target& t, const std::u16string& name);
void remove(const std::u16string& path);

// Eight hex digits for a temporary name of a target named `name`: four of the
// name, four random.
std::u16string temporary_tag(std::u16string_view name);
std::u16string temporary_folder();

}  // namespace ds::plat::write_ops
