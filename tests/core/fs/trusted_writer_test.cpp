// The writer honours what other users made only where their owner may decide:
// a link another uid planted in a sticky, world-writable folder is not
// followed (the kernel's protected_symlinks, applied by the program whatever
// the machine's setting); this process's own descriptors are written through as
// they are; a killed writer's temporary goes at the next write of its file; an
// in-place rewrite is the new file whole or the old one; a name too long says so.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/grid/bytes.h"
#include "fs/file_writer.h"
#include "grid/definitions.h"
#include "grid/text_import.h"
#include "grid/textfile.h"
#include "support/temp_tree.h"
#include "support/write_faults.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::temp_tree;

constexpr uid_t other_uid = 65534;

std::string slurp(const fs::path& p) { return testing::read_bytes(p); }
std::u16string u16(const fs::path& p) { return from_fs_path(p); }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A link in the folder `dir` (made with `mode`), owned by `uid`, to a file of
// the user's that must not change.
struct planted_link {
    temp_tree t;
    fs::path victim = t.file("private/victim.conf", "the user's own");
    fs::path link;
    planted_link(fs::perms mode, uid_t uid, const char* to = "private/victim.conf") {
        const fs::path dir = t.dir("shared");
        link = t.symlink("shared/report.csv", t.path(to));
        EXPECT_EQ(::lchown(link.c_str(), uid, uid), 0);
        fs::permissions(dir, mode);
    }
};

TEST(TrustedWriter, FollowsALinkOnlyWhereItsOwnerMayDecide) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another uid needs root to make";
    const fs::perms sticky_open = fs::perms::all | fs::perms::sticky_bit;
    const struct {
        const char* name;
        fs::perms folder;
        uid_t owner;
        write_error expected;
    } cases[] = {
        {"another uid's link in a sticky folder all may write", sticky_open, other_uid,
         write_error::untrusted_link},
        {"another uid's link in a folder its group may write",
         fs::perms::owner_all | fs::perms::group_all, other_uid, write_error::untrusted_link},
        {"the user's own link there", sticky_open, 0, write_error::none},
        {"another uid's link in a folder only its owner may write",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, other_uid,
         write_error::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        planted_link p(c.folder, c.owner);
        const write_status s = write_file(u16(p.link), "the list");
        EXPECT_EQ(s.error, c.expected) << write_reason_english(s);
        EXPECT_EQ(slurp(p.victim), c.expected == write_error::none ? "the list" : "the user's own");
        EXPECT_TRUE(fs::is_symlink(p.link));
    }
    // A folder on the way counts as the last part does.
    planted_link p(sticky_open, other_uid, "private");
    fs::remove(p.link);
    p.link = p.t.symlink("shared/dir", p.t.path("private"));
    ASSERT_EQ(::lchown(p.link.c_str(), other_uid, other_uid), 0);
    EXPECT_EQ(write_file(u16(p.link / "victim.conf"), "x").error, write_error::untrusted_link);
    EXPECT_EQ(slurp(p.victim), "the user's own");
}

// "-", /dev/fd/N, /proc/self/fd/N and a link to one of them: the descriptor
// itself, written through (a pipe stays a pipe; a file opened for appending
// gets the bytes after its end, no new file in its place).
TEST(TrustedWriter, OwnDescriptorsAreWrittenThrough) {
    temp_tree t;
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const std::string fd = std::to_string(pipe_ends[1]);
    t.symlink("to-pipe", "/dev/fd/" + fd);
    for (const fs::path& name :
         {fs::path("/dev/fd/" + fd), fs::path("/proc/self/fd/" + fd), t.path("to-pipe")}) {
        SCOPED_TRACE(name.string());
        const write_status s = write_file(u16(name), "through\n");
        ASSERT_TRUE(s.ok()) << write_reason_english(s);
        char buf[16] = {};
        EXPECT_EQ(::read(pipe_ends[0], buf, sizeof buf), 8);
        EXPECT_EQ(std::string(buf), "through\n");
    }
    const fs::path log = t.file("log", "old line\n");
    const int append = ::open(log.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(append, 0);
    const auto inode = fs::hard_link_count(log);
    struct stat before;
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    EXPECT_TRUE(write_file(u"/dev/fd/" + to_u16(static_cast<long>(append)), "new line\n").ok());
    struct stat after;
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::hard_link_count(log), inode);
    EXPECT_EQ(slurp(log), "old line\nnew line\n");
    // "-" is standard output.
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_EQ(::dup2(pipe_ends[1], STDOUT_FILENO), STDOUT_FILENO);
    const write_status s = write_file(u"-", "to stdout\n");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ASSERT_TRUE(s.ok()) << write_reason_english(s);
    char buf[16] = {};
    EXPECT_EQ(::read(pipe_ends[0], buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf), "to stdout\n");
    ::close(append);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

// A writer killed before its commit leaves its temporary file; the next write
// of that file removes it (a running writer's stays).
TEST(TrustedWriter, AKilledWritersTemporaryGoesAtTheNextWrite) {
    temp_tree t;
    const fs::path target = t.file("list.csv", "old");
    const pid_t child = ::fork();
    if (child == 0) {
        file_writer out(u16(target));
        (void)out.write("half of it");
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(names_in(t.root()).size(), 2u);  // list.csv and the temporary
    file_writer running(u16(t.path("other.csv")));
    ASSERT_TRUE(running.ok());
    EXPECT_TRUE(write_file(u16(target), "new").ok());
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(names_in(t.root()).size(), 2u);  // list.csv and the running writer's own
    EXPECT_TRUE(running.commit().ok());
    EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"list.csv", "other.csv"}));
}

// The program's own list rewritten in place (its folder takes no new file):
// killed between the new bytes and the end of the rewrite, the file is read
// as the old list, and the next rewrite makes it the new one whole.
TEST(TrustedWriter, AKilledInPlaceRewriteLeavesTheOldList) {
    temp_tree t;
    grid old_list(d_disk_area()), new_list(d_disk_area());
    for (int i = 0; i < 40; ++i) (void)old_list.setitem(old_list.insertrow(0), 1, u"/old/path");
    for (int i = 0; i < 3; ++i) (void)new_list.setitem(new_list.insertrow(0), 1, u"/new");
    const fs::path target = t.path("ro/dupsweeper_scanpath.dll");
    fs::create_directories(target.parent_path());
    ASSERT_EQ(saveas_text(old_list, target), 1);
    const std::string old_bytes = slurp(target);
    testing::no_new_files guard(t.path("ro"));
    if (!guard.holds()) GTEST_SKIP() << "this file system lets every new file in";
    const pid_t child = ::fork();
    if (child == 0) {
        in_place_test_hook = [] { ::raise(SIGKILL); };
        (void)saveas_text(new_list, target);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the rewrite did not reach its hook";
    EXPECT_EQ(slurp(target).substr(0, old_bytes.size()), old_bytes);
    grid read(d_disk_area());
    EXPECT_EQ(importfile_text(read, target, 2), 40);
    // Where the file system can take the old bytes out of the front, the next
    // rewrite is the new list whole; elsewhere it is refused and the old stays.
    if (saveas_text(new_list, target) == 1) {
        EXPECT_EQ(slurp(target), testing::text_bytes(new_list));
    } else {
        grid again(d_disk_area());
        EXPECT_EQ(importfile_text(again, target, 2), 40);
    }
    EXPECT_EQ(names_in(t.path("ro")), std::vector<std::string>{"dupsweeper_scanpath.dll"});
}

TEST(TrustedWriter, ANameTooLongSaysSo) {
    temp_tree t;
    EXPECT_EQ(write_file(u16(t.path(std::string(256, 'n'))), "x").error,
              write_error::name_too_long);
    std::string deep;
    while (deep.size() < 4200) deep += "/" + std::string(200, 'd');
    EXPECT_EQ(write_file(u16(t.root()) + from_utf8(deep) + u"/x", "x").error,
              write_error::name_too_long);
    EXPECT_EQ(write_reason_english({write_error::name_too_long, 0}), "file name too long");
}

}  // namespace
}  // namespace ds

#endif
