// Mounts made by a test (POSIX, root only) in the process's own mount namespace,
// and always taken down again.
#pragma once

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "support/private_mounts.h"

namespace ds::testing {

// Before main, so that the program's mount table is first read in the new namespace.
inline const bool mounts_are_private = enter_private_mount_namespace().empty();

class scoped_mount {
  public:
    // A bind mount of `from` at `at`.
    static scoped_mount bind(const std::filesystem::path& from, const std::filesystem::path& at) {
        return scoped_mount(from.c_str(), at, nullptr, MS_BIND, nullptr);
    }
    // A tmpfs at `at` with its options ("size=256k,nr_inodes=16").
    static scoped_mount tmpfs(const std::filesystem::path& at, const std::string& options) {
        return scoped_mount("tmpfs", at, "tmpfs", 0, options.c_str());
    }
    // An overlay of lower and upper (work is its scratch folder) at `at`.
    static scoped_mount overlay(const std::filesystem::path& lower,
                                const std::filesystem::path& upper,
                                const std::filesystem::path& work,
                                const std::filesystem::path& at) {
        const std::string options = "lowerdir=" + lower.string() + ",upperdir=" + upper.string() +
                                    ",workdir=" + work.string();
        return scoped_mount("overlay", at, "overlay", 0, options.c_str());
    }
    // A fresh tmpfs at `at`: another file system.
    static scoped_mount tmpfs(const std::filesystem::path& at) {
        return scoped_mount("tmpfs", at, "tmpfs", 0, "size=64m");
    }
    // A bind mount of `from` at `at`, made read-only.
    static scoped_mount read_only_bind(const std::filesystem::path& from,
                                       const std::filesystem::path& at) {
        scoped_mount m(from.c_str(), at, nullptr, MS_BIND, nullptr);
        if (m.error_.empty() &&
            ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            m.error_ = std::string("cannot make it read-only: ") + std::strerror(errno);
        return m;
    }
    // The file system image `image` of type `type` through a loop device
    // (mount(8) sets the device up, and frees it again when it is unmounted).
    static scoped_mount loop_image(const std::filesystem::path& image, const std::string& type,
                                   const std::filesystem::path& at) {
        scoped_mount m;
        if (!mounts_are_private) {
            m.error_ = enter_private_mount_namespace();
            return m;
        }
        const std::string cmd = "mount -t " + type + " -o loop '" + image.string() + "' '" +
                                at.string() + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) {
            m.error_ = "mount -o loop of a " + type + " image failed";
            return m;
        }
        m.at_ = at;
        return m;
    }
    // A FUSE mirror of `from` at `at` (bindfs in the foreground, a child of this
    // process that dies with it, so a killed test leaves no mount behind).
    static scoped_mount bindfs(const std::filesystem::path& from, const std::filesystem::path& at) {
        scoped_mount m;
        if (!mounts_are_private) {
            m.error_ = enter_private_mount_namespace();
            return m;
        }
        if (std::system("command -v bindfs >/dev/null") != 0) {
            m.error_ = "no bindfs (Debian package bindfs)";
            return m;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m.error_ = "no /dev/fuse here";
            return m;
        }
        struct stat before;
        if (::stat(at.c_str(), &before) != 0) {
            m.error_ = "no folder to mount on";
            return m;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                (void)::dup2(null, 1);
                (void)::dup2(null, 2);
            }
            ::execlp("bindfs", "bindfs", "-f", from.c_str(), at.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (child < 0) {
            m.error_ = std::string("cannot start bindfs: ") + std::strerror(errno);
            return m;
        }
        m.child_ = child;
        m.at_ = at;
        // Mounted once the folder shows another device; ten seconds at most.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            struct stat now;
            if (::stat(at.c_str(), &now) == 0 && now.st_dev != before.st_dev) return m;
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child) {
                m.child_ = 0;
                m.at_.clear();
                m.error_ = "bindfs ended without mounting";
                return m;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                m.error_ = "bindfs did not mount within 10 s";
                return m;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    scoped_mount(scoped_mount&& o) noexcept
        : at_(std::move(o.at_)), error_(std::move(o.error_)), child_(o.child_) {
        o.at_.clear();
        o.child_ = 0;
    }
    scoped_mount(const scoped_mount&) = delete;
    scoped_mount& operator=(const scoped_mount&) = delete;
    ~scoped_mount() {
        // Detached at once even while something inside is still open.
        if (!at_.empty()) (void)::umount2(at_.c_str(), MNT_DETACH);
        if (child_ > 0) {
            // A FUSE daemon ends with its mount; one that does not is killed.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int status = 0;
            while (::waitpid(child_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    (void)::kill(child_, SIGKILL);
                    (void)::waitpid(child_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    // Empty when mounted; otherwise why not, for the test's skip message.
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    scoped_mount() = default;
    scoped_mount(const char* source, const std::filesystem::path& at, const char* type,
                 unsigned long flags, const char* options) {
        if (!mounts_are_private) {
            error_ = enter_private_mount_namespace();
            return;
        }
        if (::mount(source, at.c_str(), type, flags, options) != 0) {
            error_ = std::string("cannot mount here: ") + std::strerror(errno);
            return;
        }
        at_ = at;
    }
    std::filesystem::path at_;
    std::string error_;
    pid_t child_ = 0;  // the FUSE daemon, when it is one of ours
};

}  // namespace ds::testing

#endif
