// GetLastError as the file layer's error causes.
#include "fs/os_error.h"

#include <windows.h>

#include "base/text.h"

namespace ds::plat {

// Carries Win32 error codes as std::error_code in the system category, sorts them into the layer's
// causes and puts them into words. The thread's last error must be taken right after the failing
// call, before another call replaces it. The category decides how a value is read, so codes made
// elsewhere are first told apart by it. The Chinese words cover a fixed list, while the English
// ones are asked of Windows.
std::error_code last_os_error() { return os_error_of(static_cast<int>(::GetLastError())); }

// Code 0 becomes ERROR_GEN_FAILURE, which cause_of sorts as other.
std::error_code os_error_of(int code) {
    // A failure must never read as success, even where no error was set.
    return {code != 0 ? code : static_cast<int>(ERROR_GEN_FAILURE), std::system_category()};
}

os_cause cause_of(const std::error_code& e) {
    if (!e) return os_cause::none;
    // The generic category holds errno values, whose numbers mean other things: 5 is EIO there but
    // ERROR_ACCESS_DENIED in Win32.
    if (e.category() == std::generic_category()) return errno_cause(e.value());
    if (e.category() != std::system_category()) return os_cause::other;
    switch (static_cast<DWORD>(e.value())) {
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return os_cause::no_access;
        case ERROR_WRITE_PROTECT:
            return os_cause::read_only_fs;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
            return os_cause::no_space;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return os_cause::missing;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return os_cause::in_use;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_IO_DEVICE:
            return os_cause::io;
        default:
            return os_cause::other;
    }
}

// Empty for another category or an unlisted code, so the caller needs words of its own. The codes
// listed are ones cause_of sorts as other; a denied access, for one, gets nothing here.
std::u16string os_words_chinese(const std::error_code& e) {
    if (e.category() != std::system_category()) return {};
    switch (static_cast<DWORD>(e.value())) {
        case ERROR_INVALID_HANDLE:
            return u"句柄无效";
        case ERROR_INVALID_NAME:
            return u"文件名、目录名或卷标语法不正确";
        case ERROR_FILENAME_EXCED_RANGE:
            return u"文件名或扩展名太长";
        case ERROR_DIRECTORY:
            return u"目录名称无效";
        case ERROR_NOT_SAME_DEVICE:
            return u"不能移到另一个磁盘";
        case ERROR_DIR_NOT_EMPTY:
            return u"目录不是空的";
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return u"文件已存在";
        case ERROR_NOT_READY:
            return u"设备未就绪";
        case ERROR_INVALID_PARAMETER:
            return u"参数错误";
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return u"不支持该操作";
        case ERROR_TOO_MANY_OPEN_FILES:
            return u"打开的文件过多";
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return u"找不到网络路径";
        case ERROR_CANT_RESOLVE_FILENAME:
            return u"无法解析文件名";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return u"内存不足";
        case ERROR_GEN_FAILURE:
            return u"设备出错";
        default:
            return {};
    }
}

std::string os_words_english(const std::error_code& e) {
    if (e.category() != std::system_category()) return e.message();
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER Windows allocates the text and stores its address through the cast
    // &text, to be released with LocalFree. IGNORE_INSERTS leaves marks such as %1 as they are,
    // since no arguments are passed.
    constexpr DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = 0;
    // US English first; where that is not installed, 0 lets Windows choose the language, so the
    // words may not be English.
    for (const DWORD lang : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        n = ::FormatMessageW(flags, nullptr, static_cast<DWORD>(e.value()), lang,
                             reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (n > 0) break;
    }
    // A code Windows has no message for gives an empty string.
    if (n == 0 || !text) return {};
    std::u16string words(reinterpret_cast<const char16_t*>(text), n);
    ::LocalFree(text);
    // "The filename, directory name, or volume label syntax is incorrect.\r\n"
    while (!words.empty() && (words.back() == u'\n' || words.back() == u'\r' ||
                              words.back() == u' ' || words.back() == u'.'))
        words.pop_back();
    // Together with the trimming above, "Access is denied.\r\n" becomes "access is denied". Only A
    // to Z is lowered.
    if (!words.empty() && words[0] >= u'A' && words[0] <= u'Z')
        words[0] = static_cast<char16_t>(words[0] - u'A' + u'a');
    return to_utf8(words);
}

}  // namespace ds::plat
