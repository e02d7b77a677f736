// Faults for tests of the file writer (POSIX): a full disk by the file-size
// limit, and a folder that takes no new file while its files stay writable.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <filesystem>
#include <fstream>

namespace ds::testing {

// Limits the size of files this process may write, as a full disk would.
class file_size_limit {
  public:
    explicit file_size_limit(rlim_t bytes) {
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit l = old_;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~file_size_limit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

  private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// A folder that takes no new file while its files stay writable: read-only for
// others, immutable for root (whom modes do not stop). Gone with the object.
class no_new_files {
  public:
    explicit no_new_files(const std::filesystem::path& dir) : dir_(dir) { set(true); }
    ~no_new_files() { set(false); }
    no_new_files(const no_new_files&) = delete;
    no_new_files& operator=(const no_new_files&) = delete;
    // True when a new file really cannot be made here.
    [[nodiscard]] bool holds() const {
        const std::filesystem::path probe = dir_ / "probe";
        std::ofstream out(probe);
        if (!out.is_open()) return true;
        out.close();
        std::filesystem::remove(probe);
        return false;
    }

  private:
    void set(bool on) {
        namespace fs = std::filesystem;
        if (::geteuid() != 0) {
            if (on)
                fs::permissions(
                    dir_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
            else
                fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
            return;
        }
#ifdef FS_IOC_SETFLAGS
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
#endif
    }
    std::filesystem::path dir_;
};

}  // namespace ds::testing

#endif
