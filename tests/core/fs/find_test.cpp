// Directory search: attributes, sizes, names, times and the order and handle
// rules of FindFirstFileW / FindNextFileW / FindClose.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "fs/path_rules.h"
#include "fs/platform.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

using testing::temp_tree;

// Pairs the raw record with its name as an owned string, so the tests can compare, sort and print
// names without going back to the character array.
struct found {
    std::u16string name;
    win32_find_data fd;
};

std::u16string name_of(const win32_find_data& fd) { return std::u16string(fd.cfilename); }

// Every entry of one search, in delivery order; empty when the search fails.
std::vector<found> list(const std::u16string& search_spec) {
    std::vector<found> out;
    win32_find_data fd;
    const std::int32_t h = plat::FindFirstFileW(search_spec.c_str(), &fd);
    // Handles are signed here and start at 1; a failed search gives -1. The later calls take the
    // handle unsigned, which is why it is tested before the casts.
    if (h < 1) return out;
    // FindFirstFileW has already filled fd with the first entry, so the loop stores before it asks
    // for the next. The one fd is overwritten by each call, and push_back keeps a copy.
    do out.push_back({name_of(fd), fd});
    while (plat::FindNextFileW(static_cast<std::uint32_t>(h), &fd));
    // An EXPECT, because an ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_TRUE(plat::FindClose(static_cast<std::uint32_t>(h)));
    return out;
}

#ifndef _WIN32
// The count includes ".", ".." and the descriptor opendir itself holds, so only the difference
// between two calls means something. It is 0 when the folder cannot be opened.
int open_fds() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}
#endif

constexpr std::uint64_t k_unix_2008 = 1228354200;  // 2008-12-04 01:30:00 UTC
// Moves the epoch from 1970 to 1601, 11644473600 seconds earlier, then goes from seconds to 100 ns
// units. For k_unix_2008: 1228354200 + 11644473600 = 12872827800, times 10^7 = 128728278000000000.
constexpr std::uint64_t stamp_of(std::uint64_t unix_sec) {
    return (unix_sec + 11644473600ULL) * 10000000ULL;
}

const std::string k_bad_name = "bad\xFF\xFE.txt";  // not valid UTF-8
// Each byte that is not UTF-8 is expected as a lone surrogate, 0xDC00 plus the byte: 0xFF becomes
// 0xDCFF and 0xFE becomes 0xDCFE. No valid UTF-8 decodes to these, so the name can be turned back
// into its bytes.
const std::u16string k_bad_u16 = u"bad\xDCFF\xDCFE.txt";

// googletest builds a new fixture for every TEST_F, so a test may add files or change permissions
// without disturbing the others. An entry added to the top folder in SetUp also needs a row in the
// table of AttributesAndSizesOfEveryKindOfEntry, which checks the exact count, and perhaps in the
// pattern lists.
class FindTree : public ::testing::Test {
  protected:
    void SetUp() override {
        t.file("plain.txt", "hello");
        t.file(".hidden_file", "hh");
        t.file(".hidden_dir/inside.txt", "x");
        t.file("sub/inner.txt", "inner");
#ifdef _WIN32
        // Hidden and system by attribute; no FIFOs on Windows, no links under Wine.
        t.set_attributes(".hidden_file", file_attribute_hidden | file_attribute_archive);
        t.set_attributes(".hidden_dir", file_attribute_hidden);
        t.file("system.sys", "sy");
        t.set_attributes("system.sys", file_attribute_system | file_attribute_archive);
#else
        t.symlink("link_file", t.path("plain.txt"));
        t.symlink("link_dir", t.path("sub"));
        // The link names itself, so following it never reaches a file; "dangling" points to a name
        // that is not created.
        t.symlink("loop", t.path("loop"));
        t.symlink("dangling", t.path("nowhere"));
        t.fifo("fifo");
#endif
        t.file("readonly.txt", "ro");
        // Made read-only after the content is written, as the file could not be opened for writing
        // afterwards.
        t.set_readonly("readonly.txt");
#ifndef _WIN32
        t.file(k_bad_name, "bad");
#endif
        t.file("中文名.txt", "中文");
        t.dir("empty_dir");
        t.dir("noext");  // a folder name without a dot
        // TimesAreHundredNanosecondsSince1601 compares the access time with this stamp as well as
        // the write time, so plain.txt should not be read after this step: a read may move its
        // access time.
        t.set_mtime("plain.txt", k_unix_2008);
    }
    temp_tree t;
    std::u16string all() const { return t.u16() + path_sep + u"*.*"; }
};

TEST_F(FindTree, AttributesAndSizesOfEveryKindOfEntry) {
    // The attribute numbers are the Windows bits: 1 read-only, 2 hidden, 4 system, 16 directory,
    // 32 archive. A hidden file is thus 32 | 2 = 34. Folders, links and the FIFO have size 0;
    // sizes count bytes, so the two Chinese characters in 中文名.txt make 6.
    struct expect {
        std::u16string name;
        std::uint32_t attributes;
        std::uint64_t size;
    } table[] = {
        {u".", 16, 0},
        {u"..", 16, 0},
        {u"plain.txt", 32, 5},
        {u".hidden_file", 32 | 2, 2},
        {u".hidden_dir", 16 | 2, 0},
        {u"sub", 16, 0},
#ifdef _WIN32
        {u"system.sys", 32 | 4, 2},
#else
        {u"link_file", 4, 0},  // links are never followed
        {u"link_dir", 4, 0},
        {u"loop", 4, 0},
        {u"dangling", 4, 0},
        {u"fifo", 4, 0},
        {k_bad_u16, 32, 3},
#endif
        {u"readonly.txt", 32 | 1, 2},
        {u"中文名.txt", 32, 6},
        {u"empty_dir", 16, 0},
        {u"noext", 16, 0},
    };
    const auto entries = list(all());
    std::map<std::u16string, win32_find_data> by_name;
    for (const auto& e : entries) {
        // emplace leaves the map alone and returns false for a name already there, so an entry
        // delivered twice is reported instead of being lost in the map.
        EXPECT_TRUE(by_name.emplace(e.name, e.fd).second) << to_utf8(e.name) << " twice";
    }
    // The equal count, together with finding every row by name below, proves that the search
    // delivered nothing beyond the table.
    EXPECT_EQ(by_name.size(), std::size(table));
    for (const auto& x : table) {
        SCOPED_TRACE(to_utf8(x.name));
        auto it = by_name.find(x.name);
        ASSERT_NE(it, by_name.end());
        EXPECT_EQ(it->second.dwfileattributes, x.attributes);
        EXPECT_EQ(it->second.nfilesizehigh, x.size >> 32);
        EXPECT_EQ(it->second.nfilesizelow, static_cast<std::uint32_t>(x.size));
#ifndef _WIN32
        EXPECT_EQ(it->second.calternatefilename[0], 0);  // Windows may give 8.3 names
#endif
    }
}

TEST_F(FindTree, DotEntriesComeFirstThenEachNameOnce) {
    const auto entries = list(all());
    // An ASSERT, since the next lines index the first two entries and a failed search gives an
    // empty list.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u".");
    EXPECT_EQ(entries[1].name, u"..");
    for (std::size_t i = 2; i < entries.size(); ++i) {
        EXPECT_NE(entries[i].name, u".");
        EXPECT_NE(entries[i].name, u"..");
    }
    // "*" is the same as "*.*": names without a dot included.
    EXPECT_EQ(list(t.u16() + path_sep + u"*").size(), entries.size());
}

TEST_F(FindTree, NamesRoundTripToTheBytesOnDisk) {
    // The flags prove that the two difficult names were really delivered; the loop alone would
    // also pass on an empty list.
    bool saw_bad = false, saw_chinese = false;
    for (const auto& e : list(all())) {
        if (e.name == u"." || e.name == u"..") continue;
        const std::string bytes = to_utf8(e.name);
        // symlink_status looks at the link itself. Following it would report "dangling" as not
        // found and fail on "loop", though both names exist.
        EXPECT_TRUE(std::filesystem::symlink_status(t.path(bytes)).type() !=
                    std::filesystem::file_type::not_found)
            << bytes;
        saw_bad |= bytes == k_bad_name;
        saw_chinese |= e.name == u"中文名.txt";
    }
#ifndef _WIN32
    EXPECT_TRUE(saw_bad);
#endif
    EXPECT_TRUE(saw_chinese);
}

TEST_F(FindTree, TimesAreHundredNanosecondsSince1601) {
    for (const auto& e : list(all())) {
        if (e.name != u"plain.txt") continue;
        EXPECT_EQ(to_u64(e.fd.ftlastwritetime), stamp_of(k_unix_2008));
        EXPECT_EQ(to_u64(e.fd.ftlastaccesstime), stamp_of(k_unix_2008));
        // Birth time where the file system keeps one, else the earlier of ctime and mtime.
        const std::uint64_t created = to_u64(e.fd.ftcreationtime);
        // time() drops the fraction of the second, so one second is added to keep a file made
        // within the current second from seeming to lie in the future.
        const std::uint64_t now = stamp_of(static_cast<std::uint64_t>(::time(nullptr)) + 1);
        // The first comparison guards the unsigned subtraction, which would wrap to a huge number
        // if created were later than now. The window is 600 seconds in 100 ns units.
        const bool birth = created <= now && now - created < 600ULL * 10000000ULL;
        EXPECT_TRUE(birth || created == stamp_of(k_unix_2008)) << created;
        return;
    }
    FAIL() << "plain.txt not found";
}

TEST_F(FindTree, SizesAbove4GiBSplitIntoHalves) {
    constexpr std::uintmax_t big = (5ULL << 30) + 7;
    // Sparse where the file system can; where it cannot, the room it needs must
    // be there, and some file systems (FAT) take no file this large at all.
    std::error_code ec;
    const auto room = std::filesystem::space(t.root(), ec);
    std::filesystem::resize_file(t.file("big.bin"), big, ec);
    if (ec)
        GTEST_SKIP() << "the temp folder's file system takes no file of 5 GiB here: "
                     << ec.message() << " (" << (room.available >> 20) << " MiB free)";
    for (const auto& e : list(t.u16() + path_sep + u"big.bin")) {
        EXPECT_EQ(e.fd.nfilesizehigh, 1u);
        EXPECT_EQ(e.fd.nfilesizelow, (1u << 30) + 7);
        return;
    }
    FAIL() << "big.bin not found";
}

TEST_F(FindTree, PatternsSelectNames) {
    // Each pattern is joined to the tree's root as the last part of the path. Names are sorted by
    // code unit, so "bad…" comes before "plain.txt" and 中 after all Latin letters; a new row must
    // keep that order.
    struct c {
        std::u16string pattern;
        std::vector<std::u16string> names;  // sorted; empty = the search fails
    } table[] = {
        {u"plain.txt", {u"plain.txt"}},
        {u"?lain.txt", {u"plain.txt"}},
        {u"p*", {u"plain.txt"}},
#ifdef _WIN32
        {u"*.txt", {u"plain.txt", u"readonly.txt", u"中文名.txt"}},
        {u"PLAIN.TXT", {u"plain.txt"}},  // Windows matches names in any case
#else
        {u"*.txt", {k_bad_u16, u"plain.txt", u"readonly.txt", u"中文名.txt"}},
        {u"PLAIN.TXT", {}},  // names are matched as they are written
#endif
        {u"中文*", {u"中文名.txt"}},
        {u"nothing*", {}},
        {u"", {}},  // a folder path ending with the separator
#ifdef _WIN32
        // Windows reads "folder\." as the folder itself and "folder\.." as its
        // parent, which has no entry when it is a drive root.
        {u".", {testing::u16_of(t.root().filename())}},
        {u"..",
         t.root().parent_path().has_relative_path()
             ? std::vector<std::u16string>{testing::u16_of(t.root().parent_path().filename())}
             : std::vector<std::u16string>{}},
#else
        {u".", {u"."}},
        {u"..", {u".."}},
#endif
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(to_utf8(tc.pattern));
        std::vector<std::u16string> got;
        for (const auto& e : list(t.u16() + path_sep + tc.pattern)) got.push_back(e.name);
        // Only the dot entries have a promised place in the delivery order, so the result is
        // sorted before it is compared.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, tc.names);
    }
}

TEST_F(FindTree, FolderCasesThatCannotBeSearched) {
    const std::u16string table[] = {
        t.u16("missing") + path_sep + u"*.*",    // missing folder
        t.u16("plain.txt") + path_sep + u"*.*",  // a file, not a folder
#ifndef _WIN32
        t.u16("loop") + path_sep + u"*.*",  // a link loop
#endif
    };
    for (const auto& search_spec : table) {
        win32_find_data fd;
        EXPECT_EQ(plat::FindFirstFileW(search_spec.c_str(), &fd), -1) << to_utf8(search_spec);
    }
    // An empty folder still gives "." and "..".
    const auto empty = list(t.u16("empty_dir") + path_sep + u"*.*");
    // Two entries exactly: the folder exists and can be searched, which sets it apart from the
    // failures above, where no handle is given.
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].name, u".");
    EXPECT_EQ(empty[1].name, u"..");
}

TEST_F(FindTree, WhyAFolderCannotBeSearched) {
    using plat::folder_error;
    struct why_case {
        std::u16string path;
        folder_error error;
    };
    // A vector rather than an array, because some rows are added at run time, depending on the
    // platform and the user.
    std::vector<why_case> cases = {
        {t.u16("sub"), folder_error::none},
        {t.u16("sub") + path_sep, folder_error::none},
        {t.u16("empty_dir"), folder_error::none},
        {t.u16("missing"), folder_error::missing},
        {t.u16("missing") + path_sep + u"deeper", folder_error::missing},
        {t.u16("plain.txt") + path_sep + u"x", folder_error::missing},  // a file on the way
        {t.u16("plain.txt"), folder_error::not_folder},
        {u"", folder_error::missing},
    };
#ifndef _WIN32
    cases.push_back({t.u16("link_dir"), folder_error::none});  // searched as the folder
    cases.push_back({t.u16("link_file"), folder_error::not_folder});
    cases.push_back({t.u16("dangling"), folder_error::missing});
    cases.push_back({t.u16("fifo"), folder_error::not_folder});
    if (::geteuid() != 0) {  // root reads every folder
        t.dir("locked");
        std::filesystem::permissions(t.path("locked"), std::filesystem::perms::none);
        cases.push_back({t.u16("locked"), folder_error::no_access});
        // Readable, not searchable: its entries cannot be looked at.
        t.file("listed/a.txt", "a");
        // Read permission on a folder lets its names be listed, but looking at an entry needs
        // search permission too. The file inside is therefore made before the permissions are cut.
        std::filesystem::permissions(t.path("listed"), std::filesystem::perms::owner_read);
        cases.push_back({t.u16("listed"), folder_error::no_access});
    }
#endif
    for (const auto& c : cases) {
        EXPECT_EQ(plat::folder_problem(c.path.c_str()), c.error) << to_utf8(c.path);
        // It agrees with the search on whether the folder can be searched (an
        // empty path makes the search one of the root).
        if (c.path.empty()) continue;
        win32_find_data fd;
        const std::u16string spec = c.path + path_sep + u"*.*";
        const std::int32_t h = plat::FindFirstFileW(spec.c_str(), &fd);
        // Checked in both directions: the search opens exactly when folder_problem reports none. A
        // path that already ends with a separator gets a second one here and must still open.
        EXPECT_EQ(h >= 1, c.error == folder_error::none) << to_utf8(c.path);
        if (h >= 1) (void)plat::FindClose(static_cast<std::uint32_t>(h));
    }
#ifndef _WIN32
    if (::geteuid() != 0) {
        // Without these permissions an ordinary user cannot remove what a folder contains. The
        // loop above uses only EXPECT, so a failing case still gets here.
        std::filesystem::permissions(t.path("locked"), std::filesystem::perms::owner_all);
        std::filesystem::permissions(t.path("listed"), std::filesystem::perms::owner_all);
    }
#endif
}

// One entry by its path, as the search of its folder delivers it; a folder's device.
TEST_F(FindTree, OneEntryByItsPathAndAFoldersDevice) {
    win32_find_data by_search, by_path;
    const std::int32_t h = plat::FindFirstFileW(t.u16("plain.txt").c_str(), &by_search);
    ASSERT_GE(h, 1);
    (void)plat::FindClose(static_cast<std::uint32_t>(h));
    ASSERT_TRUE(plat::find_entry(t.u16("plain.txt").c_str(), &by_path));
    EXPECT_EQ(name_of(by_path), u"plain.txt");
    EXPECT_EQ(by_path.dwfileattributes, by_search.dwfileattributes);
    EXPECT_EQ(by_path.nfilesizelow, by_search.nfilesizelow);
    EXPECT_EQ(to_u64(by_path.ftlastwritetime), to_u64(by_search.ftlastwritetime));
    EXPECT_FALSE(plat::find_entry(t.u16("missing").c_str(), &by_path));
    EXPECT_FALSE(plat::find_entry(u"", &by_path));
    ASSERT_TRUE(plat::find_entry(t.u16("sub").c_str(), &by_path));
    EXPECT_NE(by_path.dwfileattributes & file_attribute_directory, 0u);
#ifndef _WIN32
    ASSERT_TRUE(plat::find_entry(t.u16("link_dir").c_str(), &by_path));  // not followed
    EXPECT_NE(by_path.dwfileattributes & file_attribute_system, 0u);
    // Two empty results would also compare equal; the has_value check on "sub" below makes sure
    // that a real device was compared.
    EXPECT_EQ(plat::folder_device(t.u16("link_dir").c_str()),
              plat::folder_device(t.u16("sub").c_str()));  // followed
#endif
    EXPECT_TRUE(plat::folder_device(t.u16("sub").c_str()).has_value());
    EXPECT_FALSE(plat::folder_device(t.u16("plain.txt").c_str()).has_value());
    EXPECT_FALSE(plat::folder_device(t.u16("missing").c_str()).has_value());
}

TEST_F(FindTree, HandlesAreSmallAndDieWithFindClose) {
    win32_find_data fd;
    std::vector<std::int32_t> handles;
    for (int i = 0; i < 3; ++i) handles.push_back(plat::FindFirstFileW(all().c_str(), &fd));
    for (std::size_t i = 0; i < handles.size(); ++i) {
        EXPECT_GE(handles[i], 1);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(handles[i], handles[j]);
    }
    // Searches are independent: reading one does not move another.
    ASSERT_TRUE(plat::FindNextFileW(static_cast<std::uint32_t>(handles[1]), &fd));
    EXPECT_EQ(name_of(fd), u"..");
    for (auto h : handles) EXPECT_TRUE(plat::FindClose(static_cast<std::uint32_t>(h)));

    const auto closed = static_cast<std::uint32_t>(handles[0]);
    EXPECT_FALSE(plat::FindNextFileW(closed, &fd));
    EXPECT_FALSE(plat::FindClose(closed));
    // 0 lies below the first handle, 100000 far above those in use, and 0xFFFFFFFF is the failure
    // value -1 as the unsigned parameter sees it.
    for (std::uint32_t unknown : {0u, 100000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(plat::FindNextFileW(unknown, &fd));
        EXPECT_FALSE(plat::FindClose(unknown));
    }
    // Freed slots are handed out again, so handles stay small.
    const std::int32_t again = plat::FindFirstFileW(all().c_str(), &fd);
    EXPECT_GE(again, 1);
    // Three searches were open and all are closed, so a freed number from 1 to 3 must come back.
    // This counts on earlier tests in the process having closed theirs.
    EXPECT_LE(again, 3);
    EXPECT_TRUE(plat::FindClose(static_cast<std::uint32_t>(again)));
}

#ifndef _WIN32
// A Windows search is a kernel handle, not one of a small table of descriptors.
TEST_F(FindTree, AnOpenSearchHoldsNoDescriptor) {
    // Every level of a walk keeps a search open; descriptors would run out in a deep tree.
    const int before = open_fds();
    std::vector<std::int32_t> handles;
    win32_find_data fd;
    for (int i = 0; i < 50; ++i) {
        handles.push_back(plat::FindFirstFileW(all().c_str(), &fd));
        ASSERT_GE(handles.back(), 1);
    }
    // Compared while all 50 searches are still open; after the closes an equal count would prove
    // nothing.
    EXPECT_EQ(open_fds(), before);
    for (auto h : handles) EXPECT_TRUE(plat::FindClose(static_cast<std::uint32_t>(h)));
}
#endif

TEST_F(FindTree, EndOfSearchKeepsTheHandleUntilClosed) {
    win32_find_data fd;
    const std::int32_t h = plat::FindFirstFileW((t.u16() + path_sep + u"plain.txt").c_str(), &fd);
    ASSERT_GE(h, 1);
    EXPECT_EQ(name_of(fd), u"plain.txt");
    EXPECT_FALSE(plat::FindNextFileW(static_cast<std::uint32_t>(h), &fd));
    // Asked twice on purpose: the end must be lasting, and reaching it must not free the handle,
    // so the FindClose below still succeeds.
    EXPECT_FALSE(plat::FindNextFileW(static_cast<std::uint32_t>(h), &fd));
    EXPECT_TRUE(plat::FindClose(static_cast<std::uint32_t>(h)));
}

// Searches on several threads at once, each its own folder, opened and closed
// meanwhile: every search delivers exactly its own folder's names.
TEST(FindThreads, SearchesOfDifferentFoldersRunAtOnce) {
    temp_tree t;
    constexpr int folders = 8;
    std::vector<std::vector<std::u16string>> want(folders);
    for (int i = 0; i < folders; ++i) {
        const std::string dir = "d" + std::to_string(i);
        want[i] = {u".", u".."};
        // Folder i holds 20 + i files, and its number is part of each name, so a listing mixed up
        // with another folder's differs in both count and names.
        for (int k = 0; k < 20 + i; ++k) {
            const std::string name = "f" + std::to_string(i) + "_" + std::to_string(k);
            t.file(dir + "/" + name, "x");
            want[i].push_back(from_utf8(name));
        }
        // Sorting starts after the first two, so the comparison also checks that "." and ".." come
        // first.
        std::sort(want[i].begin() + 2, want[i].end());
    }
    // One counter per thread: separate elements can be written without a lock, and they are read
    // only after the joins.
    std::vector<int> wrong(folders, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < folders; ++k) {
        // k is captured by value because the loop changes it while the thread runs. The rest is
        // shared by reference and outlives the threads, which are joined before the test ends.
        threads.emplace_back([&, k] {
            for (int round = 0; round < 40; ++round) {
                // Each thread starts at another folder and moves on by one each round: thread 3 in
                // round 6 reads folder 9 % 8 = 1. In 40 rounds it visits each of the 8 folders
                // five times.
                const int i = (k + round) % folders;
                std::vector<std::u16string> got;
                for (const found& e : list(t.u16("d" + std::to_string(i)) + path_sep + u"*"))
                    got.push_back(e.name);
                // A failed search gives an empty list, where begin() + 2 would lie past the end;
                // the comparison below then counts it as wrong.
                if (got.size() > 2) std::sort(got.begin() + 2, got.end());
                if (got != want[i]) ++wrong[k];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int k = 0; k < folders; ++k) EXPECT_EQ(wrong[k], 0) << "thread " << k;
}

}  // namespace
}  // namespace ds
