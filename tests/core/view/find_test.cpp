// A heading's sort and the path search on the file list: groups kept together,
// whole groups found, the views keep the search and a check clears it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dedup/dedup_fixture.h"
#include "core/view/view_fixture.h"
#include "dedup/grouping.h"
#include "view/views.h"

namespace ds {
namespace {

using testing::dedup_fixture;
using testing::fill_marked;
using testing::shown_paths;

// A heading's click: groups stay together, sizes largest first, the kept row
// first within its group, a second click the other way.
TEST(Views, AHeadingSortsTheGroupsAsWholes) {
    dedup_fixture f;
    fill_marked(f);
    cb_repeat_clicked(f.w.dw_2);
    EXPECT_TRUE(descending_first(icol_filesizebyte));
    EXPECT_TRUE(descending_first(icol_filesizedec));
    EXPECT_FALSE(descending_first(icol_filename));
    sort_by_column(f.w.dw_2, icol_filesizedec, true);
    EXPECT_EQ(shown_paths(f),
              (std::vector<std::string>{"/d/g2-ref.txt", "/d/g2-copy.txt", "/d/g1-ref.bin",
                                        "/d/g1-copy2.bin", "/d/g1-copy.bin"}));
    sort_by_column(f.w.dw_2, icol_filesizedec, false);
    EXPECT_EQ(shown_paths(f),
              (std::vector<std::string>{"/d/g1-ref.bin", "/d/g1-copy2.bin", "/d/g1-copy.bin",
                                        "/d/g2-ref.txt", "/d/g2-copy.txt"}));
    // By path: each group by its first path, the copies by theirs.
    sort_by_column(f.w.dw_2, icol_filepath, true);
    EXPECT_EQ(shown_paths(f),
              (std::vector<std::string>{"/d/g2-ref.txt", "/d/g2-copy.txt", "/d/g1-ref.bin",
                                        "/d/g1-copy2.bin", "/d/g1-copy.bin"}));
    // Every row: the files of no group among the groups, by their own value.
    cb_showall_clicked(f.w.dw_2);
    sort_by_column(f.w.dw_2, icol_filesizebyte, true);
    EXPECT_EQ(shown_paths(f), (std::vector<std::string>{
                                  "/d/g2-ref.txt", "/d/g2-copy.txt", "/d/solo.bin", "/d/g1-ref.bin",
                                  "/d/g1-copy2.bin", "/d/g1-copy.bin", "/d/solo.txt"}));
    EXPECT_EQ(f.w.dw_2.sortkeys(), column_sort_keys(icol_filesizebyte, true));
    EXPECT_TRUE(f.w.dw_2.is_consistent());
}

// The search narrows both views to the groups (and files) whose paths hold the
// text; the views keep it, a check clears it.
TEST(Views, TheSearchShowsWholeGroupsAndTheViewsKeepIt) {
    dedup_fixture f;
    fill_marked(f);
    cb_repeat_clicked(f.w.dw_2);
    search_paths(f.w.dw_2, u"G2-COPY");
    EXPECT_EQ(shown_paths(f), (std::vector<std::string>{"/d/g2-ref.txt", "/d/g2-copy.txt"}));
    cb_showall_clicked(f.w.dw_2);
    EXPECT_EQ(shown_paths(f), (std::vector<std::string>{"/d/g2-ref.txt", "/d/g2-copy.txt"}));
    search_paths(f.w.dw_2, u"solo");
    EXPECT_EQ(shown_paths(f), (std::vector<std::string>{"/d/solo.bin", "/d/solo.txt"}));
    cb_repeat_clicked(f.w.dw_2);
    EXPECT_EQ(f.w.dw_2.rowcount(), 0);
    search_paths(f.w.dw_2, u"");
    EXPECT_EQ(f.w.dw_2.rowcount(), 5);
    search_paths(f.w.dw_2, u"solo");
    f.w.cbx_complete = false;
    (void)check_files(f.w, f.h);
    EXPECT_EQ(f.w.dw_2.searchtext(), u"");
    EXPECT_EQ(f.w.dw_2.rowcount(), 7);
}

}  // namespace
}  // namespace ds
