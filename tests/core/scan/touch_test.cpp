// Writing file times: CreateFileW / SetFileTime / CloseHandle and the two
// n_filetouch functions that set the times of one file or of a folder's files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "app/globals.h"
#include "base/datetime.h"
#include "fs/platform.h"
#include "scan/n_filetouch.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

using testing::scoped_env;
using testing::temp_tree;

// Checks the writing of access and write times at two levels: raw handles that are opened, set and
// closed, and the n_filetouch calls for one file and for one folder. The tests build a temporary
// tree, stamp files with k_old, make the call and read the times back through times_of, so a file
// that was left alone still shows k_old. k_access and k_write are local date-times that equal
// their Unix constants in zone UTC0, which the n_filetouch tests that compare times set first.
// Loops that reuse a file must stamp it with k_old again, or an earlier round's times would decide
// the result.
constexpr long long k_old = 1000000000;  // 2001-09-09 01:46:40 UTC

// Milliseconds are fixed at 0, so a value made here falls on a whole second and can be compared
// with what times_of returns. Fields out of range are reported as a test failure, but v is still
// returned.
datetime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    datetime v;
    EXPECT_TRUE(datetime::from_fields({y, mo, d, h, mi, s, 0}, &v));
    return v;
}

// Whole seconds since 1970; a fraction of a second in the file's time is dropped.
struct times {
    long long atime, mtime;
};
// On POSIX lstat reads the entry itself, so a link would show its own times and not those of its
// target.
times times_of(const std::filesystem::path& p) {
#ifdef _WIN32
    struct _stat64 st;
    EXPECT_EQ(::_wstat64(p.c_str(), &st), 0);
    return {static_cast<long long>(st.st_atime), static_cast<long long>(st.st_mtime)};
#else
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return {st.st_atim.tv_sec, st.st_mtim.tv_sec};
#endif
}

// 2010-05-06 07:08:09 and 2011-01-02 03:04:05 in UTC0.
const datetime k_access = dt(2010, 5, 6, 7, 8, 9);
// Differs from k_access, so access and write times that were swapped would show.
const datetime k_write = dt(2011, 1, 2, 3, 4, 5);
// Counted in UTC: the 14735 days from 1970 to 2010-05-06 are 1273104000 seconds, and 07:08:09 adds
// 25689.
constexpr long long k_access_unix = 1273129689;
constexpr long long k_write_unix = 1293937445;

TEST(CreateFile, OpensOnlyWhatWindowsWouldOpenForWriting) {
    temp_tree t;
    t.file("plain.txt", "abc");
    t.file("ro.txt", "ro");
    t.set_readonly("ro.txt");
    t.dir("folder");
#ifndef _WIN32
    t.fifo("fifo");
    t.symlink("link", t.path("plain.txt"));
#endif
    // The rows share one tree and run in order. create_new fails on plain.txt because the file is
    // there, and succeeds on new.txt because no earlier row has made it. The disposition 0 row
    // must be refused as well.
    struct c {
        const char* name;
        std::uint32_t access, disposition;
        bool ok;
    } table[] = {
        {"plain.txt", generic_write, open_existing, true},
        {"plain.txt", generic_read, open_existing, true},
#ifndef _WIN32
        {"link", generic_write, open_existing, true},  // a link opens what it points to
#endif
        {"missing.txt", generic_write, open_existing, false},
        {"folder", generic_write, open_existing, false},
        {"folder", generic_read, open_existing, false},
        {"ro.txt", generic_write, open_existing, false},  // even as root
        {"ro.txt", generic_read, open_existing, true},
#ifndef _WIN32
        {"fifo", generic_write, open_existing, false},  // and does not wait for a reader
#endif
        {"plain.txt", generic_write, create_new, false},
        {"new.txt", generic_write, create_new, true},
        {"plain.txt", generic_write, 0, false},
        {"plain.txt", generic_read, truncate_existing, false},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(std::string(tc.name) + " " + std::to_string(tc.disposition));
        // Wine truncates a file opened for reading only; Windows refuses.
        if (tc.disposition == truncate_existing && testing::under_wine()) continue;
        const std::u16string p = t.u16(tc.name);
        const std::uint32_t h = plat::CreateFileW(p.c_str(), tc.access, file_share_read, 0,
                                                  tc.disposition, file_attribute_normal, 0);
        EXPECT_EQ(h != invalid_handle_value, tc.ok);
        if (h == invalid_handle_value) continue;
        // Valid handles start at 1, so 0 never stands for an open file here.
        EXPECT_GE(h, 1u);
        EXPECT_TRUE(plat::CloseHandle(h));
        // The first close gives the handle up, so closing it again must report failure.
        EXPECT_FALSE(plat::CloseHandle(h));
    }
    // Opening with create_new and closing is enough to leave the file behind; nothing was written
    // to it.
    EXPECT_TRUE(std::filesystem::exists(t.path("new.txt")));
    EXPECT_EQ(std::filesystem::file_size(t.path("plain.txt")), 3u);  // nothing truncated
}

TEST(CreateFile, SetFileTimeWritesAccessAndWriteTimes) {
    temp_tree t;
    t.file("f.txt", "x");
    t.set_mtime("f.txt", k_old);
    const std::u16string p = t.u16("f.txt");
    // File times count ticks of 100 ns from 1601, so the Unix seconds are shifted by the
    // 11644473600 seconds between 1601 and 1970 and multiplied by 10000000: 1273129689 becomes
    // 129176032890000000.
    const filetime create = to_filetime(1),
                   access = to_filetime((k_access_unix + 11644473600LL) * 10000000);
    // The extra 5000000 ticks are half a second. The write time read back must still be
    // k_write_unix, not the next second.
    const filetime write = to_filetime((k_write_unix + 11644473600LL) * 10000000 + 5000000);
    const filetime none{};  // zero: left as it is

    std::uint32_t h = plat::CreateFileW(p.c_str(), generic_write, file_share_read, 0, open_existing,
                                        file_attribute_normal, 0);
    ASSERT_NE(h, invalid_handle_value);
    // The zero access time is skipped while the write time of the same call is stored, so atime
    // still shows the k_old stamp.
    EXPECT_TRUE(plat::SetFileTime(h, &create, &none, &write));
    EXPECT_EQ(times_of(t.path("f.txt")).atime, k_old);
    EXPECT_EQ(times_of(t.path("f.txt")).mtime, k_write_unix);
    // A null pointer leaves its time alone too: only the access time changes, and the write time
    // of the call before must survive.
    EXPECT_TRUE(plat::SetFileTime(h, nullptr, &access, nullptr));
    EXPECT_EQ(times_of(t.path("f.txt")).atime, k_access_unix);
    EXPECT_EQ(times_of(t.path("f.txt")).mtime, k_write_unix);
    // The high bit is set, so the value is negative when read as a signed number and the call must
    // refuse it.
    const filetime negative = to_filetime(0x8000000000000001ULL);
    EXPECT_FALSE(plat::SetFileTime(h, nullptr, &negative, nullptr));
    EXPECT_TRUE(plat::CloseHandle(h));
    EXPECT_FALSE(plat::SetFileTime(h, &create, &access, &write));  // closed

    // A handle opened for reading only may not change times.
    h = plat::CreateFileW(p.c_str(), generic_read, file_share_read, 0, open_existing,
                          file_attribute_normal, 0);
    ASSERT_NE(h, invalid_handle_value);
    if (!testing::under_wine()) {  // Wine lets such a handle set times
        EXPECT_FALSE(plat::SetFileTime(h, &create, &access, &write));
    }
    EXPECT_TRUE(plat::CloseHandle(h));
}

TEST(SetFileTimes, OneFile) {
    scoped_env zone("TZ", "UTC0");
    temp_tree t;
    t.file("plain.txt", "p");
    t.file("ro.txt", "r");
    t.set_readonly("ro.txt");
    t.dir("folder");
    // Refused entries need a known write time as well, or a change to them could not be told from
    // the time they were created.
    for (const char* n : {"plain.txt", "ro.txt", "folder"}) t.set_mtime(n, k_old);
    struct c {
        const char* name;
        datetime access;
        int result;
    } table[] =
        {
            {"plain.txt", k_access, 1},      {"ro.txt", k_access, -1},
            {"folder", k_access, -1},        {"missing.txt", k_access, -1},
            {"plain.txt", datetime{-1}, -1},  // cannot be converted: nothing is opened
        };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.name);
        n_filetouch ft;
        // The write time goes in first and last and the access time in the middle, the order
        // SetFileTime uses for creation, access and write.
        EXPECT_EQ(ft.of_setfiletime(t.u16(tc.name), k_write, tc.access, k_write), tc.result);
        // missing.txt has no times to read; times_of would report a failure for it.
        if (!std::filesystem::exists(t.path(tc.name))) continue;
        const times got = times_of(t.path(tc.name));
        if (tc.result == 1) {
            EXPECT_EQ(got.atime, k_access_unix);
            EXPECT_EQ(got.mtime, k_write_unix);
        } else {
            EXPECT_EQ(got.mtime, k_old);
        }
        // plain.txt comes twice: its first row writes k_write_unix, and its last row expects to
        // find k_old again.
        t.set_mtime(tc.name, k_old);
    }
}

// Folder t holds two files that should get the times and one or more entries for each reason to be
// passed over. The link's target lies in a second tree, so a followed link would show there and
// nowhere in t.
class TouchFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        outside.file("target.txt", "t");
        t.file("a.txt", "a");
        t.file("b", "b");  // no extension
        t.file(".hidden.txt", "h");
        t.file("ro.txt", "r");
        t.set_readonly("ro.txt");
        t.file("sub/inner.txt", "i");
#ifdef _WIN32
        // Hidden and system come from the attributes here; no links, no FIFOs.
        t.set_attributes(".hidden.txt", file_attribute_hidden);
        t.file("system.txt", "s");
        t.set_attributes("system.txt", file_attribute_system);
        t.set_mtime("system.txt", k_old);
#else
        t.symlink("link.txt", outside.path("target.txt"));
        t.fifo("fifo");
#endif
        // Stamped after everything is created, since adding inner.txt changes the write time of
        // sub itself.
        for (const char* n : {"a.txt", "b", ".hidden.txt", "ro.txt", "sub/inner.txt", "sub"})
            t.set_mtime(n, k_old);
        outside.set_mtime("target.txt", k_old);
    }
    temp_tree t, outside;
#ifdef _WIN32
    // ".", "..", a.txt, b, .hidden.txt, ro.txt, sub and system.txt; inner.txt is not counted
    // because subfolders are not entered.
    static constexpr int entries = 8;  // "." and ".." included
#else
    // The same without system.txt but with link.txt and fifo.
    static constexpr int entries = 9;
#endif
};

TEST_F(TouchFolder, OnlyPlainFilesGetTheTimes) {
    scoped_env zone("TZ", "UTC0");
    for (const bool trailing : {false, true}) {
        SCOPED_TRACE(trailing ? "with separator" : "without separator");
        n_filetouch ft;
        // A new host for each round, so yields counts from 0 for both spellings of the folder.
        scripted_host h;
        std::u16string folder = t.u16();
        if (trailing) folder += path_sep;
        // The result is 1 although ro.txt cannot be opened for writing: an entry left untouched
        // does not fail the folder.
        EXPECT_EQ(ft.of_touchdirectory(folder, k_write, k_access, k_write, h), 1);
        EXPECT_EQ(h.yields, entries);  // once per entry, "." and ".." included
        std::map<std::string, bool> touched = {
            {"a.txt", true},          {"b", true},    {".hidden.txt", false}, {"ro.txt", false},
            {"sub/inner.txt", false}, {"sub", false},
        };
#ifdef _WIN32
        touched["system.txt"] = false;
#endif
        for (const auto& [name, yes] : touched) {
            SCOPED_TRACE(name);
            EXPECT_EQ(times_of(t.path(name)).mtime, yes ? k_write_unix : k_old);
            if (yes) {
                EXPECT_EQ(times_of(t.path(name)).atime, k_access_unix);
            }
            // Without this the second round would find the first round's times and pass even if
            // nothing were written.
            t.set_mtime(name, k_old);
        }
        EXPECT_EQ(times_of(outside.path("target.txt")).mtime, k_old);  // links are not followed
    }
}

TEST_F(TouchFolder, FoldersThatCannotBeSearched) {
    n_filetouch ft;
    scripted_host h;
    temp_tree empty;
    // "." and ".." still make the search start, so a folder without files is a success and not an
    // error.
    EXPECT_EQ(ft.of_touchdirectory(empty.u16(), k_write, k_access, k_write, h), 1);
    EXPECT_EQ(h.yields, 2);  // "." and ".." only
    EXPECT_EQ(ft.of_touchdirectory(t.u16("missing"), k_write, k_access, k_write, h), -1);
    EXPECT_EQ(ft.of_touchdirectory(t.u16("a.txt"), k_write, k_access, k_write, h), -1);
    // An empty path names no folder (it would otherwise search the root).
    EXPECT_EQ(ft.of_touchdirectory(u"", k_write, k_access, k_write, h), -1);
    // The host is shared by all four calls, so a count still at 2 shows that the three refused
    // ones returned before yielding.
    EXPECT_EQ(h.yields, 2);
}

}  // namespace
}  // namespace ds
