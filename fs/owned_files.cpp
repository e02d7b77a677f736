// What the platforms' open_own_file gives, read whole within a limit.
#include "fs/owned_files.h"

#include "fs/os_error.h"
#include "fs/platform.h"

namespace ds::plat {

std::optional<std::string> read_own_file(std::u16string_view path, std::uint64_t max_bytes,
                                         trust_error* why, std::error_code* os) {
    // Takes the reason when the caller wants none, so the writes through why below need no null
    // check.
    trust_error ignored;
    if (!why) why = &ignored;
    const std::int32_t h = open_own_file(path, why, os);
    if (h < 1) return std::nullopt;
    std::optional<std::string> out;
    // Turns an oversized file away before any of it is read; the loop counts again, since the file
    // may grow meanwhile.
    if (const auto st = stat_handle(h); !st || st->size > max_bytes) {
        *why = st ? trust_error::too_large : trust_error::cannot_open;
    } else {
        out.emplace();
        for (char buf[65536];;) {
            const std::int64_t n = read_file(h, buf, sizeof buf);
            // A negative n is caught first, so the cast sees only real counts. With max_bytes 100
            // and 90 held, 20 more make 110: too_large.
            if (n < 0 || out->size() + static_cast<std::uint64_t>(n) > max_bytes) {
                *why = n < 0 ? trust_error::cannot_open : trust_error::too_large;
                if (n < 0 && os) *os = last_os_error();
                out.reset();
                break;
            }
            out->append(buf, static_cast<std::size_t>(n));
            // Only a read of 0 ends the file, so an empty one gives an empty string, not nullopt.
            if (n == 0) break;
        }
    }
    (void)close_read(h);
    return out;
}

}  // namespace ds::plat
