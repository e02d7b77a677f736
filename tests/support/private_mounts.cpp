#ifndef _WIN32

#include "support/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace ds::testing {
namespace {

// The kernel writes a blank, tab, newline and backslash in a mount point as \ooo.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            out.push_back(
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::vector<std::string> mount_points() {
    std::vector<std::string> out;
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point) out.push_back(unescape(point));
    }
    return out;
}

std::string why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A thread that stays in the namespace the process leaves, so that the new one
// can look back into the old one through /proc/self/task/<tid>/root.
class left_behind {
  public:
    left_behind() {
        if (::pipe(pipe_) != 0) return;
        thread_ = std::thread([this] {
            tid_ = ::gettid();
            char c;
            while (::read(pipe_[0], &c, 1) < 0 && errno == EINTR) {
            }
        });
        while (tid_ == 0) std::this_thread::yield();
    }
    ~left_behind() {
        if (!thread_.joinable()) return;
        ::close(pipe_[1]);
        thread_.join();
        ::close(pipe_[0]);
    }
    left_behind(const left_behind&) = delete;
    left_behind& operator=(const left_behind&) = delete;
    // The path as that thread sees it; empty when there is no such thread.
    [[nodiscard]] std::string seen_from_there(const std::string& path) const {
        if (tid_ == 0) return {};
        return "/proc/self/task/" + std::to_string(tid_) + "/root" + path;
    }

  private:
    int pipe_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<pid_t> tid_{0};
};

// True when a mount made now at a new folder shows in the old namespace too.
bool mounts_leak(const left_behind& old_ns, std::string* error) {
    std::string dir = (std::filesystem::temp_directory_path() / "ds-mount-probe-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        *error = why("cannot make a probe folder");
        return true;
    }
    bool leak = true;
    if (::mount("ds-probe", dir.c_str(), "tmpfs", 0, "size=4k") != 0) {
        *error = why("cannot mount a probe");
    } else {
        struct stat here, there;
        const std::string outside = old_ns.seen_from_there(dir);
        leak = outside.empty() || ::stat(dir.c_str(), &here) != 0 ||
               ::stat(outside.c_str(), &there) != 0 || here.st_dev == there.st_dev;
        if (leak)
            *error = "the root's mount is shared with the machine and cannot be made private here";
        // An unmount propagates as the mount did: the old namespace is clean again.
        (void)::umount2(dir.c_str(), MNT_DETACH);
    }
    (void)::rmdir(dir.c_str());
    return leak;
}

std::string enter() {
    if (::geteuid() != 0) return "needs root to mount";
    const left_behind old_ns;
    if (::unshare(CLONE_NEWNS) != 0) return why("cannot make a mount namespace");
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return {};
    // In a chroot "/" is no mount point: the mount that holds it lies outside the
    // root, out of reach. Every mount in reach is made private; whether the one
    // out of reach passes mounts on is seen by trying.
    for (const std::string& point : mount_points())
        (void)::mount("none", point.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr);
    std::string error;
    if (mounts_leak(old_ns, &error)) return error;
    return {};
}

}  // namespace

const std::string& enter_private_mount_namespace() {
    static const std::string reason = enter();
    return reason;
}

}  // namespace ds::testing

#endif
