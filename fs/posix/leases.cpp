// Guards against writers (POSIX): read leases. The kernel grants one only while
// no process has the file open for writing (a writable shared mapping counts),
// and tells the holder with a signal when a process opens it for writing or
// truncates it; the writer waits until the lease is given up. The handler gives
// it up at once and notes the break, so a writer never waits on us and the pair
// being proved is taken as not proved.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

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
    if (fd < 0 || !install_handler()) return guard_state::unguarded;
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
