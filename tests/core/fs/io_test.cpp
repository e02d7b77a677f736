// Reading files for the comparison (with injected faults), deleting, file
// identity and resolved paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "fs/platform.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

using testing::temp_tree;

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a whole file in blocks; the results of every read call.
std::vector<std::int64_t> read_all(const std::u16string& path, std::size_t block,
                                   std::string* data = nullptr) {
    std::vector<std::int64_t> results;
    const std::int32_t h = plat::open_read(path.c_str());
    EXPECT_GE(h, 1);
    if (h < 1) return results;
    std::vector<char> buf(block);
    for (;;) {
        const std::int64_t r = plat::read_file(h, buf.data(), block);
        results.push_back(r);
        if (r <= 0) break;
        if (data) data->append(buf.data(), static_cast<std::size_t>(r));
    }
    EXPECT_TRUE(plat::close_read(h));
    return results;
}

TEST(ReadFile, DeliversFullBlocksUntilTheEnd) {
    temp_tree t;
    const auto p = t.pattern_file("data.bin", 300000, 7);
    std::string data;
    const auto results = read_all(t.u16("data.bin"), 65536, &data);
    const std::vector<std::int64_t> expect = {65536, 65536, 65536, 65536, 37856, 0};
    EXPECT_EQ(results, expect);
    EXPECT_EQ(data, slurp(p));
    EXPECT_EQ(read_all(t.u16("data.bin"), 300000), (std::vector<std::int64_t>{300000, 0}));
}

TEST(ReadFile, WhatCannotBeOpenedOrRead) {
    temp_tree t;
    t.file("f.txt", "abc");
    t.file("ro.txt", "ro");
    t.set_readonly("ro.txt");
    t.dir("folder");
#ifndef _WIN32
    t.fifo("fifo");
#endif
    struct c {
        const char* name;
        bool opens;
    } table[] = {
        {"f.txt", true}, {"ro.txt", true}, {"missing", false}, {"folder", false},
#ifndef _WIN32
        {"fifo", false},  // a FIFO must not block the comparison
#endif
    };
    for (const auto& tc : table) {
        const std::int32_t h = plat::open_read(t.u16(tc.name).c_str());
        EXPECT_EQ(h >= 1, tc.opens) << tc.name;
        if (h >= 1)
            EXPECT_TRUE(plat::close_read(h));
        else
            EXPECT_EQ(h, -1);
    }
    // A failure gives the system's cause.
    std::error_code why;
    EXPECT_EQ(plat::open_read(t.u16("missing").c_str(), nullptr, &why), -1);
    EXPECT_EQ(plat::cause_of(why), plat::os_cause::missing);
    const std::int32_t h = plat::open_read(t.u16("f.txt").c_str());
    ASSERT_GE(h, 1);
    ASSERT_TRUE(plat::close_read(h));
    char buf[4];
    EXPECT_EQ(plat::read_file(h, buf, sizeof buf), -1);  // closed handle
    EXPECT_FALSE(plat::close_read(h));
    EXPECT_EQ(plat::read_file(0, buf, sizeof buf), -1);
    EXPECT_EQ(plat::read_file(-1, buf, sizeof buf), -1);
}

TEST(ReadFile, InjectedFaultStrikesPastTheGivenBytes) {
    temp_tree t;
    t.pattern_file("data.bin", 300000, 3);
    t.pattern_file("other.bin", 300000, 4);
    struct c {
        std::uint64_t after;
        std::vector<std::int64_t> results;  // for 100000-byte blocks
    } table[] = {
        {0, {-1}},
        {99999, {-1}},
        {100000, {100000, -1}},
        {250000, {100000, 100000, -1}},
        {300000, {100000, 100000, 100000, 0}},  // the whole file fits
        {1000000, {100000, 100000, 100000, 0}},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.after);
        plat::inject_read_fault(t.u16("data.bin"), tc.after);
        EXPECT_EQ(read_all(t.u16("data.bin"), 100000), tc.results);
        // Other files read normally.
        EXPECT_EQ(read_all(t.u16("other.bin"), 300000), (std::vector<std::int64_t>{300000, 0}));
    }
    // Once struck, a handle stays failed.
    plat::inject_read_fault(t.u16("data.bin"), 0);
    const std::int32_t h = plat::open_read(t.u16("data.bin").c_str());
    char buf[10];
    std::error_code why;
    EXPECT_EQ(plat::read_file(h, buf, sizeof buf, &why), -1);
    EXPECT_EQ(plat::cause_of(why), plat::os_cause::io);  // it reads as a failing device
    EXPECT_EQ(plat::read_file(h, buf, sizeof buf), -1);
    EXPECT_TRUE(plat::close_read(h));
    // The same file under another spelling of its path is the same file.
    EXPECT_EQ(read_all(t.u16() + u"/./data.bin", 100000), (std::vector<std::int64_t>{-1}));
    plat::inject_read_fault(u"", 0);
    EXPECT_EQ(read_all(t.u16("data.bin"), 300000), (std::vector<std::int64_t>{300000, 0}));
}

// Threads reading different files at once, each handle its own: every read
// delivers its own file's bytes, handles are opened and closed meanwhile, and a
// fault injected for one file strikes only that file's handles.
TEST(ReadFile, ThreadsReadDifferentFilesAtOnce) {
    temp_tree t;
    constexpr int files = 8;
    std::vector<std::string> want;
    for (int i = 0; i < files; ++i)
        want.push_back(slurp(t.pattern_file("f" + std::to_string(i), 70000 + 1000 * i, i + 1)));
    plat::inject_read_fault(t.u16("f3"), 20000);
    std::vector<int> wrong(files, 0), failed(files, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < files; ++k) {
        threads.emplace_back([&, k] {
            std::vector<char> buf(4096);
            for (int round = 0; round < 40; ++round) {
                const int i = (k + round) % files;
                const std::int32_t h = plat::open_read(t.u16("f" + std::to_string(i)).c_str());
                if (h < 1) {
                    ++wrong[k];
                    continue;
                }
                std::string got;
                for (std::int64_t n; (n = plat::read_file(h, buf.data(), buf.size())) != 0;) {
                    if (n < 0) {
                        ++(i == 3 ? failed[k] : wrong[k]);
                        break;
                    }
                    got.append(buf.data(), static_cast<std::size_t>(n));
                }
                if (i == 3 ? got.size() != 20000 - 20000 % 4096 : got != want[i]) ++wrong[k];
                if (!plat::close_read(h)) ++wrong[k];
            }
        });
    }
    for (auto& th : threads) th.join();
    plat::inject_read_fault(u"", 0);
    for (int k = 0; k < files; ++k) {
        EXPECT_EQ(wrong[k], 0) << "thread " << k;
        EXPECT_EQ(failed[k], 5) << "thread " << k;  // f3 once in every 8 rounds
    }
}

#ifndef _WIN32

// A file reopened at a later offset reads on from there, past its end reads
// nothing, and an injected fault counts the bytes before the new position.
TEST(ReadFile, SeekGoesOnWhereAReadStopped) {
    temp_tree t;
    const auto p = t.pattern_file("data.bin", 300000, 5);
    const std::string whole = slurp(p);
    std::vector<char> buf(200000);
    const std::int32_t h = plat::open_read(t.u16("data.bin").c_str());
    ASSERT_GE(h, 1);
    ASSERT_TRUE(plat::seek_read(h, 123456));
    ASSERT_EQ(plat::read_file(h, buf.data(), buf.size()), 300000 - 123456);
    EXPECT_EQ(std::string(buf.data(), 300000 - 123456), whole.substr(123456));
    ASSERT_TRUE(plat::seek_read(h, 400000));
    EXPECT_EQ(plat::read_file(h, buf.data(), buf.size()), 0);
    EXPECT_TRUE(plat::close_read(h));
    EXPECT_FALSE(plat::seek_read(h, 0));  // closed handle
    EXPECT_FALSE(plat::seek_read(-1, 0));

    plat::inject_read_fault(t.u16("data.bin"), 150000);
    const std::int32_t f = plat::open_read(t.u16("data.bin").c_str());
    ASSERT_GE(f, 1);
    ASSERT_TRUE(plat::seek_read(f, 100000));
    EXPECT_EQ(plat::read_file(f, buf.data(), 50000), 50000);
    EXPECT_EQ(plat::read_file(f, buf.data(), 1), -1);
    EXPECT_FALSE(plat::seek_read(f, 0));  // a struck handle stays failed
    EXPECT_TRUE(plat::close_read(f));
    plat::inject_read_fault(u"", 0);
}
// Links, FIFOs and names that are not UTF-8: the Windows cases are in tests/core/win32.
TEST(DeleteFile, RemovesOnlyWritableRegularFiles) {
    temp_tree t;
    t.file("plain.txt", "p");
    t.file("ro.txt", "r");
    t.set_readonly("ro.txt");
    t.dir("folder");
    t.fifo("fifo");
    t.symlink("link", t.path("plain2.txt"));
    t.file("plain2.txt", "q");
    t.file("bad\xFF.txt", "b");
    t.file("中文.txt", "c");
    struct c {
        std::string name;
        bool deleted;
    } table[] = {
        {"plain.txt", true}, {"bad\xFF.txt", true}, {"中文.txt", true}, {"ro.txt", false},
        {"folder", false},   {"fifo", false},       {"link", false},    {"missing", false},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(static_cast<bool>(plat::delete_file(t.u16(tc.name).c_str())), tc.deleted);
        const bool there = std::filesystem::symlink_status(t.path(tc.name)).type() !=
                           std::filesystem::file_type::not_found;
        EXPECT_EQ(there, !tc.deleted && tc.name != "missing");
    }
    EXPECT_TRUE(std::filesystem::exists(t.path("plain2.txt")));  // the link's target stays
}

// The identity of an opened file, given by the open itself or asked of the handle,
// is the one its names show.
TEST(FileIdentity, AnOpenFileGivesItsIdentity) {
    temp_tree t;
    t.file("f.txt", "12345");
    std::filesystem::create_hard_link(t.path("f.txt"), t.path("hard.txt"));
    plat::file_info opened;
    const std::int32_t h = plat::open_read(t.u16("f.txt").c_str(), &opened);
    ASSERT_GE(h, 1);
    const auto asked = plat::stat_handle(h);
    ASSERT_TRUE(asked);
    const auto named = plat::stat_file(t.u16("hard.txt").c_str());
    ASSERT_TRUE(named);
    for (const plat::file_info* i : {&std::as_const(opened), &*asked}) {
        EXPECT_EQ(i->device, named->device);
        EXPECT_EQ(i->inode, named->inode);
        EXPECT_EQ(i->size, 5u);
        EXPECT_EQ(i->mtime_ns, named->mtime_ns);
        EXPECT_TRUE(i->regular);
        EXPECT_TRUE(plat::same_file(*i, *named));
    }
    EXPECT_TRUE(plat::close_read(h));
    EXPECT_FALSE(plat::stat_handle(h));
    EXPECT_EQ(plat::open_read(t.u16("missing").c_str(), &opened), -1);
}

TEST(FileIdentity, StatDoesNotFollowLinks) {
    temp_tree t;
    t.file("f.txt", "12345");
    std::filesystem::create_hard_link(t.path("f.txt"), t.path("hard.txt"));
    t.symlink("link", t.path("f.txt"));
    t.dir("folder");
    const auto f = plat::stat_file(t.u16("f.txt").c_str());
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->regular);
    EXPECT_EQ(f->size, 5u);
    const auto hard = plat::stat_file(t.u16("hard.txt").c_str());
    ASSERT_TRUE(hard);
    EXPECT_EQ(hard->device, f->device);
    EXPECT_EQ(hard->inode, f->inode);
    const auto link = plat::stat_file(t.u16("link").c_str());
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->regular);
    EXPECT_NE(link->inode, f->inode);
    const auto folder = plat::stat_file(t.u16("folder").c_str());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->regular);
    EXPECT_FALSE(plat::stat_file(t.u16("missing").c_str()));
}

TEST(FileIdentity, ResolvedPathResolvesTheFolder) {
    temp_tree t;
    t.file("real/f.txt", "x");
    t.dir("other");
    t.symlink("alias", t.path("real"));
    const std::string real = std::filesystem::canonical(t.path("real")).native();
    struct c {
        std::string path;
        std::optional<std::string> expect;
    } table[] = {
        {t.path("real/f.txt").native(), real + "/f.txt"},
        {t.path("alias/f.txt").native(), real + "/f.txt"},
        {t.path("other/../real/f.txt").native(), real + "/f.txt"},
        {t.path("real/not-yet.txt").native(), real + "/not-yet.txt"},  // only the folder must exist
        {t.path("missing/f.txt").native(), std::nullopt},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.path);
        const auto got = plat::resolved_path(from_utf8(tc.path).c_str());
        ASSERT_EQ(got.has_value(), tc.expect.has_value());
        if (got) {
            EXPECT_EQ(to_utf8(*got), *tc.expect);
        }
    }
}
#endif  // !_WIN32

// A narrow name for a C library reaches the same folder as the wide name: a file
// made through it with fopen is the file the core sees under the wide name.
TEST(CRuntimePath, ReachesTheFolderOfTheWideName) {
    temp_tree t;
    std::vector<std::string> folders = {"plain", "中文 文件夹", "é ü"};
#ifndef _WIN32
    folders.push_back("bad\xff byte");  // not UTF-8: the name's own bytes
#endif
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder);
        t.dir(folder);
        const auto narrow = plat::c_runtime_path(t.u16(folder).c_str());
        ASSERT_TRUE(narrow.has_value());
        const std::string file =
            *narrow + static_cast<char>(std::filesystem::path::preferred_separator) + "f.bin";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr) << file;
        EXPECT_EQ(std::fwrite("abc", 1, 3, f), 3u);
        EXPECT_EQ(std::fclose(f), 0);
        const auto info = plat::stat_file(t.u16(folder + "/f.bin").c_str());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->size, 3u);
    }
    EXPECT_FALSE(plat::c_runtime_path(u"").has_value());
}

}  // namespace
}  // namespace ds
