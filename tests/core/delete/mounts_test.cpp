// Deletion through mounts (root only, skipped otherwise): one file seen through an
// overlay is not two files, a bind mount of a protected folder is protected, a
// bind mount of a data folder is not.
#ifndef _WIN32

#include "fs/mounts.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "delete/delete_all.h"
#include "delete/protocol.h"
#include "delete_fixture.h"
#include "support/scoped_mount.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;
using testing::scoped_mount;
using testing::temp_tree;

struct mount_case {
    const char* name;
    // Makes the files and mounts below the fixture's tree (and `outside`, a
    // folder of the protected area); returns the reference's and the copy's path.
    std::optional<scoped_mount> (*setup)(delete_fixture&, const temp_tree& outside);
    const char* ref;
    const char* copy;
    delete_outcome outcome;
};

// One file, lower/only.bin, also seen as merged/only.bin through an overlay.
std::optional<scoped_mount> overlay_of_one_file(delete_fixture& f, const temp_tree&) {
    f.tree.file("lower/only.bin", "only copy");
    f.tree.dir("upper");
    f.tree.dir("work");
    f.tree.dir("merged");
    return std::optional(scoped_mount::overlay(f.tree.path("lower"), f.tree.path("upper"),
                                               f.tree.path("work"), f.tree.path("merged")));
}

// Two equal files in data/, also seen through the bind mount databind/.
std::optional<scoped_mount> data_bind(delete_fixture& f, const temp_tree&) {
    f.tree.file("data/ref.bin", "data copy");
    f.tree.file("data/copy.bin", "data copy");
    f.tree.dir("databind");
    return std::optional(scoped_mount::bind(f.tree.path("data"), f.tree.path("databind")));
}

const mount_case mount_cases[] = {
    {"overlay: the lower file is the merged file", overlay_of_one_file, "merged/only.bin",
     "lower/only.bin", delete_outcome::failed},
    {"overlay: the merged file is the lower file", overlay_of_one_file, "lower/only.bin",
     "merged/only.bin", delete_outcome::failed},
    {"bind mount of a protected folder",
     [](delete_fixture& f, const temp_tree& outside) {
         f.tree.dir("sysbind");
         return std::optional(scoped_mount::bind(outside.root(), f.tree.path("sysbind")));
     },
     "sysbind/ref.bin", "sysbind/copy.bin", delete_outcome::protected_area},
    {"bind mount of a data folder", data_bind, "data/ref.bin", "databind/copy.bin",
     delete_outcome::deleted},
    {"bind mount of a data folder: the reference through it", data_bind, "databind/ref.bin",
     "data/ref.bin", delete_outcome::failed},
    {"a file mounted onto the copy's name",
     [](delete_fixture& f, const temp_tree&) {
         f.tree.file("data/ref.bin", "data copy");
         f.tree.file("data/other.bin", "data copy");
         f.tree.file("onto/copy.bin", "data copy");
         return std::optional(
             scoped_mount::bind(f.tree.path("data/other.bin"), f.tree.path("onto/copy.bin")));
     },
     "data/ref.bin", "onto/copy.bin", delete_outcome::failed},
};

TEST(DeleteThroughMounts, OneFileIsNeverDeletedForItselfNorTheSystemThroughABind) {
    for (const auto& c : mount_cases) {
        SCOPED_TRACE(c.name);
        // /var/tmp is in the protected area and open to everyone.
        temp_tree outside("/var/tmp");
        outside.file("ref.bin", "system copy");
        outside.file("copy.bin", "system copy");
        delete_fixture f;
        const std::optional<scoped_mount> m = c.setup(f, outside);
        if (!m->error().empty()) GTEST_SKIP() << m->error();
        const std::string bytes = [&] {
            std::ifstream in(f.tree.path(c.copy), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        f.add_row(f.tree.u16(c.ref), static_cast<std::int64_t>(bytes.size()), 0, 1);
        const long marked =
            f.add_row(f.tree.u16(c.copy), static_cast<std::int64_t>(bytes.size()), 1, 1);
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16(c.copy));
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_TRUE(f.exists(c.ref));
        EXPECT_EQ(f.exists(c.copy), c.outcome != delete_outcome::deleted);
        EXPECT_TRUE(fs::exists(outside.path("copy.bin")));
    }
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A mount made just after one copy was checked and taken down two copies later.
struct mid_run_mount {
    const char* name;
    // Mounts in the fixture's tree (copies in b/, references in a/, `sys` a
    // folder of the protected area holding files equal to the copies).
    scoped_mount (*mount)(delete_fixture&, const temp_tree& sys);
};

const mid_run_mount mid_run_mounts[] = {
    {"a data folder bound elsewhere",
     [](delete_fixture& f, const temp_tree&) {
         return scoped_mount::bind(f.tree.path("x"), f.tree.path("y"));
     }},
    // In a chroot this leaves the root's place untold: nothing may go meanwhile.
    {"a file bound onto another",
     [](delete_fixture& f, const temp_tree&) {
         return scoped_mount::bind(f.tree.path("x/file"), f.tree.path("y/file"));
     }},
    {"a protected folder bound over the copies' folder",
     [](delete_fixture& f, const temp_tree& sys) {
         return scoped_mount::bind(sys.root(), f.tree.path("b"));
     }},
    {"the copies' folder bound over the references' folder",
     [](delete_fixture& f, const temp_tree&) {
         return scoped_mount::bind(f.tree.path("b"), f.tree.path("a"));
     }},
};

// Runs "删除所有重复文件" over six pairs with each mount of mid_run_mounts made
// and removed during the run, then once more; returns what went wrong, empty
// when nothing did. Every content must survive each run, the protected files
// stay as they were, and the second run must delete every copy the first left.
std::string run_with_mounts_made_and_removed() {
    std::string failures;
    auto fail = [&](const std::string& what) { failures += what + "\n"; };
    constexpr int pairs = 6;
    for (const mid_run_mount& c : mid_run_mounts) {
        temp_tree sys("/var/tmp");
        delete_fixture f;
        f.tree.file("x/file", "x");
        f.tree.file("y/file", "y");
        for (int i = 0; i < pairs; ++i) {
            const std::string bytes = "content " + std::to_string(i);
            const std::string name = "f" + std::to_string(i) + ".bin";
            f.add_file("a/" + name, bytes, 0, i + 1, 0);
            f.add_file("b/" + name, bytes, 1, i + 1, 1);
            sys.file(name, bytes);
        }
        // Mounted between the second copy's checks and its rename, unmounted after
        // two more pairs (the run yields once per row: reference, then copy).
        std::optional<scoped_mount> m;
        int checked = 0;
        long long mounted_at = 0;
        delete_step_hook = [&](delete_step s, std::u16string_view) {
            if (s == delete_step::checked && ++checked == 2) {
                m.emplace(c.mount(f, sys));
                mounted_at = f.h.yields;
            }
        };
        f.h.on_yield = [&](long long yield_no, scripted_host&) {
            if (m && yield_no >= mounted_at + 5) m.reset();
        };
        for (int run = 1; run <= 2; ++run) {
            f.h.answers = {1, 1};
            ue_del_all(f.w, f.h);
            delete_step_hook = nullptr;
            if (m && !m->error().empty()) return m->error();
            m.reset();
            for (int i = 0; i < pairs; ++i) {
                const std::string name = "f" + std::to_string(i) + ".bin";
                const std::string bytes = "content " + std::to_string(i);
                const std::string where =
                    std::string(c.name) + ", run " + std::to_string(run) + ", " + name + ": ";
                if (bytes_of(f.tree.path("a/" + name)) != bytes)
                    fail(where + "the reference is not as it was");
                if (bytes_of(sys.path(name)) != bytes) fail(where + "a protected file changed");
                if (run == 2 && f.exists("b/" + name))
                    fail(where + "the copy stayed in the run after the mount went: " +
                         to_utf8(f.note(f.row_of(f.tree.u16("b/" + name)))));
            }
        }
    }
    return failures;
}

TEST(DeleteThroughMounts, AMountMadeAndRemovedDuringARunLosesNothingAndLeavesNoRefusal) {
    if (!testing::enter_private_mount_namespace().empty())
        GTEST_SKIP() << testing::enter_private_mount_namespace();
    const std::string failures = run_with_mounts_made_and_removed();
    EXPECT_EQ(failures, "");
}

// The same inside a chroot, where the table shows no mount at "/" and the root's
// place is read off the mounts of its file system.
TEST(DeleteThroughMounts, InAChrootAMountMadeAndRemovedDuringARunLosesNothing) {
    if (!testing::enter_private_mount_namespace().empty())
        GTEST_SKIP() << testing::enter_private_mount_namespace();
    temp_tree outer;
    for (const char* d : {"root/tmp", "root/var/tmp", "root/proc"}) outer.dir(d);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        (void)::setenv("TMPDIR", "/tmp", 1);
        std::string failures;
        // A namespace of the child's own, so its proc mount goes with it.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("proc", outer.path("root/proc").c_str(), "proc", 0, nullptr) != 0 ||
            ::chroot(outer.path("root").c_str()) != 0 || ::chdir("/") != 0) {
            failures = std::string("cannot make the chroot: ") + std::strerror(errno);
        } else {
            // A table the test process read before the fork shows the old root.
            plat::forget_current_mount_table();
            failures = run_with_mounts_made_and_removed();
        }
        (void)!::write(report[1], failures.data(), failures.size());
        ::_exit(0);
    }
    ::close(report[1]);
    // The child's answer within 30 s, or it is stopped.
    std::string failures;
    bool answered = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            answered = WIFEXITED(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!answered) {
        ::kill(child, SIGKILL);
        (void)::waitpid(child, nullptr, 0);
    }
    char buf[4096];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) failures.append(buf, n);
    ::close(report[0]);
    ASSERT_TRUE(answered) << "the deletion runs in the chroot did not end within 30 s";
    EXPECT_EQ(failures, "");
}

}  // namespace
}  // namespace ds

#endif
