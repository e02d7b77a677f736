// The names of the system's errors for notes and for stderr.
#include "fs/os_error.h"

#include "base/text.h"

namespace ds::plat {
namespace {

class refusal_category : public std::error_category {
  public:
    [[nodiscard]] const char* name() const noexcept override { return "dupsweeper"; }
    [[nodiscard]] std::string message(int) const override { return "refused"; }
};

const refusal_category& refusals() {
    static const refusal_category c;
    return c;
}

}  // namespace

std::error_code refused() { return {1, refusals()}; }

std::u16string cause_note(const std::error_code& e) {
    if (!e || e.category() == refusals()) return {};
    switch (cause_of(e)) {
        case os_cause::none: return {};
        case os_cause::no_access: return u"权限不足";
        case os_cause::read_only_fs: return u"只读文件系统";
        case os_cause::no_space: return u"磁盘空间不足";
        case os_cause::missing: return u"文件不存在";
        case os_cause::in_use: return u"文件正被其他程序使用";
        case os_cause::io: return u"读写设备出错";
        case os_cause::other: break;
    }
    return u"系统错误 " + to_u16(e.value());
}

std::string cause_english(const std::error_code& e) {
    if (!e || e.category() == refusals()) return {};
    switch (cause_of(e)) {
        case os_cause::none: return {};
        case os_cause::no_access: return "permission denied";
        case os_cause::read_only_fs: return "read-only file system";
        case os_cause::no_space: return "no space left on device";
        case os_cause::missing: return "no such file or directory";
        case os_cause::in_use: return "in use by another program";
        case os_cause::io: return "input/output error";
        case os_cause::other: break;
    }
#ifdef _WIN32
    return "system error " + std::to_string(e.value());
#else
    return e.message();  // strerror
#endif
}

}  // namespace ds::plat
