// What a file system can do for the actions (POSIX): extents shared between two
// unnamed scratch files, hard links by the file system's type.
#include "fs/abilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fs/posix/handles.h"

namespace ds::plat {
namespace {

int fd_of(const held_folder& f) { return static_cast<int>(f.native()); }

// An unnamed file in the folder, closed on every path out.
class scratch {
  public:
    explicit scratch(int dirfd) : fd_(::openat(dirfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) {}
    ~scratch() {
        if (fd_ >= 0) ::close(fd_);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    [[nodiscard]] int fd() const { return fd_; }

  private:
    int fd_;
};

bool write_block(int fd, const std::vector<char>& block) {
    std::size_t done = 0;
    while (done < block.size()) {
        const ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ability probe_shared_extents(const held_folder& dir) {
    if (!dir.valid()) return ability::unknown;
    const scratch a(fd_of(dir));
    if (a.fd() < 0) return errno == EROFS ? ability::no : ability::unknown;
    const scratch b(fd_of(dir));
    struct stat st;
    if (b.fd() < 0 || ::fstat(a.fd(), &st) != 0) return ability::unknown;
    const std::size_t block = st.st_blksize > 0 && st.st_blksize <= (1 << 20)
                                  ? static_cast<std::size_t>(st.st_blksize)
                                  : 4096;
    std::vector<char> bytes(block);
    for (std::size_t i = 0; i < block; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    if (!write_block(a.fd(), bytes) || !write_block(b.fd(), bytes)) return ability::unknown;
    switch (share_extents_fd(a.fd(), b.fd(), block)) {
        case share_outcome::shared:
            return ability::yes;
        case share_outcome::not_supported:
            return ability::no;
        case share_outcome::differs:
        case share_outcome::failed:
            break;
    }
    return ability::unknown;
}

ability hard_links_on(const held_folder& dir) {
    struct statfs sf;
    if (!dir.valid() || ::fstatfs(fd_of(dir), &sf) != 0) return ability::unknown;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0x4d44UL:      // FAT
        case 0x2011BAB0UL:  // exFAT
            return ability::no;
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
        case 0xF2F52010UL:  // f2fs
            return ability::yes;
        default:
            break;
    }
    // Through FUSE the mount table names what is behind it ("fuseblk.exfat").
    const std::u16string type = fs_type_name(dir.info().mount);
    for (const std::u16string_view fat : {u"exfat", u"vfat", u"msdos"})
        if (type.find(fat) != std::u16string::npos) return ability::no;
    return ability::unknown;
}

}  // namespace ds::plat
