// No action without a guard, no guard outlived: where no lease can be held
// (the user is not the owner, a file system without leases, a stacked one),
// the copy goes only when no one else may write the pair and no process has it
// open or mapped for writing; a lease that breaks while the program stalls in
// the guarded window (the kernel's lease-break-time ran out, simulated without
// changing it) keeps the copy, before the act or by undoing it. The trash runs
// without a guard. Every content survives.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "delete/protocol.h"
#include "delete_fixture.h"
#include "fs/folders.h"
#include "support/scoped_mount.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;
using testing::scoped_env;
using testing::scoped_mount;

constexpr uid_t other_uid = 65534;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool wait_child(pid_t child, int seconds, int* status = nullptr) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int st = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(child, &st, WNOHANG) == child) {
            if (status) *status = st;
            return WIFEXITED(st) && WEXITSTATUS(st) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    (void)::waitpid(child, nullptr, 0);
    return false;
}

// Whether the kernel shows a lease of the file being broken (its writer waits).
bool lease_breaking(const fs::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string ino = ":" + std::to_string(st.st_ino) + " ";
    while (std::getline(locks, line))
        if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
            line.find(ino) != std::string::npos)
            return true;
    return false;
}

// A writer that opens the file (waiting for the lease, as every writer must)
// and writes other bytes of the same size: forked now, done by `done`.
struct writer {
    pid_t pid = -1;
    explicit writer(const fs::path& file) {
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(file.c_str(), O_WRONLY);
            ::_exit(fd >= 0 && ::pwrite(fd, "W", 1, 0) == 1 ? 0 : 1);
        }
    }
    bool done() { return pid > 0 && wait_child(pid, 20); }
};

// The program held in the guarded window past the lease's break time: a
// writer of the kept file waits on its lease, then the kernel (here its stand-in,
// expire_guards_for_test) ends the lease without telling the program, and the
// writer writes. At `acting` the act has not happened; at `acted` it has (for
// the hard link: the kept file has the copy's name), and is undone.
TEST(Guards, AStallPastTheLeaseBreakKeepsTheCopy) {
    const std::string bytes(8192, 'b');
    for (const delete_step at : {delete_step::acting, delete_step::acted}) {
        for (const copy_action action :
             {copy_action::remove, copy_action::trash, copy_action::hardlink}) {
            SCOPED_TRACE(std::string(word_of(action)) +
                         (at == delete_step::acting ? ", before the act" : ", after the act"));
            delete_fixture f;
            scoped_env trash("XDG_DATA_HOME", f.tree.path("data").c_str());
            f.add_file("a/ref.bin", bytes, 0, 1);
            const long marked = f.add_file("b/copy.bin", bytes, 1, 1);
            bool wrote = false, broke = false;
            delete_step_hook = [&](delete_step s, std::u16string_view) {
                if (s != at) return;
                writer w(f.tree.path("a/ref.bin"));
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!(broke = lease_breaking(f.tree.path("a/ref.bin"))) &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                plat::expire_guards_for_test();
                wrote = w.done();
            };
            const reference_rows refs(f.w.dw_2);
            const delete_result r =
                act_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"), action);
            delete_step_hook = nullptr;
            EXPECT_TRUE(broke) << "no writer waited on the lease within 10 s";
            EXPECT_TRUE(wrote) << "the writer did not write within 20 s";
            EXPECT_EQ(r.outcome, delete_outcome::failed);
            EXPECT_EQ(r.reason, delete_reason::written_meanwhile);
            EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), bytes);
            EXPECT_EQ(slurp(f.tree.path("a/ref.bin")), "W" + bytes.substr(1));
        }
    }
}

// Files of another owner in a folder the user acting (a numeric uid) may
// write: no lease can be had, the owner may write them, and a writer with a
// shared mapping dirtied before the run changes the kept file without moving a
// time stamp. The copy stays, saying why.
TEST(Guards, NoLeaseAndAnotherMayWriteKeepsTheCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another uid needs root";
    // A root whose "/" only its owner may search (a debootstrap root unpacked
    // from a private temporary folder is 0700) keeps every other uid out.
    for (fs::path p = fs::temp_directory_path();; p = p.parent_path()) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << "another uid cannot search " << p << " here";
        if (p == p.root_path()) break;
    }
    const std::string bytes(3 * 4096, 'm');
    for (const copy_action action : {copy_action::remove, copy_action::hardlink}) {
        SCOPED_TRACE(word_of(action));
        delete_fixture f;
        f.add_file("a/ref.bin", bytes, 0, 1);
        const long marked = f.add_file("b/copy.bin", bytes, 1, 1);
        ASSERT_EQ(::chmod(f.tree.root().c_str(), 0755), 0);
        for (const char* d : {"a", "b"}) {
            ASSERT_EQ(::chmod(f.tree.path(d).c_str(), 0777), 0);
        }
        const fs::path state = f.tree.dir("state");
        ASSERT_EQ(::chown(state.c_str(), other_uid, other_uid), 0);
        const int map_fd = ::open(f.tree.path("a/ref.bin").c_str(), O_RDWR);
        ASSERT_GE(map_fd, 0);
        auto* map = static_cast<char*>(
            ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, map_fd, 0));
        ASSERT_NE(map, MAP_FAILED);
        ::close(map_fd);
        map[0] = 'm';  // dirtied before the run
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("XDG_STATE_HOME", state.c_str(), 1);
            if (::setresgid(other_uid, other_uid, other_uid) != 0 ||
                ::setresuid(other_uid, other_uid, other_uid) != 0)
                ::_exit(2);
            const reference_rows refs(f.w.dw_2);
            const delete_result r =
                act_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"), action);
            ::_exit(r.outcome == delete_outcome::failed && r.reason == delete_reason::unguarded
                        ? 0
                        : 10 + static_cast<int>(r.reason));
        }
        int status = 0;
        const bool kept = wait_child(child, 20, &status);
        map[1] = 'X';  // the writer goes on
        ::munmap(map, bytes.size());
        EXPECT_TRUE(kept) << "the child said " << WEXITSTATUS(status);
        EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), bytes);
        EXPECT_EQ(slurp(f.tree.path("a/ref.bin")), "mX" + bytes.substr(2));
    }
}

// Where no lease is granted to the owner either (as on a file system without
// leases), the pair goes only when no one else may write it and no process
// has it open or mapped for writing.
TEST(Guards, WithoutALeaseOnlyTheUsersOwnUnopenedFilesGo) {
    const std::string bytes(4096, 'o');
    struct open_case {
        const char* name;
        mode_t mode;
        int hold;  // 0: nothing; 1: a child holds it open for writing; 2: mapped
        bool done;
        delete_reason reason;
    };
    const open_case cases[] = {
        {"the user's own files, open nowhere", 0644, 0, true, delete_reason::none},
        {"the kept file writable by others", 0666, 0, false, delete_reason::unguarded},
        {"the kept file open for writing in another process", 0644, 1, false,
         delete_reason::open_for_writing},
        {"the kept file mapped writable in another process", 0644, 2, false,
         delete_reason::open_for_writing},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.name);
        delete_fixture f;
        f.add_file("a/ref.bin", bytes, 0, 1);
        const long marked = f.add_file("b/copy.bin", bytes, 1, 1);
        ASSERT_EQ(::chmod(f.tree.path("a/ref.bin").c_str(), c.mode), 0);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t holder = -1;
        if (c.hold != 0) {
            holder = ::fork();
            if (holder == 0) {
                const int fd = ::open(f.tree.path("a/ref.bin").c_str(), O_RDWR);
                if (c.hold == 2) {
                    (void)::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                    ::close(fd);
                }
                (void)::write(ready[1], "r", 1);
                ::pause();
                ::_exit(0);
            }
            char r;
            ASSERT_EQ(::read(ready[0], &r, 1), 1);
        }
        plat::guards_refused_for_test = true;
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"));
        plat::guards_refused_for_test = false;
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            (void)::waitpid(holder, nullptr, 0);
        }
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_EQ(r.outcome, c.done ? delete_outcome::deleted : delete_outcome::failed);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(f.exists("b/copy.bin"), !c.done);
        EXPECT_EQ(slurp(f.tree.path("a/ref.bin")), bytes);
    }
}

// An overlay: the lease would be on the overlay's file and miss a writer of
// the layer below, so nothing but the trash acts there, and says why.
TEST(Guards, OnAnOverlayOnlyTheTrashActs) {
    if (!testing::mounts_are_private) GTEST_SKIP() << testing::enter_private_mount_namespace();
    for (const copy_action action : {copy_action::remove, copy_action::trash}) {
        SCOPED_TRACE(word_of(action));
        delete_fixture f;
        f.tree.file("lower/a/ref.bin", "stacked bytes");
        f.tree.file("lower/b/copy.bin", "stacked bytes");
        // Two files of one time to the nanosecond may be one file there.
        f.tree.set_mtime("lower/a/ref.bin", 1'500'000'000);
        for (const char* d : {"upper", "work", "view", "data"}) f.tree.dir(d);
        auto m = scoped_mount::overlay(f.tree.path("lower"), f.tree.path("upper"),
                                       f.tree.path("work"), f.tree.path("view"));
        if (!m.error().empty()) GTEST_SKIP() << m.error();
        scoped_env trash("XDG_DATA_HOME", f.tree.path("view/data").c_str());
        f.add_row(f.tree.u16("view/a/ref.bin"), 13, 0, 1);
        const long marked = f.add_row(f.tree.u16("view/b/copy.bin"), 13, 1, 1);
        const reference_rows refs(f.w.dw_2);
        const delete_result r =
            act_checked(f.w, f.h, refs, marked, f.tree.u16("view/b/copy.bin"), action);
        if (action == copy_action::trash) {
            EXPECT_EQ(r.outcome, delete_outcome::deleted) << static_cast<int>(r.reason);
        } else {
            EXPECT_EQ(r.outcome, delete_outcome::failed);
            EXPECT_EQ(r.reason, delete_reason::unguarded_fs);
            EXPECT_EQ(note_for(r), u"删除失败: 无法阻止其他程序写入 (FUSE/网络文件系统)");
            EXPECT_EQ(slurp(f.tree.path("view/b/copy.bin")), "stacked bytes");
        }
        EXPECT_EQ(slurp(f.tree.path("lower/b/copy.bin")), "stacked bytes");
    }
}

}  // namespace
}  // namespace ds

#endif
