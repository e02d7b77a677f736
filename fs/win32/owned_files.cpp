// The one rule for what may steer the program (Windows): a file that is no
// reparse point; who owns it is not judged (the files lie in the user's own
// profile or where the user names them).
#include "fs/owned_files.h"

#include "fs/platform.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {

std::int32_t open_own_file(std::u16string_view path, trust_error* why, std::error_code* os) {
    trust_error ignored;
    if (!why) why = &ignored;
    *why = trust_error::cannot_open;
    const std::u16string p(path);
    const DWORD a = ::GetFileAttributesW(reinterpret_cast<const wchar_t*>(p.c_str()));
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *why = trust_error::link;
        return -1;
    }
    file_info info;
    const std::int32_t h = open_read(path, &info, os);
    if (h < 1) return -1;
    if (!info.regular) {
        (void)close_read(h);
        *why = trust_error::not_regular;
        return -1;
    }
    *why = trust_error::none;
    return h;
}

}  // namespace ds::plat
