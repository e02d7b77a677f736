// The glob patterns of --exclude and what an exclusion is matched against.
#include "scan/walk_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "fs/path_rules.h"

namespace ds {
namespace {

TEST(Glob, MatchesWholeTexts) {
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"*.tmp", "a.tmp", true},
        {"*.tmp", "a.tmp.x", false},
        {"*.tmp", ".tmp", true},
        {"*", "", true},
        {"*", "a/b", false},  // "*" stops at a separator
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"**", "a/b/c", true},
        {"a/**", "a/b/c", true},
        {"a/**", "a", false},
        {"a/**/b", "a/b", true},  // "**/" also nothing
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"**/t.txt", "t.txt", true},
        {"**/t.txt", "c/tmp/t.txt", true},
        {"?.bin", "p.bin", true},
        {"?.bin", "pq.bin", false},
        {"?", "/", false},
        {"[ab]", "a", true},
        {"[ab]", "c", false},
        {"[a-c]x", "bx", true},
        {"[!a-c]x", "bx", false},
        {"[^a-c]x", "dx", true},
        {"[]]", "]", true},  // a "]" first is a character of the set
        {"[a", "[a", true},  // no closing "]": the "[" stands for itself
        {"[/]", "/", false},
        {"名字*", "名字.txt", true},
#ifndef _WIN32
        {"A.TXT", "a.txt", false},  // case counts
#endif
        {"", "", true},
        {"", "a", false},
#ifndef _WIN32
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"[\\]]", "]", true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(glob_pattern(from_utf8(c.pattern)).matches(from_utf8(c.text)), c.match);
    }
}

TEST(Exclusion, NamesAtAnyLevelPathsBelowTheFolderAndFoldersOnly) {
    const struct {
        const char* pattern;
        const char* below;
        bool folder;
        bool match;
    } cases[] = {
        {"*.tmp", "a/b/c.tmp", false, true},  // no separator: the name
        {"node_modules", "x/node_modules", true, true},
        {"c/*", "c/k.tmp", false, true},  // a separator: the path below
        {"c/*", "x/c/k.tmp", false, false},
        {"/c", "c", true, true},  // a leading separator anchors, as it is anyway
        {"/c", "x/c", true, false},
        {"tmp/", "c/tmp", true, true},  // a trailing separator: folders only
        {"tmp/", "c/tmp", false, false},
        {"cache/*/old/", "cache/v1/old", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.below);
        std::u16string below = from_utf8(c.below);
#ifdef _WIN32
        for (auto& u : below)
            if (u == u'/') u = u'\\';
#endif
        const std::u16string name = below.substr(below.find_last_of(u"/\\") + 1);
        EXPECT_EQ(exclusion(from_utf8(c.pattern)).matches(below, name, c.folder), c.match);
    }
}

// With a separator, a pattern is tried on the path below the scan folder, on the
// path as printed and on the absolute path; "*" still stops at a separator.
TEST(Exclusion, PathsBelowTheFolderAsPrintedAndAbsolute) {
    const struct {
        const char* pattern;
        const char* below;
        const char* printed;
        const char* absolute;
        bool match;
    } cases[] = {
        {"*/skip/*", "skip/x1.txt", "d/skip/x1.txt", "/w/d/skip/x1.txt", true},  // as printed
        {"*/skip/*", "sub/skip/y1.txt", "d/sub/skip/y1.txt", "/w/d/sub/skip/y1.txt", true},
        {"/w/d/skip/*", "skip/x1.txt", "d/skip/x1.txt", "/w/d/skip/x1.txt", true},  // absolute
        {"/w/d/skip/*", "sub/skip/y1.txt", "d/sub/skip/y1.txt", "/w/d/sub/skip/y1.txt", false},
        {"d/skip", "skip", "d/skip", "/w/d/skip", true},
        {"skip/*", "skip/x1.txt", "d/skip/x1.txt", "/w/d/skip/x1.txt", true},  // below
        {"/skip", "skip", "d/skip", "/w/d/skip", true},  // a leading separator, below
        {"**/w/d/skip", "skip", "d/skip", "/w/d/skip", true},
        {"e/skip/*", "skip/x1.txt", "d/skip/x1.txt", "/w/d/skip/x1.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.printed);
        auto native = [](const char* t) {
            std::u16string s = from_utf8(t);
            if constexpr (drive_paths)
                for (auto& u : s)
                    if (u == u'/') u = u'\\';
            return s;
        };
        const std::u16string below = native(c.below);
        const std::u16string name = below.substr(below.find_last_of(u"/\\") + 1);
        EXPECT_EQ(exclusion(from_utf8(c.pattern))
                      .matches(below, native(c.printed), native(c.absolute), name, false),
                  c.match);
    }
}

// Windows names ignore letter case, and so do its exclusions; POSIX ones keep it.
TEST(Exclusion, LetterCaseCountsWhereNamesKeepIt) {
    const exclusion name(u"*.TMP"), path(u"Cache/*");
    std::u16string below = u"cache/a.tmp";
    if constexpr (drive_paths) below[5] = u'\\';
    EXPECT_EQ(name.matches(below, u"a.tmp", false), drive_paths);
    EXPECT_EQ(path.matches(below, u"a.tmp", false), drive_paths);
    EXPECT_TRUE(exclusion(u"*.tmp").matches(below, u"a.tmp", false));
}

// Each pattern counts what it excluded, also when an earlier one excluded it
// first; a pattern that never matched stays at 0.
TEST(WalkFilter, CountsWhatEachPatternExcluded) {
    walk_options o;
    o.excludes = {u"*.tmp", u"a*", u"nothing*", u"cache/"};
    const walk_filter f(o);
    std::u16string root = u"/r/";
    if constexpr (drive_paths) root = u"C:\\r\\";
    const auto entry = [&](std::u16string_view name, bool folder) {
        return f.excluded(root + std::u16string(name), root.size(), name, folder);
    };
    EXPECT_TRUE(entry(u"a.tmp", false));  // both of the first two match
    EXPECT_TRUE(entry(u"b.tmp", false));
    EXPECT_FALSE(entry(u"b.txt", false));
    EXPECT_TRUE(entry(u"cache", true));
    EXPECT_FALSE(entry(u"cache", false));
    EXPECT_EQ(f.exclusion_hits(), (std::vector<std::uint64_t>{2, 1, 0, 1}));
}

}  // namespace
}  // namespace ds
