// The plan of --plan as JSON and back: every name comes back to the byte, and a
// text that is no whole plan is refused with why.
#include "delete/plan.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "fs/path_rules.h"

namespace ds {
namespace {

// Builds one small plan, writes it with plan_json and reads it back with parse_plan. One test
// compares the fields after the round trip; the other spoils the good text one edit at a time and
// expects a refusal with the exact reason. The helpers feed both tests, and the edits search for
// their literal values, so a value changed here may need its edit changed too.
plan_file file_at(std::u16string path, bool keep) {
    plan_file f;
    f.path = std::move(path);
    f.keep = keep;
    f.size = 12;
    f.device = 2049;
    f.inode = keep ? 7 : 8;
    // Just over 1.5 seconds before 1970: a negative time that needs its last nanosecond digit
    // kept. The mtime edit below relies on the written year being 1969.
    f.mtime_ns = -1'500'000'001;
    f.hash = "xxh128:00112233445566778899aabbccddeeff";
    return f;
}

// An absolute path of the platform: "/data/..." or "C:\\data\\...".
std::u16string absolute(std::u16string rel) {
    if constexpr (!drive_paths) return u"/data/" + rel;
    // "a/b.txt" becomes "C:\data\a\b.txt" here, and "/data/a/b.txt" on the other branch.
    for (auto& c : rel)
        if (c == u'/') c = u'\\';
    return u"C:\\data\\" + rel;
}

// The first name needs JSON escaping; the second holds a lone surrogate, which has no UTF-8 form
// and so forces "path_hex".
action_plan sample() {
    action_plan p;
    p.action = copy_action::trash;
    plan_group g;
    g.files = {file_at(absolute(u"a/\"quoted\" 名字.txt"), true),
               file_at(absolute(u"b/\xDCFF byte\tand tab.txt"), false)};
    p.groups.push_back(g);
    return p;
}

TEST(plan, EveryNameAndNumberComesBack) {
    const action_plan p = sample();
    const std::string text = plan_json(p);
    EXPECT_NE(text.find("\"path_hex\""), std::string::npos);  // the name that is not UTF-8
    std::string why;
    const auto back = parse_plan(text, &why);
    // Must stop the test here, since back is dereferenced below.
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->action, copy_action::trash);
    ASSERT_EQ(back->groups.size(), 1u);
    for (std::size_t i = 0; i < 2; ++i) {
        const plan_file& a = p.groups[0].files[i];
        const plan_file& b = back->groups[0].files[i];
        EXPECT_EQ(b.path, a.path);
        EXPECT_EQ(b.keep, a.keep);
        EXPECT_EQ(b.size, a.size);
        EXPECT_EQ(b.device, a.device);
        EXPECT_EQ(b.inode, a.inode);
        EXPECT_EQ(b.mtime_ns, a.mtime_ns);
        EXPECT_EQ(b.hash, a.hash);
    }
}

TEST(plan, AnythingButAWholePlanIsRefused) {
    const std::string good = plan_json(sample());
    // Replaces the first match only. The size edit thus gives file 1 size 13 while file 2 keeps
    // 12, and file 2 is the one reported.
    const auto edited = [&](std::string_view from, std::string_view to) {
        std::string t = good;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"not json", "it is not JSON"},
        {"[]", "it is not JSON"},
        {edited("\"version\": 1", "\"version\": 2"),
         "it is not a plan of dupsweeper-cli --plan (version 1)"},
        {edited("\"trash\"", "\"shred\""),
         "its action 'shred' is none of delete, trash, hardlink, reflink"},
        {edited("\"keep\": false", "\"keep\": true"), "group 1 has 2 kept files, not one"},
        {edited("\"size\": 12", "\"size\": 13"),
         "group 1 names " + to_utf8(absolute(u"b/\xDCFF byte\tand tab.txt")) +
             ", which is not of its group (another size or hash)"},
        {edited(drive_paths ? "\"path\": \"C:" : "\"path\": \"/", "\"path\": \""),
         "group 1, file 1: the path is not absolute"},
        {edited("\"inode\": 7", "\"inode\": -7"),
         "group 1, file 1: \"inode\" is not a whole number"},
        {edited("\"mtime\": \"1969", "\"mtime\": \"x1969"),
         "group 1, file 1: \"mtime\" is not a time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so no reason is left over from the one before.
        std::string why;
        EXPECT_FALSE(parse_plan(c.text, &why));
        EXPECT_EQ(why, c.why);
    }
}

}  // namespace
}  // namespace ds
