// Why a file operation failed, as the system told it: errno on POSIX,
// GetLastError on Windows, kept in a std::error_code of the system category, and
// its name for a note (Chinese) and for stderr (English). The program's own
// refusals (a name that is not usable, a file that is not the one checked) carry
// an error of their own that names no cause.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace ds::plat {

// What the system said, sorted by what a user can do about it.
enum class os_cause : std::uint8_t {
    none,
    no_access,     // permission denied, or not permitted (an immutable folder)
    read_only_fs,  // the file system is mounted read-only (a write-protected disk)
    no_space,      // the disk or the quota is full
    missing,       // no such file or folder
    in_use,        // another program holds it (busy, a sharing violation)
    io,            // the device failed
    other,
};

// This thread's last system error (errno / GetLastError), as an error_code.
[[nodiscard]] std::error_code last_os_error();
// The C library's last error (errno, also on Windows), for a failed stdio call.
[[nodiscard]] std::error_code last_c_error();
// An error the system gave by number (errno / GetLastError).
[[nodiscard]] std::error_code os_error_of(int code);
// A refusal of the program's own, with no system error behind it.
[[nodiscard]] std::error_code refused();
[[nodiscard]] os_cause cause_of(const std::error_code& e);
// The cause of an errno value (the C library's, on every platform).
[[nodiscard]] os_cause errno_cause(int e);

// Words for a system error no cause above names (per platform): a short Chinese
// text of the program's own for the common ones, empty for the rest; and the
// system's own message (FormatMessageW in English on Windows, strerror on
// POSIX), empty when it has none.
[[nodiscard]] std::u16string os_words_chinese(const std::error_code& e);
[[nodiscard]] std::string os_words_english(const std::error_code& e);

// The cause for a note, in parentheses after the note's own text:
// "权限不足", "只读文件系统", "磁盘空间不足" ...; empty for none and for a refusal.
[[nodiscard]] std::u16string cause_note(const std::error_code& e);
// The same for the command line: "permission denied", "read-only file system",
// "no space left on device" ...; empty for none and for a refusal.
[[nodiscard]] std::string cause_english(const std::error_code& e);

// The outcome of a file operation that gives nothing else back: true when it
// was done; otherwise why not.
class [[nodiscard]] result {
  public:
    result() = default;
    result(std::error_code e) : error_(e) {}  // NOLINT: a failure converts
    // Done, or the thread's last system error (right after a failed call).
    static result of(bool done) { return done ? result() : result(last_os_error()); }
    explicit operator bool() const { return !error_; }
    [[nodiscard]] const std::error_code& error() const { return error_; }

  private:
    std::error_code error_;
};

// Sets *out (when given) to e and gives `failed`: for functions that return a
// handle or nothing when they fail.
template <class T>
T fail_with(std::error_code* out, std::error_code e, T failed) {
    if (out) *out = e;
    return failed;
}

}  // namespace ds::plat
