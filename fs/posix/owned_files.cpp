// Files read only when the user running the program owns them (POSIX).
#include "fs/owned_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "fs/os_error.h"

namespace ds::plat {
namespace {

std::optional<std::string> refused_with(owned_error* why, owned_error e) {
    *why = e;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_owned_file(std::u16string_view path, std::uint64_t max_bytes,
                                           owned_error* why, std::error_code* os) {
    owned_error ignored;
    if (!why) why = &ignored;
    *why = owned_error::none;
    const std::string p = to_utf8(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (os) *os = last_os_error();
        return refused_with(why, owned_error::cannot_read);
    }
    struct stat st;
    owned_error e = owned_error::none;
    if (::fstat(fd, &st) != 0)
        e = owned_error::cannot_read;
    else if (!S_ISREG(st.st_mode))
        e = owned_error::not_regular;
    else if (st.st_uid != ::geteuid())
        e = owned_error::not_owned;
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        e = owned_error::writable_by_others;
    else if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
        e = owned_error::too_large;
    std::string out;
    for (char buf[65536]; e == owned_error::none;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (os) *os = last_os_error();
            e = owned_error::cannot_read;
        } else if (n == 0) {
            break;
        } else if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
            e = owned_error::too_large;
        } else {
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (e != owned_error::none) return refused_with(why, e);
    return out;
}

}  // namespace ds::plat
