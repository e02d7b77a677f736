// What another user controls never steers an action: a folder of the tree
// swapped for a link (or another folder) between the scan and the act, in the
// copy's place, the kept file's or the scan folder's own. Every content
// survives and nothing outside the tree changes; the copy stays and says why.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dedup/grouping.h"
#include "delete/delete_all.h"
#include "delete/protocol.h"
#include "delete_fixture.h"
#include "scan/scan_driver.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;
using testing::scoped_env;
using testing::temp_tree;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tree of two equal files in two folders, scanned and checked as the window
// and the command line do it, and a folder outside the tree with a file of the
// same name and bytes (the one an attacker would have deleted).
struct swap_fixture : delete_fixture {
    temp_tree outside;
    scoped_env trash{"XDG_DATA_HOME", tree.path("data").c_str()};
    std::u16string copy, kept;

    swap_fixture() {
        tree.file("scan/a/victim.conf", "the same bytes");
        tree.file("scan/b/victim.conf", "the same bytes");
        outside.file("victim.conf", "the same bytes");
        const long row = w.dw_1.insertrow(0);
        (void)w.dw_1.setitem(row, icol_diskarea, tree.u16("scan"));
        (void)w.dw_1.setitem(row, icol_2fileext, u".*");
        w.ddlb_2_text = ddlb_2_entries[5];
        (void)scan_files(w, h);
        (void)check_files(w, h);
        for (long r = 1; r <= w.dw_2.rowcount(); ++r)
            (w.dw_2.getitemint(r, icol_dupsweeper) == 1 ? copy : kept) =
                w.dw_2.itemview(r, icol_filepath).str();
    }
    // "a" or "b": the folder of the copy or of the kept file.
    [[nodiscard]] std::string folder_of(const std::u16string& path) const {
        return "scan/" + std::string(1, static_cast<char>(path[path.size() - 13]));
    }
};

struct swap_case {
    const char* name;
    // Swaps what the case swaps, after the check, before the deletion.
    void (*swap)(swap_fixture& f);
};

const swap_case swap_cases[] = {
    {"the copy's folder swapped for a link out of the tree",
     [](swap_fixture& f) {
         fs::rename(f.tree.path(f.folder_of(f.copy)), f.tree.path("old"));
         f.tree.symlink(f.folder_of(f.copy), f.outside.root());
     }},
    {"the copy's folder swapped for another folder",
     [](swap_fixture& f) {
         fs::rename(f.tree.path(f.folder_of(f.copy)), f.tree.path("old"));
         f.tree.file(f.folder_of(f.copy) + "/victim.conf", "the same bytes");
     }},
    {"the kept file's folder swapped for a link out of the tree",
     [](swap_fixture& f) {
         fs::rename(f.tree.path(f.folder_of(f.kept)), f.tree.path("old"));
         f.tree.symlink(f.folder_of(f.kept), f.outside.root());
     }},
    {"the scan folder itself swapped for a link to a copy of it",
     [](swap_fixture& f) {
         fs::rename(f.tree.path("scan"), f.tree.path("old"));
         fs::create_directories(f.tree.path("elsewhere"));
         fs::copy(f.tree.path("old"), f.tree.path("elsewhere"), fs::copy_options::recursive);
         f.tree.symlink("scan", f.tree.path("elsewhere"));
     }},
};

TEST(OtherUsers, AFolderSwappedAfterTheScanKeepsTheCopy) {
    for (const copy_action action :
         {copy_action::remove, copy_action::trash, copy_action::hardlink}) {
        for (const swap_case& c : swap_cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::string(word_of(action)));
            swap_fixture f;
            ASSERT_EQ(f.w.dw_2.rowcount(), 2);
            ASSERT_FALSE(f.copy.empty());
            c.swap(f);
            f.w.action = action;
            deletion_result r;
            delete_marked(f.w, f.h, r);
            EXPECT_EQ(r.deleted, 0);
            ASSERT_EQ(r.stayed.size(), 1u);
            EXPECT_EQ(r.stayed[0].result.reason, delete_reason::folder_swapped);
            EXPECT_NE(r.stayed[0].note.find(u"文件夹已被替换"), std::u16string::npos);
            EXPECT_EQ(slurp(f.outside.path("victim.conf")), "the same bytes");
            EXPECT_EQ(
                std::distance(fs::directory_iterator(f.outside.root()), fs::directory_iterator()),
                1);
        }
    }
}

// The same tree with nothing swapped: the copy goes (the scan folder may be
// reached through a link, as given).
TEST(OtherUsers, AScanFolderGivenAsALinkIsActedIn) {
    delete_fixture f;
    f.tree.file("real/a/x.bin", "same");
    f.tree.file("real/b/x.bin", "same");
    f.tree.symlink("given", f.tree.path("real"));
    const long row = f.w.dw_1.insertrow(0);
    (void)f.w.dw_1.setitem(row, icol_diskarea, f.tree.u16("given"));
    (void)f.w.dw_1.setitem(row, icol_2fileext, u".*");
    f.w.ddlb_2_text = ddlb_2_entries[5];
    (void)scan_files(f.w, f.h);
    (void)check_files(f.w, f.h);
    deletion_result r;
    delete_marked(f.w, f.h, r);
    EXPECT_EQ(r.deleted, 1);
    EXPECT_TRUE(r.stayed.empty());
}

}  // namespace
}  // namespace ds

#endif
