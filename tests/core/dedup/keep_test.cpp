// The kept file of each group by rule and by the user's choice of a row: one kept
// file per group, the group numbers as they were.
#include "dedup/keep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "app/main_state.h"
#include "dedup/marks.h"

namespace ds {
namespace {

struct row_spec {
    const char16_t* path;
    int group;
    int repeat;
    int minute;  // creation time
};

// Two groups and a file in none, in the order the check leaves them.
const row_spec fixed_tree[] = {
    {u"/data/photos/2019/a.jpg", 1, 0, 10},
    {u"/backup/a.jpg", 1, 1, 5},
    {u"/data/x/a-copy-with-a-long-name.jpg", 1, 1, 30},
    {u"/data/b.txt", 2, 0, 1},
    {u"/backup/old/b.txt", 2, 1, 2},
    {u"/data/alone.bin", 0, 0, 0},
};

void fill(main_state& w) {
    for (const row_spec& s : fixed_tree) {
        const long r = w.dw_2.insertrow(0);
        (void)w.dw_2.setitem(r, icol_filepath, cell_value{std::u16string(s.path)});
        (void)w.dw_2.setitem(r, icol_filegroup, cell_value{std::int64_t{s.group}});
        (void)w.dw_2.setitem(r, icol_dupsweeper, cell_value{std::int64_t{s.repeat}});
        (void)w.dw_2.setitem(r, icol_createdate,
                             cell_value{datetime{13'000'000'000'000LL + s.minute * 60'000LL}});
    }
}

// The kept path of each group, by group number from 1.
std::vector<std::u16string> kept(const main_state& w) {
    std::vector<std::u16string> out(2);
    for (long r = 1; r <= w.dw_2.rowcount(); ++r) {
        const auto g = w.dw_2.getitemint(r, icol_filegroup).value_or(0);
        if (g <= 0) continue;
        if (w.dw_2.getitemint(r, icol_dupsweeper) == 0) {
            EXPECT_TRUE(out[g - 1].empty()) << "two kept files in group " << g;
            out[g - 1] = w.dw_2.itemview(r, icol_filepath).str();
        }
    }
    return out;
}

struct rule_case {
    const char* name;
    keep_rule rule;
    std::vector<std::u16string> expect;
};

TEST(keep_rules, EachRuleOnAFixedTree) {
    const rule_case cases[] = {
        {"first", {keep_order::first, {}}, {u"/data/photos/2019/a.jpg", u"/data/b.txt"}},
        {"oldest", {keep_order::oldest, {}}, {u"/backup/a.jpg", u"/data/b.txt"}},
        {"newest",
         {keep_order::newest, {}},
         {u"/data/x/a-copy-with-a-long-name.jpg", u"/backup/old/b.txt"}},
        {"shortest-path", {keep_order::shortest_path, {}}, {u"/backup/a.jpg", u"/data/b.txt"}},
        {"longest-path",
         {keep_order::longest_path, {}},
         {u"/data/x/a-copy-with-a-long-name.jpg", u"/backup/old/b.txt"}},
        {"under one folder",
         {keep_order::first, {u"/backup/"}},
         {u"/backup/a.jpg", u"/backup/old/b.txt"}},
        {"under a priority list",
         {keep_order::first, {u"/backup/old", u"/data/x"}},
         {u"/data/x/a-copy-with-a-long-name.jpg", u"/backup/old/b.txt"}},
        {"under, then the order among those",
         {keep_order::newest, {u"/data"}},
         {u"/data/x/a-copy-with-a-long-name.jpg", u"/data/b.txt"}},
        {"under a folder holding none",
         {keep_order::first, {u"/elsewhere"}},
         {u"/data/photos/2019/a.jpg", u"/data/b.txt"}},
        // A folder's name is a whole part: /data/photos is not under /data/p.
        {"under a prefix that is no folder",
         {keep_order::first, {u"/data/p"}},
         {u"/data/photos/2019/a.jpg", u"/data/b.txt"}},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.name);
        main_state w;
        fill(w);
        (void)apply_keep_rule(w.dw_2, c.rule);
        EXPECT_EQ(kept(w), c.expect);
        // Groups as they were; the file in no group untouched.
        EXPECT_EQ(w.dw_2.getitemint(6, icol_filegroup), 0);
        EXPECT_EQ(w.dw_2.getitemint(6, icol_dupsweeper), 0);
        for (long r = 1; r <= 5; ++r)
            EXPECT_EQ(w.dw_2.getitemint(r, icol_filegroup), fixed_tree[r - 1].group);
    }
}

TEST(keep_rules, ARowMadeTheKeptFileOfItsGroupMarksTheFormerOneACopy) {
    main_state w;
    fill(w);
    const folder_list none({});
    const auto keep_one = [&](long row) { return keep_rows(w.dw_2, std::vector{row}, none); };
    EXPECT_EQ(keep_one(3), 1);
    EXPECT_EQ(kept(w), (std::vector<std::u16string>{u"/data/x/a-copy-with-a-long-name.jpg",
                                                    u"/data/b.txt"}));
    EXPECT_EQ(w.dw_2.getitemint(1, icol_dupsweeper), 1);
    EXPECT_EQ(keep_one(3), 0);  // kept already
    EXPECT_EQ(keep_one(6), 0);  // in no group
    EXPECT_EQ(keep_one(0), 0);
    EXPECT_EQ(keep_one(99), 0);
}

}  // namespace
}  // namespace ds
