// The glob patterns of --exclude and what an exclusion is matched against.
#include "scan/walk_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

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
        {"A.TXT", "a.txt", false},  // case counts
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

}  // namespace
}  // namespace ds
