// Names moved aside are never left hidden: a run killed during a proof leaves a
// journal line that the next start turns back into the file's own name, a name
// that cannot be restored is reported with both names at every start, and a
// running program's journal is left alone. Stop ends a run after the current
// file, which is deleted or given its name back.
#include "delete/journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "delete/delete_all.h"
#include "delete/protocol.h"
#include "delete_fixture.h"
#include "fs/state_files.h"
#include "support/scoped_mount.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t aside_names(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(".dupsweeper-", 0) == 0) ++n;
    return n;
}

#ifndef _WIN32
// Journals left by programs that have ended (a running one keeps its own locked).
std::size_t journals() {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e :
         fs::directory_iterator(testing::private_state.state() / "dupsweeper", ec)) {
        bool busy = false;
        if (e.path().extension() == ".journal" &&
            plat::locked_file::try_open(e.path().u16string(), &busy))
            ++n;
    }
    return n;
}

// A child that runs a deletion and is killed at `at`, as by SIGKILL or a power
// cut; true when it died so.
bool killed_during_a_deletion(delete_fixture& f, long marked, delete_step at,
                              copy_action action = copy_action::remove) {
    const pid_t child = ::fork();
    if (child == 0) {
        delete_step_hook = [at](delete_step s, std::u16string_view) {
            if (s == at) ::raise(SIGKILL);
        };
        const reference_rows refs(f.w.dw_2);
        (void)act_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"), action);
        ::_exit(0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    (void)::waitpid(child, nullptr, 0);
    ADD_FAILURE() << "the deletion did not reach its step within 20 s";
    return false;
}

TEST(DeleteJournal, AKilledRunIsRestoredAtTheNextStart) {
    for (const delete_step at :
         {delete_step::moved_aside, delete_step::opened, delete_step::compared}) {
        SCOPED_TRACE(static_cast<int>(at));
        delete_fixture f;
        f.add_file("a/ref.bin", "only two copies", 0, 1);
        const long marked = f.add_file("b/copy.bin", "only two copies", 1, 1);
        ASSERT_TRUE(killed_during_a_deletion(f, marked, at));
        EXPECT_FALSE(f.exists("b/copy.bin"));
        EXPECT_EQ(aside_names(f.tree.path("b")), 1u);

        const restore_report rep = restore_interrupted();
        EXPECT_EQ(rep.restored, 1);
        EXPECT_TRUE(rep.stuck.empty());
        EXPECT_EQ(restore_message(rep), u"已恢复 1 个被中断删除的文件");
        EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), "only two copies");
        EXPECT_EQ(aside_names(f.tree.path("b")), 0u);
        EXPECT_EQ(journals(), 0u);
        // Nothing more the next time.
        EXPECT_EQ(restore_interrupted().restored, 0);
    }
}

// A run notes the names of the copies ahead in one flush: killed at its second
// copy, it leaves the first deleted, the second restored, and the names noted for
// the rest settled without a word.
TEST(DeleteJournal, NamesNotedAheadAndNeverUsedLeaveNothingToReport) {
    delete_fixture f;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        f.add_file("a/" + name, "content " + std::to_string(i), 0, i + 1, 0);
        f.add_file("b/" + name, "content " + std::to_string(i), 1, i + 1, 1);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        int moved = 0;
        delete_step_hook = [&](delete_step s, std::u16string_view) {
            if (s == delete_step::moved_aside && ++moved == 2) ::raise(SIGKILL);
        };
        deletion_result r;
        delete_marked(f.w, f.h, r);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(aside_names(f.tree.path("b")), 1u);
    const restore_report rep = restore_interrupted();
    EXPECT_EQ(rep.restored, 1);
    EXPECT_TRUE(rep.stuck.empty());
    EXPECT_EQ(aside_names(f.tree.path("b")), 0u);
    EXPECT_FALSE(f.exists("b/f0.bin"));
    for (const char* kept : {"b/f1.bin", "b/f2.bin", "b/f3.bin", "a/f0.bin"})
        EXPECT_TRUE(f.exists(kept)) << kept;
    EXPECT_EQ(journals(), 0u);
}

TEST(DeleteJournal, ANameThatCannotBeRestoredIsReportedAtEveryStart) {
    delete_fixture f;
    f.add_file("a/ref.bin", "only two copies", 0, 1);
    const long marked = f.add_file("b/copy.bin", "only two copies", 1, 1);
    ASSERT_TRUE(killed_during_a_deletion(f, marked, delete_step::opened));
    f.tree.file("b/copy.bin", "a newcomer");  // the name is taken meanwhile
    for (int start = 0; start < 2; ++start) {
        const restore_report rep = restore_interrupted();
        EXPECT_EQ(rep.restored, 0);
        ASSERT_EQ(rep.stuck.size(), 1u);
        EXPECT_EQ(rep.stuck[0].entry.original, u"copy.bin");
        EXPECT_EQ(rep.stuck[0].entry.temp.rfind(u".dupsweeper-", 0), 0u);
        EXPECT_EQ(rep.stuck[0].why, u"原名已被占用");
        const std::u16string text = restore_message(rep);
        EXPECT_NE(text.find(rep.stuck[0].entry.temp), std::u16string::npos);
        EXPECT_NE(text.find(u"copy.bin"), std::u16string::npos);
    }
    fs::remove(f.tree.path("b/copy.bin"));
    EXPECT_EQ(restore_interrupted().restored, 1);
    EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), "only two copies");
    EXPECT_EQ(journals(), 0u);
}

// A run killed after the kept file got the copy's name by a hard link, before
// the copy went: the next start sees the same bytes under the copy's name and
// removes the hidden one, saying so. Other bytes there keep it, as before.
TEST(DeleteJournal, AHardLinkCutShortIsFinishedAtTheNextStart) {
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "the kept file's bytes under the name" : "other bytes there");
        delete_fixture f;
        f.add_file("a/ref.bin", "only two copies", 0, 1);
        const long marked = f.add_file("b/copy.bin", "only two copies", 1, 1);
        ASSERT_TRUE(killed_during_a_deletion(f, marked, delete_step::acted, copy_action::hardlink));
        ASSERT_EQ(aside_names(f.tree.path("b")), 1u);
        ASSERT_EQ(fs::hard_link_count(f.tree.path("a/ref.bin")), 2u);
        if (!same) {
            fs::remove(f.tree.path("b/copy.bin"));
            f.tree.file("b/copy.bin", "only two COPIES");
        }
        const restore_report rep = restore_interrupted();
        EXPECT_EQ(rep.restored, 0);
        EXPECT_EQ(rep.finished.size(), same ? 1u : 0u);
        EXPECT_EQ(rep.stuck.size(), same ? 0u : 1u);
        EXPECT_EQ(aside_names(f.tree.path("b")), same ? 0u : 1u);
        if (same) {
            EXPECT_NE(restore_message(rep).find(u"硬链接"), std::u16string::npos);
            EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), "only two copies");
        } else {
            // Nothing of this case reaches the next: the hidden file goes, and
            // the next start settles its line.
            for (const auto& e : fs::directory_iterator(f.tree.path("b")))
                if (e.path().filename().string().rfind(".dupsweeper-", 0) == 0) fs::remove(e);
            EXPECT_TRUE(restore_interrupted().stuck.empty());
        }
        EXPECT_EQ(journals(), 0u);
    }
}

// A copy moved aside on a file system that is then remounted read-only keeps its
// temporary name; every later start reports it, and gives it its name back once
// the file system can be written again.
TEST(DeleteJournal, ACopyStrandedByARemountIsReportedUntilItCanBeRestored) {
    if (!testing::mounts_are_private) GTEST_SKIP() << testing::enter_private_mount_namespace();
    delete_fixture f;
    f.tree.dir("a");
    f.tree.dir("b");
    if (::mount("ds-ro", f.tree.path("b").c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    f.add_file("a/ref.bin", "only two copies", 0, 1);
    const long marked = f.add_file("b/copy.bin", "only two copies", 1, 1);
    const pid_t child = ::fork();
    if (child == 0) {
        delete_step_hook = [&](delete_step s, std::u16string_view) {
            if (s == delete_step::compared)
                (void)::mount("ds-ro", f.tree.path("b").c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                              nullptr);
        };
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"));
        ::_exit(r.outcome == delete_outcome::failed_moved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy was not left aside";
    for (int start = 0; start < 2; ++start) {
        const restore_report rep = restore_interrupted();
        ASSERT_EQ(rep.stuck.size(), 1u);
        EXPECT_EQ(rep.stuck[0].why, u"无法改回原名 (只读文件系统)");
    }
    ASSERT_EQ(::mount("ds-ro", f.tree.path("b").c_str(), "tmpfs", MS_REMOUNT, nullptr), 0);
    EXPECT_EQ(restore_interrupted().restored, 1);
    EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), "only two copies");
    (void)::umount2(f.tree.path("b").c_str(), MNT_DETACH);
}

// A program that is still running keeps its journal: what it is proving is left
// to it, however its lines read.
TEST(DeleteJournal, ARunningProgramsJournalIsLeftAlone) {
    delete_fixture f;
    f.tree.dir("b");
    const auto temp = journal_moving_aside(f.tree.u16("b"), u"copy.bin");
    ASSERT_TRUE(temp);
    f.tree.file("b/" + to_utf8(*temp), "hidden for a moment");
    EXPECT_EQ(restore_interrupted().restored, 0);
    EXPECT_TRUE(f.exists("b/" + to_utf8(*temp)));
    journal_settled(*temp);
}
#endif

// A copy whose name could not be given back is noted, and reported by the next
// start while it still has its temporary name.
TEST(DeleteJournal, ACopyLeftUnderItsTemporaryNameStaysInTheJournal) {
    delete_fixture f;
    f.add_file("a/ref.bin", "the content of both files", 0, 1);
    const long marked = f.add_file("b/copy.bin", "the content of both files", 1, 1);
    delete_step_hook = [&](delete_step s, std::u16string_view name) {
        if (s != delete_step::moved_aside) return;
        f.tree.file("b/copy.bin", "newcomer");
        std::fstream out(fs::path(std::u16string(name)),
                         std::ios::in | std::ios::out | std::ios::binary);
        out << "OTHER";
    };
    const reference_rows refs(f.w.dw_2);
    const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"));
    delete_step_hook = nullptr;
    ASSERT_EQ(r.outcome, delete_outcome::failed_moved);
    // This program still runs: its journal is its own.
    EXPECT_TRUE(restore_interrupted().stuck.empty());
}

// Stop during the comparison of a large copy gives the copy its name back and
// ends the run; the rows not reached keep their marks.
TEST(DeleteStop, StopEndsTheRunAfterTheCurrentFile) {
    struct stop_case {
        const char* name;
        long long at_yield;  // the yield at which Stop is pressed
        long deleted;
    };
    // Rows in the duplicate view: big pair (group 1), then two small pairs.
    // Yields: 1 row of the big reference, 2 the big copy, 3 and 4 inside its
    // comparison (three blocks), 5 the next reference ...
    for (const stop_case c : {stop_case{"during the comparison of the first copy", 3, 0},
                              stop_case{"between two files", 6, 1}}) {
        SCOPED_TRACE(c.name);
        delete_fixture f;
        const std::string big(2 * compare_block_size + 10, 'b');
        f.add_file("a/big.bin", big, 0, 1, 0);
        f.add_file("b/big.bin", big, 1, 1, 1);
        f.add_file("a/s1.bin", "s1", 0, 2, 0);
        f.add_file("b/s1.bin", "s1", 1, 2, 1);
        f.add_file("a/s2.bin", "s2", 0, 3, 0);
        f.add_file("b/s2.bin", "s2", 1, 3, 1);
        f.h.on_yield = [&](long long n, scripted_host& h) {
            if (n == c.at_yield) h.stop = true;
        };
        deletion_result run;
        delete_marked(f.w, f.h, run);
        EXPECT_TRUE(run.stopped);
        EXPECT_EQ(run.deleted, c.deleted);
        EXPECT_TRUE(run.stayed.empty());
        EXPECT_EQ(f.exists("b/big.bin"), c.deleted == 0);
        EXPECT_EQ(slurp(f.tree.path("a/big.bin")), big);
        EXPECT_TRUE(f.exists("b/s1.bin"));
        EXPECT_TRUE(f.exists("b/s2.bin"));
        EXPECT_EQ(aside_names(f.tree.path("b")), 0u);
        for (long row = 1; row <= f.w.dw_2.rowcount(); ++row) EXPECT_EQ(f.note(row), u"") << row;
        EXPECT_EQ(f.w.dw_2.rowcount(), 6 - c.deleted);
    }
}

}  // namespace
}  // namespace ds
