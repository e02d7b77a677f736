// Mounts made by a test (POSIX, root only) in the process's own mount namespace,
// and always taken down again.
#pragma once

#ifndef _WIN32

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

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
    scoped_mount(scoped_mount&& o) noexcept : at_(std::move(o.at_)), error_(std::move(o.error_)) {
        o.at_.clear();
    }
    scoped_mount(const scoped_mount&) = delete;
    scoped_mount& operator=(const scoped_mount&) = delete;
    ~scoped_mount() {
        // Detached at once even while something inside is still open.
        if (!at_.empty()) (void)::umount2(at_.c_str(), MNT_DETACH);
    }
    // Empty when mounted; otherwise why not, for the test's skip message.
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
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
};

}  // namespace ds::testing

#endif
