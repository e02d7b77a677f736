// The proof against what can show one file twice or change it unseen: an overlay
// with xino, a FUSE mirror, a path through another mount namespace, a folder
// swapped for a link during the run, a writer that moves no time stamp. Every
// content that existed before a deletion exists after it, and no protected file
// is renamed or deleted. Cases that mount run in the process's own mount
// namespace and skip without root.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "dedup/grouping.h"
#include "delete/protocol.h"
#include "delete_fixture.h"
#include "support/scoped_mount.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;
using testing::scoped_mount;
using testing::temp_tree;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every content held by a regular file below the folders.
std::multiset<std::string> contents(std::initializer_list<fs::path> roots) {
    std::multiset<std::string> out;
    for (const auto& root : roots) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && !it->is_symlink()) out.insert(slurp(it->path()));
    }
    return out;
}

std::set<std::string> distinct(const std::multiset<std::string>& m) { return {m.begin(), m.end()}; }

// Waits for a child with a deadline; kills it when the deadline passes.
bool wait_child(pid_t pid, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    (void)::waitpid(pid, nullptr, 0);
    return false;
}

// A FUSE mount made by running a program (bindfs), taken down on every way out.
class fuse_mount {
  public:
    fuse_mount(const std::string& command, fs::path at) : at_(std::move(at)) {
        if (!testing::mounts_are_private) {
            error_ = testing::enter_private_mount_namespace();
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            error_ = "no /dev/fuse here";
            return;
        }
        if (std::system(
                ("command -v " + command.substr(0, command.find(' ')) + " >/dev/null").c_str()) !=
            0) {
            error_ = command.substr(0, command.find(' ')) + " is not installed";
            return;
        }
        if (std::system((command + " 2>/dev/null").c_str()) != 0) {
            error_ = "cannot mount " + command;
            return;
        }
        mounted_ = true;
    }
    ~fuse_mount() {
        if (mounted_) (void)::umount2(at_.c_str(), MNT_DETACH);
    }
    fuse_mount(const fuse_mount&) = delete;
    fuse_mount& operator=(const fuse_mount&) = delete;
    [[nodiscard]] const std::string& error() const { return error_; }

  private:
    fs::path at_;
    bool mounted_ = false;
    std::string error_;
};

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// One pair seen through a mount that can show one file twice: the copy stays,
// with the reason, and the check never groups the file with itself.
struct alias_case {
    const char* name;
    const char* ref;
    const char* copy;
    const char* check_folders[2];  // folders scanned for the check, in this order
};

const alias_case overlay_cases[] = {
    {"xino overlay: merged for lower", "merged/only.bin", "lower/only.bin", {"merged", "lower"}},
    {"xino overlay: lower for merged", "lower/only.bin", "merged/only.bin", {"lower", "merged"}},
};

// Runs the deletion of c.copy against c.ref, then the check over both folders.
void expect_kept_and_never_grouped(delete_fixture& f, const alias_case& c) {
    const std::string bytes = slurp(f.tree.path(c.copy));
    const auto before = distinct(contents({f.tree.root()}));
    f.add_row(f.tree.u16(c.ref), static_cast<std::int64_t>(bytes.size()), 0, 1);
    const long marked =
        f.add_row(f.tree.u16(c.copy), static_cast<std::int64_t>(bytes.size()), 1, 1);
    const reference_rows refs(f.w.dw_2);
    const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16(c.copy));
    EXPECT_EQ(r.outcome, delete_outcome::failed);
    EXPECT_EQ(r.reason, delete_reason::aliasing_fs);
    EXPECT_EQ(distinct(contents({f.tree.root()})), before);

    // The check over both folders, in both modes: one file, no group.
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete check" : "neighbour check");
        (void)f.w.dw_2.reset();
        f.add_row(f.tree.u16(std::string(c.check_folders[0]) + "/only.bin"),
                  static_cast<std::int64_t>(bytes.size()), 0, 0);
        f.add_row(f.tree.u16(std::string(c.check_folders[1]) + "/only.bin"),
                  static_cast<std::int64_t>(bytes.size()), 0, 0);
        f.w.cbx_complete = complete;
        f.w.ib_checked_repeat = false;
        f.h.answers = {2};
        cb_preprogress_clicked(f.w, f.h);
        for (long row = 1; row <= f.w.dw_2.rowcount(); ++row)
            EXPECT_EQ(f.w.dw_2.getitemint(row, icol_filegroup).value_or(0), 0) << row;
    }
}

TEST(DeleteProof, AnOverlayWithXinoIsNotTwoFiles) {
    for (const auto& c : overlay_cases) {
        SCOPED_TRACE(c.name);
        delete_fixture f;
        // The upper layer on another file system than the lower one, so the
        // overlay numbers its files itself (xino).
        f.tree.pattern_file("lower/only.bin", 5000, 3);
        for (const char* d : {"up", "merged"}) f.tree.dir(d);
        if (!testing::mounts_are_private) GTEST_SKIP() << testing::enter_private_mount_namespace();
        if (::mount("ds-up", f.tree.path("up").c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        const auto up_gone = [&] { (void)::umount2(f.tree.path("up").c_str(), MNT_DETACH); };
        f.tree.dir("up/u");
        f.tree.dir("up/w");
        const std::string options = "lowerdir=" + f.tree.path("lower").string() +
                                    ",upperdir=" + f.tree.path("up/u").string() +
                                    ",workdir=" + f.tree.path("up/w").string() + ",xino=on";
        if (::mount("overlay", f.tree.path("merged").c_str(), "overlay", 0, options.c_str()) != 0) {
            up_gone();
            GTEST_SKIP() << "cannot mount an overlay with xino: " << std::strerror(errno);
        }
        expect_kept_and_never_grouped(f, c);
        (void)::umount2(f.tree.path("merged").c_str(), MNT_DETACH);
        up_gone();
    }
}

// A FUSE mirror that serves cached bytes: the mirror's file equals the copy on
// disk while the real file has other bytes now.
TEST(DeleteProof, AFuseMirrorIsNeverTakenForAnotherFile) {
    delete_fixture f;
    const std::string old_bytes(4000, 'o');
    f.tree.file("real/v.bin", old_bytes);
    f.tree.file("disk/v.bin", old_bytes);
    f.tree.dir("mirror");
    const fuse_mount m("bindfs -o kernel_cache " + quoted(f.tree.path("real")) + " " +
                           quoted(f.tree.path("mirror")),
                       f.tree.path("mirror"));
    if (!m.error().empty()) GTEST_SKIP() << m.error();
    ASSERT_EQ(slurp(f.tree.path("mirror/v.bin")), old_bytes);  // now in the mirror's cache
    // Edited under real/ with its time set back: the mirror still serves the old bytes.
    const auto t = fs::last_write_time(f.tree.path("real/v.bin"));
    {
        std::fstream out(f.tree.path("real/v.bin"),
                         std::ios::in | std::ios::out | std::ios::binary);
        out << "NEW";
    }
    fs::last_write_time(f.tree.path("real/v.bin"), t);
    const std::string new_bytes = slurp(f.tree.path("real/v.bin"));

    f.add_row(f.tree.u16("mirror/v.bin"), 4000, 0, 1);
    const long marked = f.add_row(f.tree.u16("disk/v.bin"), 4000, 1, 1);
    const reference_rows refs(f.w.dw_2);
    const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("disk/v.bin"));
    EXPECT_EQ(r.outcome, delete_outcome::failed);
    EXPECT_EQ(r.reason, delete_reason::aliasing_fs);
    EXPECT_EQ(slurp(f.tree.path("disk/v.bin")), old_bytes);
    EXPECT_EQ(slurp(f.tree.path("real/v.bin")), new_bytes);

    // The check never groups a file with its mirror.
    (void)f.w.dw_2.reset();
    f.add_row(f.tree.u16("mirror/v.bin"), 4000, 0, 0);
    f.add_row(f.tree.u16("real/v.bin"), 4000, 0, 0);
    f.h.answers = {2};
    cb_preprogress_clicked(f.w, f.h);
    for (long row = 1; row <= f.w.dw_2.rowcount(); ++row)
        EXPECT_EQ(f.w.dw_2.getitemint(row, icol_filegroup).value_or(0), 0) << row;
}

// A process in a mount namespace of its own, whose working folder is a bind
// mount of a protected folder over a data folder's place: its /proc/<pid>/cwd
// reaches the protected files, while the link's text names the data folder here.
TEST(DeleteProof, APathThroughAnotherMountNamespaceIsJudgedByWhatItReaches) {
    if (!testing::mounts_are_private) GTEST_SKIP() << testing::enter_private_mount_namespace();
    temp_tree sys("/var/tmp");  // the protected area
    sys.file("tool.conf", "system setting");
    delete_fixture f;
    f.tree.file("ref/tool.conf", "system setting");
    f.tree.file("data/tool.conf", "system setting");  // where the text leads here
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c = 'x';
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(sys.root().c_str(), f.tree.path("data").c_str(), nullptr, MS_BIND, nullptr) !=
                0 ||
            ::chdir(f.tree.path("data").c_str()) != 0)
            c = 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    if (c != 'x') {
        (void)!::write(done[1], &c, 1);
        (void)wait_child(child, 10);
        GTEST_SKIP() << "cannot make the other namespace";
    }
    const std::u16string copy = from_utf8("/proc/" + std::to_string(child) + "/cwd/tool.conf");
    f.add_row(f.tree.u16("ref/tool.conf"), 14, 0, 1);
    const long marked = f.add_row(copy, 14, 1, 1);
    const reference_rows refs(f.w.dw_2);
    const delete_result r = delete_checked(f.w, f.h, refs, marked, copy);
    (void)!::write(done[1], &c, 1);
    EXPECT_TRUE(wait_child(child, 10));
    EXPECT_NE(r.outcome, delete_outcome::deleted);
    EXPECT_EQ(slurp(sys.path("tool.conf")), "system setting");
    EXPECT_EQ(slurp(f.tree.path("data/tool.conf")), "system setting");
    std::size_t in_sys = 0;
    for (const auto& e : fs::directory_iterator(sys.root())) (void)e, ++in_sys;
    EXPECT_EQ(in_sys, 1u);  // nothing renamed aside there
}

// The copy's folder exchanged for a link to a protected folder just after the
// checks: the rename, the opens and the unlink stay in the folder checked.
struct swap_case {
    const char* name;
    bool copy_is_a_link_of_the_protected_file;
};

TEST(DeleteProof, AFolderSwappedForALinkAfterTheChecksChangesNothing) {
    for (const swap_case c : {swap_case{"a copy of its own", false},
                              swap_case{"the copy a hard link of a protected file", true}}) {
        SCOPED_TRACE(c.name);
        temp_tree sys("/var/tmp");
        sys.file("x.bin", "protected bytes");
        delete_fixture f;
        f.tree.file("a/x.bin", "protected bytes");
        if (c.copy_is_a_link_of_the_protected_file) {
            f.tree.dir("c");
            std::error_code ec;
            fs::create_hard_link(sys.path("x.bin"), f.tree.path("c/x.bin"), ec);
            if (ec) GTEST_SKIP() << "/var/tmp and the test folder are two file systems";
        } else {
            f.tree.file("c/x.bin", "protected bytes");
        }
        f.tree.symlink("swap", sys.root());
        f.add_row(f.tree.u16("a/x.bin"), 15, 0, 1);
        const long marked = f.add_row(f.tree.u16("c/x.bin"), 15, 1, 1);
        bool swapped = false;
        delete_step_hook = [&](delete_step s, std::u16string_view) {
            if (s != delete_step::checked) return;
            swapped = ::renameat2(AT_FDCWD, f.tree.path("c").c_str(), AT_FDCWD,
                                  f.tree.path("swap").c_str(), RENAME_EXCHANGE) == 0;
        };
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("c/x.bin"));
        delete_step_hook = nullptr;
        ASSERT_TRUE(swapped) << std::strerror(errno);
        // The copy went from the folder that was checked, now named "swap".
        EXPECT_EQ(r.outcome, delete_outcome::deleted);
        EXPECT_FALSE(fs::exists(f.tree.path("swap/x.bin")));
        EXPECT_EQ(slurp(sys.path("x.bin")), "protected bytes");
        EXPECT_EQ(slurp(f.tree.path("a/x.bin")), "protected bytes");
        std::size_t in_sys = 0;
        for (const auto& e : fs::directory_iterator(sys.root())) (void)e, ++in_sys;
        EXPECT_EQ(in_sys, 1u);
        // The next file of that folder: "c" now leads into the protected area.
        f.tree.file("swap/y.bin", "protected bytes");
        sys.file("y.bin", "protected bytes");
        (void)f.w.dw_2.reset();
        f.w.scanned.clear();  // as a new scan finds it
        f.add_row(f.tree.u16("a/x.bin"), 15, 0, 1);
        const long next = f.add_row(f.tree.u16("c/y.bin"), 15, 1, 1);
        const reference_rows refs2(f.w.dw_2);
        EXPECT_EQ(delete_checked(f.w, f.h, refs2, next, f.tree.u16("c/y.bin")).outcome,
                  delete_outcome::protected_area);
        EXPECT_TRUE(fs::exists(sys.path("y.bin")));
    }
}

// A writer that moves no time stamp: the reference mapped writable by a program
// that dirtied a page and writes again during the comparison, or a program that
// opens a file for writing during the proof.
struct writer_case {
    const char* name;
    const char* which;   // the file written: "a/ref.bin" or the copy
    bool mapped_before;  // mapped writable before the deletion starts
    delete_reason reason;
};

const writer_case writer_cases[] = {
    {"the reference mapped writable and dirtied", "a/ref.bin", true,
     delete_reason::open_for_writing},
    {"the copy mapped writable and dirtied", "b/copy.bin", true, delete_reason::open_for_writing},
    {"the reference opened for writing during the proof, same bytes written", "a/ref.bin", false,
     delete_reason::written_meanwhile},
    {"the copy opened for writing during the proof, same bytes written", "b/copy.bin", false,
     delete_reason::written_meanwhile},
};

TEST(DeleteProof, AWriterDuringTheProofKeepsTheCopy) {
    const std::string bytes(3 * 4096, 'm');
    for (const auto& c : writer_cases) {
        SCOPED_TRACE(c.name);
        delete_fixture f;
        f.add_file("a/ref.bin", bytes, 0, 1);
        const long marked = f.add_file("b/copy.bin", bytes, 1, 1);
        void* map = MAP_FAILED;
        int map_fd = -1;
        if (c.mapped_before) {
            map_fd = ::open(f.tree.path(c.which).c_str(), O_RDWR);
            ASSERT_GE(map_fd, 0);
            map = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, map_fd, 0);
            ASSERT_NE(map, MAP_FAILED);
            ::close(map_fd);                   // the mapping alone keeps it open for writing
            static_cast<char*>(map)[0] = 'm';  // dirtied, same byte
        }
        bool wrote = false;
        delete_step_hook = [&](delete_step s, std::u16string_view name) {
            if (s != delete_step::opened || c.mapped_before) return;
            // Another program opens it for writing (waiting for our lease to go),
            // writes the same bytes and puts the time back.
            const std::string target =
                std::string(c.which) == "a/ref.bin" ? f.tree.path(c.which).string() : to_utf8(name);
            const pid_t child = ::fork();
            if (child == 0) {
                struct stat st;
                const int fd = ::open(target.c_str(), O_WRONLY);
                if (fd < 0 || ::fstat(fd, &st) != 0 || ::pwrite(fd, "m", 1, 0) != 1) ::_exit(1);
                const timespec times[2] = {st.st_atim, st.st_mtim};
                ::_exit(::futimens(fd, times) == 0 ? 0 : 1);
            }
            wrote = child > 0 && wait_child(child, 20);
        };
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"));
        delete_step_hook = nullptr;
        if (map != MAP_FAILED) ::munmap(map, bytes.size());
        if (!c.mapped_before) {
            EXPECT_TRUE(wrote) << "the writer did not finish within 20 s";
        }
        EXPECT_EQ(r.outcome, delete_outcome::failed);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(slurp(f.tree.path("a/ref.bin")), bytes);
        EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), bytes);
    }
}

}  // namespace
}  // namespace ds

#endif
