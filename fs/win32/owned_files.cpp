// Files that steer the program (Windows): read as they are, within a size limit.
#include "fs/owned_files.h"

#include "fs/platform.h"

namespace ds::plat {

std::optional<std::string> read_owned_file(std::u16string_view path, std::uint64_t max_bytes,
                                           owned_error* why, std::error_code* os) {
    owned_error ignored;
    if (!why) why = &ignored;
    *why = owned_error::cannot_read;
    file_info info;
    const std::int32_t h = open_read(path, &info, os);
    if (h < 1) return std::nullopt;
    std::string out;
    bool ok = info.regular;
    if (!ok) *why = owned_error::not_regular;
    if (ok && info.size > max_bytes) {
        *why = owned_error::too_large;
        ok = false;
    }
    for (char buf[65536]; ok;) {
        const std::int64_t n = read_file(h, buf, sizeof buf);
        if (n < 0) {
            ok = false;
        } else {
            out.append(buf, static_cast<std::size_t>(n));
            if (out.size() > max_bytes) {
                *why = owned_error::too_large;
                ok = false;
            }
            if (static_cast<std::size_t>(n) < sizeof buf) break;
        }
    }
    (void)close_read(h);
    if (!ok) return std::nullopt;
    *why = owned_error::none;
    return out;
}

}  // namespace ds::plat
