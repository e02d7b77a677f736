// errno as the file layer's error causes.
#include "fs/os_error.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

namespace ds::plat {

std::error_code last_os_error() { return os_error_of(errno); }

std::error_code os_error_of(int code) {
    // A failure must never read as success, even where errno was not set.
    return {code != 0 ? code : EIO, std::system_category()};
}

// The system's errors are errno values here.
os_cause cause_of(const std::error_code& e) {
    if (!e) return os_cause::none;
    if (e.category() != std::system_category() && e.category() != std::generic_category())
        return os_cause::other;
    return errno_cause(e.value());
}

std::u16string os_words_chinese(const std::error_code& e) {
    if (e.category() != std::system_category() && e.category() != std::generic_category())
        return {};
    switch (e.value()) {
        case ENAMETOOLONG:
            return u"文件名过长";
        case ELOOP:
            return u"符号链接层数过多";
        case EINVAL:
            return u"参数无效";
        case EXDEV:
            return u"不能跨文件系统";
        case EEXIST:
            return u"文件已存在";
        case ENOTEMPTY:
            return u"目录不是空的";
        case EISDIR:
            return u"是一个目录";
        case EMFILE:
        case ENFILE:
            return u"打开的文件过多";
        case ENOTSUP:
            return u"不支持该操作";
        case EBADF:
            return u"文件描述符无效";
        case ENOMEM:
            return u"内存不足";
        case EAGAIN:
            return u"资源暂时不可用";
        case EINTR:
            return u"操作被中断";
        case ESTALE:
            return u"文件句柄已失效";
        case ENXIO:
        case ENODEV:
            return u"设备不存在";
        case ETIMEDOUT:
            return u"连接超时";
        default:
            return {};
    }
}

std::string os_words_english(const std::error_code& e) {
    if (e.category() != std::system_category() && e.category() != std::generic_category())
        return e.message();
    char buf[256];
    // The GNU strerror_r gives its text back; another may write it into buf.
    const auto text = [&](auto r) -> std::string {
        if constexpr (std::is_same_v<decltype(r), int>)
            return r == 0 ? std::string(buf) : std::string();
        else
            return r ? std::string(r) : std::string();
    };
    return text(::strerror_r(e.value(), buf, sizeof buf));
}

}  // namespace ds::plat
