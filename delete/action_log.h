// The log of what a run did to the copies, for people, other programs and the
// undo: $XDG_STATE_HOME/dupsweeper/actions/<date-time>.tsv (the folder
// "dupsweeper\actions" of %LOCALAPPDATA% on Windows), UTF-8 text, tab-separated, a line of column
// names and then one line per copy acted on:
//
//   action  copy  kept  size  mode  owner  mtime  atime  hash  trashed
//
// action is delete, trash, hardlink or reflink; copy and kept are the paths;
// size in bytes; mode in octal (the attributes on Windows); owner as uid:gid
// (empty on Windows); the times in UTC to the nanosecond
// (2024-05-01T12:00:00.123456789Z); hash "xxh128:" and 32 hex digits of the
// bytes; trashed the file's path in the trash (empty when not known). In the
// paths a backslash, tab, CR and LF are written \\, \t, \r and \n, and a name
// byte that is not UTF-8 \xHH, so the file is valid UTF-8 and every name comes
// back to the byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/copy_action.h"
#include "fs/copy_acts.h"
#include "fs/state_files.h"

namespace ds {

struct action_record {
    copy_action action = copy_action::remove;
    std::u16string copy;
    std::u16string kept;
    std::uint64_t size = 0;
    plat::file_meta meta;  // of the copy before the act (mode, owner, times)
    std::string hash;      // "xxh128:<32 hex digits>"
    std::u16string trashed;
};

// The log of one run: made at its first line, in the actions folder, never
// over another file.
class action_log {
  public:
    action_log() = default;
    ~action_log() { close(); }
    action_log(const action_log&) = delete;
    action_log& operator=(const action_log&) = delete;

    // Makes the file (its line of column names written) unless it is open;
    // false when it cannot be made (error() says why).
    bool open();
    // Appends the line (making the file first); false when it cannot be written.
    bool add(const action_record& r);
    // Flushes what was written to the disk and closes the file; a log of no
    // line is removed.
    void close();
    // The file's path once made; empty before (and after a log of no line).
    [[nodiscard]] const std::u16string& path() const { return path_; }
    // True when a line could not be written.
    [[nodiscard]] bool failed() const { return failed_; }
    // The system's error of the first failure, where it gave one.
    [[nodiscard]] const std::error_code& error() const { return error_; }

  private:
    void fail(const std::error_code& e);
    std::optional<plat::locked_file> file_;
    std::u16string path_;
    long lines_ = 0;
    bool failed_ = false;
    std::error_code error_;
};

// The folder of the logs, held open as the state folder is (made when `make`
// and missing); nullopt when there is none (*why: the system's error).
[[nodiscard]] std::optional<plat::held_folder> actions_folder(bool make,
                                                              std::error_code* why = nullptr);

// The text of one line (ending in '\n') and its reading; nullopt for a line that
// is not one.
[[nodiscard]] std::string action_line(const action_record& r);
[[nodiscard]] std::optional<action_record> parse_action_line(std::string_view line);
// The line of column names.
inline constexpr std::string_view action_log_header =
    "action\tcopy\tkept\tsize\tmode\towner\tmtime\tatime\thash\ttrashed\n";

// A log line is never longer: a longer one is no line of a log.
inline constexpr std::size_t max_log_line = 64 * 1024;

// Every line of a log; nullopt (and *why, in English) when it is no file the
// user may trust (a link, another user's, one others may write), cannot be
// read, or a line is not understood or longer than max_log_line.
[[nodiscard]] std::optional<std::vector<action_record>> read_action_log(const std::u16string& path,
                                                                        std::string* why);

// Times as the log writes them, and back.
[[nodiscard]] std::string utc_text(std::int64_t unix_ns);
[[nodiscard]] std::optional<std::int64_t> parse_utc_text(std::string_view text);

// The hash of a file's bytes as the log writes it, fed block by block.
class content_hash {
  public:
    content_hash();
    ~content_hash();
    content_hash(const content_hash&) = delete;
    content_hash& operator=(const content_hash&) = delete;
    void add(const void* bytes, std::size_t n);
    [[nodiscard]] std::string text() const;  // "xxh128:..."

  private:
    void* state_;
};

class host;
// The hash of the bytes of the file `name` of the folder (opened through no
// link) and how many were read; nullopt when it cannot be read to its end, or
// when h, which is yielded to between blocks, has its Stop set.
[[nodiscard]] std::optional<std::string> hash_in(const plat::held_folder& dir,
                                                 std::u16string_view name, std::uint64_t* size,
                                                 host* h = nullptr);

}  // namespace ds
