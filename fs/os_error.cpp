// The names of the system's errors for notes and for stderr.
#include "fs/os_error.h"

#include <cerrno>

#include "base/text.h"

namespace ds::plat {
namespace {

// Gives refusals a category that no system error has, so cause_note and cause_english can tell
// them by category alone and return no text for them.
class refusal_category : public std::error_category {
  public:
    [[nodiscard]] const char* name() const noexcept override { return "dupsweeper"; }
    [[nodiscard]] std::string message(int) const override { return "refused"; }
};

// Error categories compare by address, so each refusal has to refer to this one object. The local
// static is built on the first call, safely across threads.
const refusal_category& refusals() {
    static const refusal_category c;
    return c;
}

}  // namespace

// The value only has to be nonzero: an error_code of 0 tests as no error, and a result made from
// it would count as done.
std::error_code refused() { return {1, refusals()}; }

std::error_code last_c_error() {
    // Copied first, before another library call can change errno.
    const int e = errno;
    // With errno at 0 the failed call would give a code that reads as success, so an input/output
    // error stands in.
    return {e != 0 ? e : static_cast<int>(std::errc::io_error), std::generic_category()};
}

os_cause errno_cause(int e) {
    // The std::errc enumerators have the values of the errno macros, so a plain errno can be
    // matched by the portable names.
    switch (static_cast<std::errc>(e)) {
        case std::errc::permission_denied:
        case std::errc::operation_not_permitted:
            return os_cause::no_access;
        case std::errc::read_only_file_system:
            return os_cause::read_only_fs;
        case std::errc::no_space_on_device:
        case std::errc::file_too_large:
            return os_cause::no_space;
        case std::errc::no_such_file_or_directory:
        case std::errc::not_a_directory:
            return os_cause::missing;
        case std::errc::device_or_resource_busy:
        case std::errc::text_file_busy:
            return os_cause::in_use;
        case std::errc::io_error:
            return os_cause::io;
        default:
            break;
    }
#ifdef EDQUOT
    // std::errc has no name for a full quota, so it is tested apart from the switch, and only
    // where the platform defines it.
    if (e == EDQUOT) return os_cause::no_space;
#endif
    return os_cause::other;
}

// Goes from the most specific text to the least: a named cause, the program's own Chinese words,
// the system's message with its number, the number alone.
std::u16string cause_note(const std::error_code& e) {
    if (!e || e.category() == refusals()) return {};
    switch (cause_of(e)) {
        case os_cause::none:
            return {};
        case os_cause::no_access:
            return u"权限不足";
        case os_cause::read_only_fs:
            return u"只读文件系统";
        case os_cause::no_space:
            return u"磁盘空间不足";
        case os_cause::missing:
            return u"文件不存在";
        case os_cause::in_use:
            return u"文件正被其他程序使用";
        case os_cause::io:
            return u"读写设备出错";
        case os_cause::other:
            break;
    }
    if (auto words = os_words_chinese(e); !words.empty()) return words;
    // The system's own words where the program has none; the number otherwise.
    if (const std::string english = os_words_english(e); !english.empty())
        return from_utf8(english) + u" (系统错误 " + to_u16(e.value()) + u")";
    return u"系统错误 " + to_u16(e.value());
}

// Takes the same path as cause_note without the Chinese step; the system's message stands here
// without its number.
std::string cause_english(const std::error_code& e) {
    if (!e || e.category() == refusals()) return {};
    switch (cause_of(e)) {
        case os_cause::none:
            return {};
        case os_cause::no_access:
            return "permission denied";
        case os_cause::read_only_fs:
            return "read-only file system";
        case os_cause::no_space:
            return "no space left on device";
        case os_cause::missing:
            return "no such file or directory";
        case os_cause::in_use:
            return "in use by another program";
        case os_cause::io:
            return "input/output error";
        case os_cause::other:
            break;
    }
    if (std::string words = os_words_english(e); !words.empty()) return words;
    return "system error " + std::to_string(e.value());
}

}  // namespace ds::plat
