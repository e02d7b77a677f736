// The one file writer: what each kind of target becomes (replaced, written
// through, refused), what stays of the old file on every failure, and that no
// temporary file is left behind.
#include <gtest/gtest.h>

#include "fs/file_writer.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/grid/bytes.h"
#include "support/temp_tree.h"
#ifndef _WIN32
#include "support/scoped_mount.h"
#include "support/write_faults.h"
#endif

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::temp_tree;

std::string slurp(const fs::path& p) { return testing::read_bytes(p); }

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::u16string u16(const fs::path& p) { return from_fs_path(p); }

// The targets that are refused before anything is written, on every platform.
TEST(FileWriter, RefusesWhatIsNoFileToWrite) {
    temp_tree t;
    t.file("ro.txt", "old");
    t.set_readonly("ro.txt");
    t.file("folder/inside", "keep");
    const struct {
        const char* what;
        std::u16string target;
        write_error error;
    } cases[] = {
        {"no name", u"", write_error::no_name},
        {"a folder", t.u16("folder"), write_error::folder},
        {"a name ending in a separator", t.u16("new.txt/"), write_error::ends_in_separator},
        {"a folder's name with a separator", t.u16("folder/"), write_error::ends_in_separator},
        {"a read-only file", t.u16("ro.txt"), write_error::read_only},
        {"a missing folder", t.u16("no/such/list.txt"), write_error::missing_folder},
        {"a file for a folder", t.u16("ro.txt/list.txt"), write_error::missing_folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = names_in(t.root());
        EXPECT_EQ(check_write_target(c.target).error, c.error);
        file_writer out(c.target);
        EXPECT_EQ(out.status().error, c.error);
        EXPECT_FALSE(out.write("new"));
        EXPECT_EQ(out.commit().error, c.error);
        EXPECT_EQ(write_file(c.target, "new").error, c.error);
        EXPECT_FALSE(write_reason(out.status()).empty());
        EXPECT_FALSE(write_reason_english(out.status()).empty());
        EXPECT_EQ(names_in(t.root()), before);
    }
    EXPECT_EQ(slurp(t.path("ro.txt")), "old");
    EXPECT_EQ(slurp(t.path("folder/inside")), "keep");
#ifndef _WIN32
    EXPECT_EQ(fs::status(t.path("ro.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#endif
}

// A regular file is replaced whole, and only on commit; abandoned, the old one
// stays and the temporary file goes.
TEST(FileWriter, ReplacesARegularFileOnlyOnCommit) {
    temp_tree t;
    const fs::path target = t.file("列表 1.txt", "old content");
    {
        file_writer out(u16(target));
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out.method(), write_method::replace);
        EXPECT_TRUE(out.write("new "));
        EXPECT_TRUE(out.write("content"));
        EXPECT_EQ(slurp(target), "old content");
        // The temporary file lies beside the target under a short name.
        const auto names = names_in(t.root());
        ASSERT_EQ(names.size(), 2u);
        const std::string& temp = names[0] == "列表 1.txt" ? names[1] : names[0];
        EXPECT_EQ(temp.size(), 13u) << temp;
        EXPECT_EQ(temp.front(), '.');
        EXPECT_TRUE(temp.ends_with(".tmp"));
    }
    EXPECT_EQ(slurp(target), "old content");
    EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"列表 1.txt"});

    file_writer out(u16(target));
    EXPECT_TRUE(out.write("new content"));
    EXPECT_TRUE(out.commit().ok());
    EXPECT_EQ(slurp(target), "new content");
    EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"列表 1.txt"});
    EXPECT_TRUE(write_file(u16(target), "").ok());
    EXPECT_EQ(slurp(target), "");
    EXPECT_TRUE(write_file(t.u16("new.txt"), "fresh").ok());
    EXPECT_EQ(slurp(t.path("new.txt")), "fresh");
}

#ifndef _WIN32
// Any name that fits its folder fits its temporary name too.
TEST(FileWriter, NamesAsLongAsTheFolderTakes) {
    temp_tree t;
    for (const std::size_t n : {200u, 240u, 250u, 255u}) {
        SCOPED_TRACE(n);
        const std::string name = std::string(n - 4, 'n') + ".txt";
        EXPECT_TRUE(write_file(t.u16(name), "first").ok());
        EXPECT_TRUE(write_file(t.u16(name), "second").ok());
        EXPECT_EQ(slurp(t.path(name)), "second");
    }
    EXPECT_EQ(write_file(t.u16(std::string(252, 'n') + ".txt"), "x").error,
              write_error::name_too_long);
    EXPECT_EQ(names_in(t.root()).size(), 4u);
}
#endif

// A library that writes the temporary file by its name.
TEST(FileWriter, HandsTheTemporaryFileOver) {
    temp_tree t;
    const fs::path target = t.file("book.xlsx", "old");
    file_writer out(u16(target));
    const auto name = out.hand_over();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(out.hand_over().has_value());
    {
        std::ofstream lib(to_fs_path(*name), std::ios::binary | std::ios::trunc);
        lib << "written by name";
    }
    EXPECT_FALSE(out.write("not any more"));
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(out.commit().error, write_error::io);  // the write after the hand-over
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"book.xlsx"});

    file_writer again(u16(target));
    const auto second = again.hand_over();
    ASSERT_TRUE(second.has_value());
    {
        std::ofstream lib(to_fs_path(*second), std::ios::binary | std::ios::trunc);
        lib << "written by name";
    }
    EXPECT_TRUE(again.commit().ok());
    EXPECT_EQ(slurp(target), "written by name");
    EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"book.xlsx"});
}

TEST(FileWriter, ScratchFilesGoWithTheirObject) {
    temp_tree t;
    std::u16string path;
    {
        scratch_file s(t.u16());
        ASSERT_TRUE(s.ok());
        path = s.path();
        EXPECT_TRUE(fs::exists(to_fs_path(path)));
        EXPECT_EQ(to_fs_path(path).parent_path(), t.root());
    }
    EXPECT_FALSE(fs::exists(to_fs_path(path)));
    EXPECT_FALSE(scratch_file(t.u16("missing")).ok());
    EXPECT_FALSE(temporary_folder().empty());
}

#ifndef _WIN32

mode_t mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// The new file keeps the old one's permissions and, where allowed, its owner.
TEST(FileWriter, KeepsModeAndOwner) {
    temp_tree t;
    for (const mode_t mode : {0600, 0640, 0664, 0755}) {
        SCOPED_TRACE(mode);
        const fs::path f = t.file("m.dat", "old");
        ASSERT_EQ(::chmod(f.c_str(), mode), 0);
        EXPECT_TRUE(write_file(u16(f), "new").ok());
        EXPECT_EQ(mode_of(f) & 07777, mode);
        EXPECT_EQ(slurp(f), "new");
    }
    if (::geteuid() != 0) GTEST_SKIP() << "the owner part needs root";
    const fs::path f = t.file("owned.dat", "old");
    ASSERT_EQ(::chown(f.c_str(), 12345, 23456), 0);
    EXPECT_TRUE(write_file(u16(f), "new").ok());
    struct stat st;
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
}

// A symbolic link is followed: the file it leads to is replaced in its own
// folder, and the link stays a link. A link with nothing behind it is refused,
// and so are links that go round in a circle.
TEST(FileWriter, FollowsSymbolicLinks) {
    temp_tree t;
    const fs::path real = t.file("data/real.txt", "old");
    t.symlink("links/rel.txt", "../data/real.txt");
    t.symlink("links/chain.txt", t.path("links/rel.txt"));
    t.symlink("links/dangling.txt", "../data/made.txt");
    t.symlink("links/loop1", "loop2");
    t.symlink("links/loop2", "loop1");
    for (const char* link : {"links/rel.txt", "links/chain.txt"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(write_file(t.u16(link), std::string("through ") + link).ok());
        EXPECT_TRUE(fs::is_symlink(t.path(link)));
        EXPECT_EQ(slurp(real), std::string("through ") + link);
    }
    // A link that leads nowhere makes nothing where it points (as cp refuses).
    EXPECT_EQ(write_file(t.u16("links/dangling.txt"), "made").error, write_error::dangling_link);
    EXPECT_TRUE(fs::is_symlink(t.path("links/dangling.txt")));
    EXPECT_EQ(write_file(t.u16("links/loop1"), "x").error, write_error::link_loop);
    EXPECT_EQ(names_in(t.path("data")), (std::vector<std::string>{"real.txt"}));
    EXPECT_EQ(names_in(t.path("links")),
              (std::vector<std::string>{"chain.txt", "dangling.txt", "loop1", "loop2", "rel.txt"}));
    // A link to a read-only file or a folder is refused as they are.
    t.file("data/ro.txt", "keep");
    t.set_readonly("data/ro.txt");
    t.symlink("links/ro.txt", "../data/ro.txt");
    t.symlink("links/folder", "../data");
    EXPECT_EQ(write_file(t.u16("links/ro.txt"), "x").error, write_error::read_only);
    EXPECT_EQ(write_file(t.u16("links/folder"), "x").error, write_error::folder);
    EXPECT_EQ(slurp(t.path("data/ro.txt")), "keep");
}

// Reads a FIFO to its end on another thread; the bytes come with a deadline.
class fifo_reader {
  public:
    // Opens the reading end at once (so a writer finds a reader), and reads
    // limit bytes at most before closing it.
    explicit fifo_reader(const fs::path& fifo, std::size_t limit = std::string::npos) {
        fd_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd_ < 0) return;
        (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        bytes_ = std::async(std::launch::async, [fd = fd_, limit] {
            std::string got;
            char buf[4096];
            // Until a writer has opened it, a read would see the end at once.
            pollfd p{fd, POLLIN, 0};
            (void)::poll(&p, 1, 10000);
            while (got.size() < limit) {
                const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - got.size()));
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
            ::close(fd);
            return got;
        });
    }
    [[nodiscard]] bool ok() const { return fd_ >= 0; }
    // The bytes read, or a failure naming what was waited for.
    std::string bytes() {
        if (bytes_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the FIFO's reader did not finish within 10 s";
            return {};
        }
        return bytes_.get();
    }

  private:
    int fd_ = -1;
    std::future<std::string> bytes_;
};

// A FIFO is written through while a process reads it, refused without waiting
// when none does, and a reader that goes away early is a failure, not the end
// of the program.
TEST(FileWriter, WritesThroughAFifo) {
    temp_tree t;
    const fs::path fifo = t.fifo("list.txt");
    {
        fifo_reader reader(fifo);
        ASSERT_TRUE(reader.ok());
        file_writer out(u16(fifo));
        ASSERT_TRUE(out.ok()) << write_reason_english(out.status());
        EXPECT_EQ(out.method(), write_method::through);
        EXPECT_FALSE(out.hand_over().has_value());
        const std::string big(300000, 'x');
        EXPECT_TRUE(out.write("head\n"));
        EXPECT_TRUE(out.write(big));
        EXPECT_TRUE(out.commit().ok());
        EXPECT_EQ(reader.bytes(), "head\n" + big);
    }
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(write_file(u16(fifo), "nobody reads").error, write_error::no_reader);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    {
        fifo_reader reader(fifo, 10);
        ASSERT_TRUE(reader.ok());
        file_writer out(u16(fifo));
        ASSERT_TRUE(out.ok());
        EXPECT_TRUE(out.write("0123456789"));
        EXPECT_EQ(reader.bytes(), "0123456789");
        const std::string more(1 << 20, 'y');
        (void)out.write(more);
        (void)out.write(more);
        EXPECT_EQ(out.commit().os_error, EPIPE);
    }
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
    EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"list.txt"});
}

// Devices made in the test's own folder: a null device and a full device are
// written through and stay devices; a block device and a socket are refused
// without being opened.
TEST(FileWriter, DevicesAndSocketsAreNeverReplaced) {
    temp_tree t;
    const fs::path null = t.path("null"), full = t.path("full"), disk = t.path("disk");
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0 ||
        ::mknod(disk.c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0)
        GTEST_SKIP() << "cannot make device files here (needs root): " << std::strerror(errno);
    EXPECT_TRUE(write_file(u16(null), std::string(100000, 'z')).ok());
    const write_status to_full = write_file(u16(full), "anything");
    EXPECT_EQ(to_full.error, write_error::no_space);
    EXPECT_EQ(write_reason_english(to_full), "no space left on device");
    EXPECT_EQ(write_file(u16(disk), "never").error, write_error::block_device);
    EXPECT_EQ(check_write_target(u16(disk)).error, write_error::block_device);

    const fs::path sock = t.path("sock");
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sock.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(write_file(u16(sock), "x").error, write_error::socket);
    ::close(s);

    EXPECT_TRUE(S_ISCHR(mode_of(null)));
    EXPECT_TRUE(S_ISCHR(mode_of(full)));
    EXPECT_TRUE(S_ISBLK(mode_of(disk)));
    EXPECT_TRUE(S_ISSOCK(mode_of(sock)));
    EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"disk", "full", "null", "sock"}));
}

// A full disk while the new file is written: the old one stays whole.
TEST(FileWriter, AFullDiskKeepsTheOldFile) {
    temp_tree t;
    const fs::path target = t.file("list.dat", "old contents");
    testing::file_size_limit limit(64 * 1024);
    const write_status s = write_file(u16(target), std::string(100 * 1024, 'x'));
    EXPECT_EQ(s.error, write_error::no_space);
    EXPECT_EQ(slurp(target), "old contents");
    EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"list.dat"});
}

// The program's own files, in a folder that takes no new file: rewritten in
// place, room made first. Where there is no room for the whole new content, the
// old file stays as it was, shorter and longer contents alike.
TEST(FileWriter, InPlaceRewriteMakesRoomFirst) {
    temp_tree t;
    const std::string old_bytes(3000, 'o');
    const fs::path target = t.file("ro/dupsweeper.dat", old_bytes);
    testing::no_new_files guard(t.path("ro"));
    if (!guard.holds()) GTEST_SKIP() << "this file system lets every new file in";
    write_options own;
    own.in_place_fallback = true;
    // Without the fallback (an export) nothing is written.
    EXPECT_EQ(write_file(u16(target), "new").error, write_error::no_access);
    EXPECT_EQ(slurp(target), old_bytes);
    {
        file_writer out(u16(target), own);
        ASSERT_TRUE(out.ok()) << write_reason_english(out.status());
        EXPECT_EQ(out.method(), write_method::in_place);
        EXPECT_FALSE(out.hand_over().has_value());
        EXPECT_TRUE(out.write(std::string(5000, 'a')));
        // Nothing touches the file before the commit; abandoned, it stays.
        EXPECT_EQ(slurp(target), old_bytes);
    }
    EXPECT_EQ(slurp(target), old_bytes);
    {
        testing::file_size_limit limit(4096);
        EXPECT_EQ(write_file(u16(target), std::string(10000, 'n'), own).error,
                  write_error::no_space);
    }
    EXPECT_EQ(slurp(target), old_bytes);
    for (const std::size_t n : {5000u, 3000u, 10u, 0u}) {
        SCOPED_TRACE(n);
        const std::string bytes(n, static_cast<char>('a' + n % 26));
        EXPECT_TRUE(write_file(u16(target), bytes, own).ok());
        EXPECT_EQ(slurp(target), bytes);
    }
    EXPECT_EQ(names_in(t.path("ro")), std::vector<std::string>{"dupsweeper.dat"});
}

// The same on a file system that is really full: a tmpfs without a free inode
// (so no temporary file) and without room for the longer list.
TEST(FileWriter, InPlaceRewriteOnAFullFileSystem) {
    temp_tree t;
    const fs::path at = t.dir("small");
    auto mount = testing::scoped_mount::tmpfs(at, "size=64k,nr_inodes=8,mode=0755");
    if (!mount.error().empty()) GTEST_SKIP() << mount.error();
    const std::string old_bytes(8192, 'o');
    const fs::path target = at / "dupsweeper.dat";
    { std::ofstream(target, std::ios::binary) << old_bytes; }
    // Every block taken, then every inode.
    {
        std::ofstream f(at / "blocks", std::ios::binary);
        for (int i = 0; i < 64 && f; ++i) f << std::string(4096, 'f') << std::flush;
    }
    for (int i = 0; i < 16; ++i) {
        std::ofstream f(at / ("inode" + std::to_string(i)), std::ios::binary);
        if (!f.is_open()) break;
    }
    ASSERT_FALSE(std::ofstream(at / "one more").is_open());
    write_options own;
    own.in_place_fallback = true;
    const write_status s = write_file(u16(target), std::string(200000, 'n'), own);
    EXPECT_EQ(s.error, write_error::no_space) << write_reason_english(s);
    EXPECT_EQ(slurp(target), old_bytes);
    // A shorter list too needs room after the old one first, and a tmpfs
    // cannot take the old bytes out of the front: the old file stays.
    EXPECT_FALSE(write_file(u16(target), "short", own).ok());
    EXPECT_EQ(slurp(target), old_bytes);
}

#endif  // !_WIN32

}  // namespace
}  // namespace ds
