// Guards against writers (POSIX): read leases, and where none can be held, what
// /proc and the file's mode tell of other writers. The kernel grants one only while
// no process has the file open for writing (a writable shared mapping counts),
// and tells the holder with a signal when a process opens it for writing or
// truncates it; the writer waits until the lease is given up. The handler gives
// it up at once and notes the break, so a writer never waits on us and the pair
// being proved is taken as not proved.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fs/folders.h"
#include "fs/posix/handles.h"

namespace ds::plat {
namespace {

struct lease_slot {
    std::atomic<int> fd{-1};
    std::atomic<bool> broken{false};
};
// A proof holds two leases; a few more slots cost nothing.
lease_slot g_slots[8];

int break_signal() { return SIGRTMIN + 5; }

extern "C" void on_lease_break(int, siginfo_t* info, void*) {
    const int saved = errno;
    const int fd = info->si_fd;
    for (lease_slot& s : g_slots)
        if (s.fd.load() == fd) s.broken.store(true);
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    errno = saved;
}

bool install_handler() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_lease_break;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        ok = ::sigaction(break_signal(), &sa, nullptr) == 0;
    });
    return ok;
}

lease_slot* slot_of(int fd) {
    for (lease_slot& s : g_slots)
        if (s.fd.load() == fd) return &s;
    return nullptr;
}

}  // namespace

guard_state guard_from_writers(std::int32_t handle) {
    const int fd = native_read_fd(handle);
    if (fd < 0 || !install_handler() || guards_refused_for_test) return guard_state::unguarded;
    lease_slot* slot = nullptr;
    for (lease_slot& s : g_slots) {
        int free_fd = -1;
        if (s.fd.compare_exchange_strong(free_fd, fd)) {
            slot = &s;
            break;
        }
    }
    if (!slot) return guard_state::unguarded;
    slot->broken.store(false);
    // The signal first: a break right after the lease is granted must not reach
    // the default action of SIGIO, which ends the program.
    if (::fcntl(fd, F_SETSIG, break_signal()) != 0) {
        slot->fd.store(-1);
        return guard_state::unguarded;
    }
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        const int e = errno;
        slot->fd.store(-1);
        return e == EAGAIN ? guard_state::open_for_writing : guard_state::unguarded;
    }
    // To this thread, which holds the signal back while it finishes a proof.
    thread_local const pid_t tid = ::gettid();
    f_owner_ex owner{F_OWNER_TID, tid};
    (void)::fcntl(fd, F_SETOWN_EX, &owner);
    return guard_state::guarded;
}

bool guard_held(std::int32_t handle) {
    const int fd = native_read_fd(handle);
    const lease_slot* slot = fd < 0 ? nullptr : slot_of(fd);
    return slot && !slot->broken.load() && ::fcntl(fd, F_GETLEASE) == F_RDLCK;
}

void drop_guard(std::int32_t handle) {
    const int fd = native_read_fd(handle);
    lease_slot* slot = fd < 0 ? nullptr : slot_of(fd);
    if (!slot) return;
    (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    slot->fd.store(-1);
}

void expire_guards_for_test() {
    for (lease_slot& s : g_slots)
        if (const int fd = s.fd.load(); fd >= 0) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
}

namespace {

// The first line of a /proc file that starts with `key`, after it.
std::optional<std::string> proc_field(const std::string& file, std::string_view key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    return std::nullopt;
}

bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// A mapping of the file in /proc/PID/maps that its process may write: shared
// and writable ("rw-s"), on the file's device and inode.
bool mapped_for_writing(const std::string& pid, const struct stat& st) {
    std::ifstream in("/proc/" + pid + "/maps");
    std::string line;
    char dev[32];
    while (std::getline(in, line)) {
        unsigned long long ino = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%*s %7s %*s %31s %llu", perms, dev, &ino) != 3) continue;
        if (ino != st.st_ino || perms[1] != 'w' || perms[3] != 's') continue;
        unsigned maj = 0, min = 0;
        if (std::sscanf(dev, "%x:%x", &maj, &min) == 2 && makedev(maj, min) == st.st_dev)
            return true;
    }
    return false;
}

// A descriptor of PID open for writing on the file (mount and inode, from
// /proc/PID/fdinfo: no other process's file is stat'ed, which a hung network
// file system would make wait).
bool open_for_writing_by(const std::string& pid, const struct stat& st, std::uint64_t mount) {
    const std::string folder = "/proc/" + pid + "/fdinfo";
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;  // another user's, where the program may not look
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        if (!all_digits(e->d_name)) continue;
        const std::string info = folder + "/" + e->d_name;
        const auto ino = proc_field(info, "ino:");
        const auto mnt = proc_field(info, "mnt_id:");
        if (!ino || std::strtoull(ino->c_str(), nullptr, 10) != st.st_ino) continue;
        if (mount != 0 && mnt && std::strtoull(mnt->c_str(), nullptr, 10) != mount) continue;
        const auto flags = proc_field(info, "flags:");
        if (flags && (std::strtoul(flags->c_str(), nullptr, 8) & O_ACCMODE) != O_RDONLY) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Whether an ACL gives write to a named user or group (system.posix_acl_access:
// a version word, then entries of tag, permissions and id).
bool acl_lets_others_write(int fd) {
    unsigned char buf[4096];
    const ssize_t n = ::fgetxattr(fd, "system.posix_acl_access", buf, sizeof buf);
    if (n < 4) return false;
    for (ssize_t at = 4; at + 8 <= n; at += 8) {
        const unsigned tag = buf[at] | (buf[at + 1] << 8);
        const unsigned perm = buf[at + 2] | (buf[at + 3] << 8);
        constexpr unsigned user = 0x02, group = 0x08;
        if ((tag == user || tag == group) && (perm & 2) != 0) return true;
    }
    return false;
}

}  // namespace

writers_seen writers_without_guard(std::int32_t handle) {
    const int fd = native_read_fd(handle);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return writers_seen::others_may_write;
    // Its owner may always write it (or make it writable); so may its group
    // and others where its mode or its ACL says so.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
        acl_lets_others_write(fd))
        return writers_seen::others_may_write;
    struct statx sx;
    std::uint64_t mount = 0;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID))
        mount = sx.stx_mnt_id;
    DIR* procs = ::opendir("/proc");
    if (!procs) return writers_seen::open_for_writing;  // cannot be told: taken as open
    writers_seen seen = writers_seen::none;
    while (const dirent* e = ::readdir(procs)) {
        if (!all_digits(e->d_name)) continue;
        const std::string pid = e->d_name;
        if (mapped_for_writing(pid, st) || open_for_writing_by(pid, st, mount)) {
            seen = writers_seen::open_for_writing;
            break;
        }
    }
    ::closedir(procs);
    return seen;
}

writers_held_back::writers_held_back() {
    if (!install_handler()) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, break_signal());
    active_ = ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

writers_held_back::~writers_held_back() {
    if (!active_) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, break_signal());
    // A break held back is handled now: the lease goes, the writer goes on.
    (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace ds::plat
