// The one rule for what may steer the program (POSIX): judged on the opened
// file's fstat; the state folder's journals and the trash's info files are
// judged by the same trust_of.
#include "fs/owned_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "fs/os_error.h"
#include "fs/posix/handles.h"

namespace ds::plat {

trust_error trust_of(const struct stat& st, bool want_folder) {
    if (want_folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return trust_error::not_regular;
    if (st.st_uid != ::geteuid()) return trust_error::not_own;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return trust_error::others_may_write;
    return trust_error::none;
}

std::int32_t open_own_file(std::u16string_view path, trust_error* why, std::error_code* os) {
    trust_error ignored;
    if (!why) why = &ignored;
    *why = trust_error::cannot_open;
    if (path.empty() || path.find(u'\0') != path.npos) return fail_with(os, refused(), -1);
    const int fd =
        ::open(to_utf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP) *why = trust_error::link;
        return fail_with(os, last_os_error(), -1);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail_with(os, last_os_error(), -1);
    }
    if (const trust_error no = trust_of(st); no != trust_error::none) {
        ::close(fd);
        *why = no;
        return -1;
    }
    const std::int32_t h = adopt_read_fd(fd, nullptr);
    if (h >= 1) *why = trust_error::none;
    return h;
}

}  // namespace ds::plat
