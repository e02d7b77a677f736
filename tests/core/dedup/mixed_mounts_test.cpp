// A local folder and a FUSE folder (bindfs) scanned together, through the
// window's scan and check buttons: each keeps its own pairs, whatever their sizes
// and extensions and on every number of threads; a FUSE view of a local file is
// never its copy.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dedup/grouping.h"
#include "dedup_fixture.h"
#include "support/scoped_mount.h"

namespace ds {
namespace {

using testing::dedup_fixture;
using testing::marked_paths;
using testing::scan_folders;
using testing::scan_globals_guard;

#ifndef _WIN32

struct mixed_case {
    const char* name;
    bool size_only;
    unsigned threads;
    // Bytes of the FUSE folder's pair; the local pair holds 4,000 bytes.
    std::size_t usb_size;
    // The FUSE pair holds the local pair's bytes: it may be that pair through
    // another view, which no number tells, so it is left out.
    bool usb_like_home = false;
};

// The paths of each group, the reference first.
std::vector<std::vector<std::u16string>> groups_of(const dedup_fixture& f) {
    std::vector<std::vector<std::u16string>> out;
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r) {
        const auto g = f.w.dw_2.getitemint(r, icol_filegroup).value_or(0);
        if (g <= 0) continue;
        if (static_cast<std::size_t>(g) > out.size()) out.resize(static_cast<std::size_t>(g));
        out[static_cast<std::size_t>(g) - 1].push_back(f.path(r));
    }
    return out;
}

std::set<std::set<std::u16string>> group_sets(const dedup_fixture& f) {
    std::set<std::set<std::u16string>> out;
    for (const auto& g : groups_of(f)) out.emplace(g.begin(), g.end());
    return out;
}

TEST(MixedMounts, ALocalAndAFuseFolderEachKeepTheirPairs) {
    const mixed_case cases[] = {
        {"sizes apart", false, 1, 6000},
        {"sizes apart, a team of 4", false, 4, 6000},
        {"one size", false, 1, 4000},
        {"one size, a team of 4", false, 4, 4000},
        {"one size, extensions ignored", true, 1, 4000},
        {"one size, extensions ignored, a team of 4", true, 4, 4000},
        {"the local pair's bytes", false, 1, 4000, true},
        {"the local pair's bytes, a team of 4", false, 4, 4000, true},
        {"the local pair's bytes, extensions ignored", true, 1, 4000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scan_globals_guard guard;
        dedup_fixture f;
        f.tree.file("home/报告.docx", testing::bytes_of(4000, 1));
        f.tree.file("home/报告 - 副本.docx", testing::bytes_of(4000, 1));
        f.tree.file("home/其他.docx", testing::bytes_of(4000, 2));
        const std::string usb = testing::bytes_of(c.usb_size, c.usb_like_home ? 1 : 3);
        f.tree.file("usb_disk/旅行.jpg", usb);
        f.tree.file("usb_disk/备份/旅行.jpg", usb);
        // Two files of one FUSE device with one size and times to the nanosecond
        // may be one file under two numbers: these were written at other times.
        f.tree.set_mtime("usb_disk/旅行.jpg", 1'600'000'000);
        f.tree.set_mtime("usb_disk/备份/旅行.jpg", 1'600'000'100);
        f.tree.dir("usb");
        const testing::scoped_mount m =
            testing::scoped_mount::bindfs(f.tree.path("usb_disk"), f.tree.path("usb"));
        if (!m.error().empty()) GTEST_SKIP() << m.error();
        f.w.cbx_sizecheckonly = c.size_only;
        f.w.check_threads = c.threads;
        scan_folders(f, {"home", "usb"});
        ASSERT_EQ(f.w.dw_2.rowcount(), 5);
        cb_preprogress_clicked(f.w, f.h);
        const std::set<std::u16string> home = {f.tree.u16("home/报告.docx"),
                                               f.tree.u16("home/报告 - 副本.docx")};
        const std::set<std::u16string> fuse = {f.tree.u16("usb/旅行.jpg"),
                                               f.tree.u16("usb/备份/旅行.jpg")};
        if (!c.usb_like_home) {
            f.expect_closed_check(2);
            EXPECT_EQ(group_sets(f), (std::set<std::set<std::u16string>>{home, fuse}));
            EXPECT_EQ(marked_paths(f).size(), 2u);
            continue;
        }
        // One pair of the two, whichever sorts first when they are one run.
        f.expect_closed_check(1);
        const auto got = group_sets(f);
        EXPECT_TRUE(got == std::set<std::set<std::u16string>>{home} ||
                    (c.size_only && got == std::set<std::set<std::u16string>>{fuse}));
        EXPECT_EQ(marked_paths(f).size(), 1u);
    }
}

// A FUSE mirror of the local folder shows its files again: a file is never the
// copy of its own mirror (a local file equal to a FUSE file may be it), and the
// pair is found once, through one of its views.
TEST(MixedMounts, AMirrorOfAScannedFolderHoldsNoCopies) {
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        scan_globals_guard guard;
        dedup_fixture f;
        f.tree.file("home/a.txt", testing::bytes_of(3000, 1));
        f.tree.file("home/b.txt", testing::bytes_of(3000, 1));
        f.tree.file("home/only.txt", testing::bytes_of(3000, 2));
        f.tree.set_mtime("home/a.txt", 1'600'000'000);
        f.tree.set_mtime("home/b.txt", 1'600'000'100);
        f.tree.dir("mirror");
        const testing::scoped_mount m =
            testing::scoped_mount::bindfs(f.tree.path("home"), f.tree.path("mirror"));
        if (!m.error().empty()) GTEST_SKIP() << m.error();
        f.w.check_threads = threads;
        scan_folders(f, {"home", "mirror"});
        ASSERT_EQ(f.w.dw_2.rowcount(), 6);
        cb_preprogress_clicked(f.w, f.h);
        f.expect_closed_check(1);
        // The pair through one of its two views, whichever sorts first.
        const auto got = group_sets(f);
        EXPECT_TRUE(got == (std::set<std::set<std::u16string>>{
                               {f.tree.u16("home/a.txt"), f.tree.u16("home/b.txt")}}) ||
                    got == (std::set<std::set<std::u16string>>{
                               {f.tree.u16("mirror/a.txt"), f.tree.u16("mirror/b.txt")}}));
        EXPECT_EQ(marked_paths(f).size(), 1u);
    }
}

#endif

}  // namespace
}  // namespace ds
