// Telling two names of one file from two files: the alias rule, the identity of
// an open file, and the set of files by identity.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "fs/file_set.h"
#include "fs/platform.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

using plat::file_info;
using testing::temp_tree;

file_info info(std::uint64_t dev, std::uint64_t ino, std::uint64_t size, std::int64_t mtime,
               plat::fs_kind kind = plat::fs_kind::local) {
    file_info f;
    f.kind = kind;
    f.device = dev;
    f.inode = ino;
    f.size = size;
    f.mtime_ns = mtime;
    f.ctime_ns = mtime;
    f.regular = true;
    return f;
}

struct identity_case {
    const char* name;
    file_info a, b;
    bool same;
};

const identity_case identity_cases[] = {
    {"one device, one inode", info(1, 7, 10, 100), info(1, 7, 10, 100), true},
    {"one device, one inode, another size (changed between the looks)", info(1, 7, 10, 100),
     info(1, 7, 11, 200), true},
    {"overlay or mirror: another device, same inode, size and time", info(1, 7, 10, 100),
     info(2, 7, 10, 100), true},
    {"another device and time", info(1, 7, 10, 100), info(2, 7, 10, 101), false},
    {"another device and size", info(1, 7, 10, 100), info(2, 7, 11, 100), false},
    {"another inode on one device", info(1, 7, 10, 100), info(1, 8, 10, 100), false},
    {"another inode and device, same size and time", info(1, 7, 10, 100), info(2, 8, 10, 100),
     false},
    // An overlay with xino, a FUSE mirror or a network export shows the other
    // file system's file under its own numbers: across devices, no number but the
    // size proves two files there.
    {"another device, one side an overlay or FUSE, same size", info(1, 7, 10, 100),
     info(2, 8, 10, 200, plat::fs_kind::aliasing), true},
    {"another device, one side of an unknown kind, same size", info(1, 7, 10, 100),
     info(2, 8, 10, 200, plat::fs_kind::unknown), true},
    {"another device, both FUSE, same size", info(3, 7, 10, 100, plat::fs_kind::aliasing),
     info(2, 8, 10, 200, plat::fs_kind::aliasing), true},
    {"another device, one side an overlay or FUSE, another size", info(1, 7, 10, 100),
     info(2, 8, 11, 100, plat::fs_kind::aliasing), false},
    {"another device, one side of an unknown kind, another size", info(1, 7, 10, 100),
     info(2, 7, 11, 100, plat::fs_kind::unknown), false},
    {"one FUSE device, another inode, size and time", info(2, 7, 10, 100, plat::fs_kind::aliasing),
     info(2, 8, 11, 101, plat::fs_kind::aliasing), false},
    {"one FUSE device that numbers names: another inode, same size and times",
     info(2, 7, 10, 100, plat::fs_kind::aliasing), info(2, 8, 10, 100, plat::fs_kind::aliasing),
     true},
    {"one local device, another inode, same size and times", info(1, 7, 10, 100),
     info(1, 8, 10, 100), false},
};

TEST(FileIdentity, SameFileTable) {
    for (const auto& c : identity_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::same_file(c.a, c.b), c.same);
        EXPECT_EQ(plat::same_file(c.b, c.a), c.same);
    }
}

TEST(FileIdentity, FileSetFollowsTheSameRule) {
    for (const auto& c : identity_cases) {
        SCOPED_TRACE(c.name);
        file_set s;
        EXPECT_TRUE(s.empty());
        EXPECT_FALSE(s.contains(c.a));
        EXPECT_TRUE(s.insert(c.a));
        EXPECT_FALSE(s.insert(c.a));
        EXPECT_EQ(s.contains(c.b), c.same);
        EXPECT_EQ(s.insert(c.b), !c.same);
        s.clear();
        EXPECT_FALSE(s.contains(c.a));
    }
    // Many files of one inode number on other devices stay apart.
    file_set s;
    for (std::uint64_t dev = 1; dev <= 5; ++dev) EXPECT_TRUE(s.insert(info(dev, 9, dev, 1)));
    EXPECT_TRUE(s.contains(info(3, 9, 3, 1)));
    EXPECT_TRUE(s.contains(info(42, 9, 4, 1)));  // the alias of the fourth
    EXPECT_FALSE(s.contains(info(42, 9, 6, 1)));
    // A large set (a long run of one size) keeps the same rule, and clears.
    for (std::uint64_t ino = 100; ino < 300; ++ino) EXPECT_TRUE(s.insert(info(1, ino, 5, 7)));
    EXPECT_TRUE(s.contains(info(1, 150, 99, 99)));
    EXPECT_TRUE(s.contains(info(2, 299, 5, 7)));
    EXPECT_FALSE(s.contains(info(2, 299, 5, 8)));
    EXPECT_TRUE(s.contains(info(3, 9, 3, 1)));  // the first few are there too
    EXPECT_FALSE(s.insert(info(1, 200, 5, 7)));
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.contains(info(1, 150, 5, 7)));
    // In a large set too, a file of an aliasing file system is taken for any
    // member of its size on another device, and a local file for any aliasing
    // member of its size on another device; by their numbers alone, neither.
    for (const identity_rule rule : {identity_rule::same_file, identity_rule::by_numbers}) {
        SCOPED_TRACE(static_cast<int>(rule));
        const bool across = rule == identity_rule::same_file;
        file_index x(rule);
        for (std::uint32_t ino = 100; ino < 140; ++ino) x.insert(info(1, ino, 5, 7), ino);
        x.insert(info(1, 500, 6, 7), 500);
        EXPECT_EQ(x.find(info(9, 1, 5, 7, plat::fs_kind::aliasing)),
                  across ? std::optional<std::uint32_t>(100) : std::nullopt);
        EXPECT_EQ(x.find(info(9, 1, 6, 9, plat::fs_kind::aliasing)),
                  across ? std::optional<std::uint32_t>(500) : std::nullopt);
        EXPECT_FALSE(x.find(info(9, 1, 4, 7, plat::fs_kind::aliasing)));
        EXPECT_FALSE(x.find(info(1, 1, 5, 7, plat::fs_kind::aliasing)));
        EXPECT_FALSE(x.find(info(3, 2, 5, 7)));
        x.insert(info(9, 1, 5, 7, plat::fs_kind::aliasing), 900);
        EXPECT_EQ(x.find(info(3, 2, 5, 7)),
                  across ? std::optional<std::uint32_t>(900) : std::nullopt);
        EXPECT_FALSE(x.find(info(3, 2, 6, 7)));
        EXPECT_FALSE(x.find(info(9, 2, 5, 7)));
        EXPECT_EQ(x.find(info(1, 120, 5, 7)), 120u);
        EXPECT_EQ(x.find(info(9, 1, 5, 7, plat::fs_kind::aliasing)), 900u);  // itself
    }
    // On one FUSE device, another name of a member, with its size and times.
    file_index y;
    for (std::uint32_t ino = 1; ino <= 40; ino++)
        y.insert(info(9, ino, 5, 1000 + ino, plat::fs_kind::aliasing), ino);
    EXPECT_EQ(y.find(info(9, 77, 5, 1007, plat::fs_kind::aliasing)), 7u);
    EXPECT_FALSE(y.find(info(9, 77, 5, 999, plat::fs_kind::aliasing)));
    EXPECT_FALSE(y.find(info(9, 77, 6, 1007, plat::fs_kind::aliasing)));
}

// The identity of an open file is the one of its name, and stays with the file
// when the name goes elsewhere.
TEST(FileIdentity, AnOpenFileHasTheIdentityOfItsName) {
    temp_tree t;
    t.file("a.txt", "12345");
    t.file("b.txt", "12345");
    const auto by_name = plat::stat_file(t.u16("a.txt").c_str());
    ASSERT_TRUE(by_name);
    const std::int32_t h = plat::open_read(t.u16("a.txt").c_str());
    ASSERT_GE(h, 1);
    const auto by_handle = plat::stat_handle(h);
    ASSERT_TRUE(by_handle);
    EXPECT_TRUE(by_handle->regular);
    EXPECT_EQ(by_handle->size, 5u);
    EXPECT_EQ(by_handle->device, by_name->device);
    EXPECT_EQ(by_handle->inode, by_name->inode);
    EXPECT_EQ(by_handle->mtime_ns, by_name->mtime_ns);
    EXPECT_TRUE(plat::same_file(*by_handle, *by_name));
    EXPECT_FALSE(plat::same_file(*by_handle, *plat::stat_file(t.u16("b.txt").c_str())));
    EXPECT_TRUE(plat::close_read(h));
    EXPECT_FALSE(plat::stat_handle(h));
    EXPECT_FALSE(plat::stat_handle(-1));
}

}  // namespace
}  // namespace ds
