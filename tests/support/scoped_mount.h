// Mounts made by a test (POSIX, root only) and always taken down again, so a
// failing test leaves nothing mounted.
#pragma once

#ifndef _WIN32

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace ds::testing {

class scoped_mount {
  public:
    // A bind mount of `from` at `at`.
    static scoped_mount bind(const std::filesystem::path& from, const std::filesystem::path& at) {
        return scoped_mount(from.c_str(), at, nullptr, MS_BIND, nullptr);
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
        if (::geteuid() != 0) {
            error_ = "needs root to mount";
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
