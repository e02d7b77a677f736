// The one writer of every file the programs write: the results file, the
// scan-folder file, the exports, logs and journals. Whatever the name leads to,
// it is either written as asked or left exactly as it was, with the reason:
//
// - a regular file is replaced atomically (a temporary file beside it, flushed,
//   renamed over it), keeping its permissions and, where allowed, its owner; a
//   temporary that a killed writer left is removed at the next write of the file;
// - a symbolic link is followed only where its owner may decide where it leads:
//   when it is the user's own, or lies in a folder no one but its owner may
//   write (or, as the kernel's protected_symlinks has it, a sticky folder of the
//   link's owner); the file it leads to is replaced in that file's own folder,
//   held open, and the link stays a link. A link that leads nowhere is refused;
// - "-", /dev/stdout, /dev/fd/N and the like name this process's own
//   descriptor, which is written through as it is (a pipe, a terminal, a file
//   opened for appending);
// - a file whose read-only attribute is set (POSIX: the owner write bit is off)
//   is refused, whoever runs the program;
// - a character device or a FIFO is written through (opened, written, closed:
//   never renamed over); a FIFO without a reader is refused rather than waited
//   for; a block device or a socket is refused;
// - a folder, or a name that ends in a separator, is refused.
//
// Temporary names are short (".<8 hex digits>.tmp"), so any name that fits its
// folder fits its temporary file too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ds {

enum class write_error : std::uint8_t {
    none,
    no_name,            // an empty name
    ends_in_separator,  // "folder/": names a folder, not a file
    folder,             // the name is that of a folder
    read_only,          // the file's read-only attribute is set
    no_access,          // permission denied
    missing_folder,     // the folder it goes in does not exist
    name_too_long,
    link_loop,       // symbolic links that lead round in a circle, or too many of them
    socket,          // a socket cannot be written as a file
    block_device,    // a disk or partition is never written over
    no_reader,       // a FIFO that no process reads
    read_only_fs,    // the file system is mounted read-only
    no_space,        // the disk (or the quota) is full, or the file too large
    changed,         // the name began to lead to something else while it was written
    untrusted_link,  // a link that another user made in a folder others may write
    dangling_link,   // a link to nothing: the program does not make what it names
    io,              // any other failure of the system
};

// What a write came to: none, or why not, with the system's own error number
// (errno, or GetLastError on Windows) where the system said so.
struct write_status {
    write_error error = write_error::none;
    int os_error = 0;
    [[nodiscard]] bool ok() const { return error == write_error::none; }
};

// The reason as the window says it (Chinese), and as the command line does.
std::u16string write_reason(const write_status& s);
std::string write_reason_english(const write_status& s);

struct write_options {
    // For the program's own files only: where no temporary file can be made beside
    // an existing regular file (a folder that lets its files be rewritten but
    // takes no new one), that file is rewritten in place instead: the new bytes
    // after the old end first, then the old ones taken out of the front in one
    // step, so the file is the new one whole or the old one; where there is no
    // room, or the file system cannot take a front out, the old file stays.
    bool in_place_fallback = false;
    // A new file is made for its owner alone (POSIX: mode 0600), whatever the
    // umask: a file that another user must not be able to change (a plan).
    bool owner_only = false;
};

// Test hook: runs in an in-place rewrite once the new bytes are after the old
// end and on the disk, before the old ones go. Empty in the program.
inline std::function<void()> in_place_test_hook;

// How a writer puts its bytes in place.
enum class write_method { replace, through, in_place };

// Writes one file. The bytes go to a temporary file (or, written through, to the
// device), and commit puts them in place; a writer that is destroyed without a
// commit, or whose commit fails, leaves the target as it was (a device or FIFO
// excepted: what went through has gone) and no temporary file behind.
class file_writer {
  public:
    explicit file_writer(std::u16string_view target, write_options options = {});
    ~file_writer();
    file_writer(const file_writer&) = delete;
    file_writer& operator=(const file_writer&) = delete;

    // none while everything so far worked; otherwise the first failure.
    [[nodiscard]] const write_status& status() const;
    [[nodiscard]] bool ok() const { return status().ok(); }
    [[nodiscard]] write_method method() const;
    // The folder the file is written in (the target's, or, through a link, the
    // folder of the file the link leads to), named for a library that makes
    // files there by name (POSIX: the writer's own handle of it, /proc/self/fd/N).
    [[nodiscard]] std::u16string folder() const;

    // Appends bytes; false (and the status set) on failure.
    bool write(std::string_view bytes);
    // Puts the file in place; the status says how it went.
    write_status commit();

    // For a library that writes a file by its name: the temporary file's name, to
    // be rewritten whole by the library before commit. The writer closes its own
    // handle to it (write may not be called after). Only when the method is
    // replace; nullopt otherwise.
    std::optional<std::u16string> hand_over();

    struct state;

  private:
    std::unique_ptr<state> s_;
};

// The whole file at once.
write_status write_file(std::u16string_view target, std::string_view bytes,
                        write_options options = {});

// What a write to target would run into, known before anything is written: the
// name, the kind of what it leads to, the read-only attribute, a missing folder,
// a name too long. Nothing is created or opened (a FIFO is not opened either).
write_status check_write_target(std::u16string_view target);

// An empty scratch file of a short name (".<8 hex digits>.tmp") in a folder, for
// a library that writes a file by name; removed when the object goes.
class scratch_file {
  public:
    explicit scratch_file(std::u16string_view folder);
    ~scratch_file();
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    [[nodiscard]] const write_status& status() const { return status_; }
    [[nodiscard]] bool ok() const { return status_.ok(); }
    [[nodiscard]] const std::u16string& path() const { return path_; }

  private:
    std::u16string path_;
    write_status status_;
};

// The folder for temporary files of the system (TMPDIR, TMP ...); empty when
// there is none.
std::u16string temporary_folder();

// Copies a whole file into a writer in pieces; false (the writer's status set, or
// status io when the file cannot be read) on failure.
bool copy_into(const std::u16string& file, file_writer& out);

}  // namespace ds
