/*
 * Checks the string rules for splitting, climbing and joining paths, on literals alone, so no test
 * makes a file. One table drives path_parent, path_name and split_path, which must agree on each
 * case. The constant drive_paths picks the platform's extra cases at compile time.
 */
#include "fs/path_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/text.h"

namespace ds {
namespace {

struct split_case {
    std::u16string_view path, parent, name;
};

// Parent and name, as the file layer splits a path: POSIX cases on every
// platform (with "/"), Windows' drives and backslashes where paths have them.
TEST(PathRules, ParentAndName) {
    // Only the last separator goes, so "a//b" leaves "a/", while a root keeps its own. After a
    // final separator the name is empty.
    std::vector<split_case> cases = {
        {u"/a/b", u"/a", u"b"}, {u"/b", u"/", u"b"},  {u"b", u"", u"b"}, {u"a/b/", u"a/b", u""},
        {u"/", u"/", u""},      {u"//b", u"/", u"b"}, {u"", u"", u""},   {u"a//b", u"a/", u"b"}};
    if constexpr (drive_paths) {
        // "C:b" is relative to the drive's current folder, so its parent is "C:", not the root
        // "C:\".
        cases.insert(cases.end(), {{u"C:\\a\\b", u"C:\\a", u"b"},
                                   {u"C:\\b", u"C:\\", u"b"},
                                   {u"C:b", u"C:", u"b"},
                                   {u"C:/a/b", u"C:/a", u"b"},
                                   {u"\\b", u"\\", u"b"},
                                   {u"a\\b/c", u"a\\b", u"c"}});
    } else {
        // A backslash and a colon are a name's own characters here.
        cases.insert(cases.end(), {{u"/a\\b", u"/", u"a\\b"}, {u"/d/C:b", u"/d", u"C:b"}});
    }
    for (const split_case& c : cases) {
        SCOPED_TRACE(to_utf8(c.path));
        EXPECT_EQ(path_parent(c.path), c.parent);
        EXPECT_EQ(path_name(c.path), c.name);
        const path_parts parts = split_path(c.path);
        EXPECT_EQ(parts.folder, c.parent);
        EXPECT_EQ(parts.name, c.name);
    }
}

TEST(PathRules, FoldersUpJoinAndTrailingSeparators) {
    using up = std::vector<std::u16string_view>;
    // The list starts with the path itself, less its trailing separator, and ends at the root.
    EXPECT_EQ(folders_up(u"/a/b/"), (up{u"/a/b", u"/a", u"/"}));
    EXPECT_EQ(folders_up(u"a/b"), (up{u"a/b", u"a"}));
    EXPECT_EQ(folders_up(u"/"), (up{u"/"}));
    EXPECT_EQ(folders_up(u""), up{});
    EXPECT_EQ(without_trailing_seps(u"/a//"), u"/a");
    EXPECT_EQ(without_trailing_seps(u"//"), u"/");
    const std::u16string sep(1, path_sep);
    // The platform's separator is added only where the folder doesn't already end in one.
    EXPECT_EQ(join_path(u"/a", u"b"), u"/a" + sep + u"b");
    EXPECT_EQ(join_path(u"/a/", u"b"), u"/a/b");
    EXPECT_EQ(join_path(u"", u"b"), u"b");
    if constexpr (drive_paths) {
        EXPECT_EQ(folders_up(u"C:\\a\\b"), (up{u"C:\\a\\b", u"C:\\a", u"C:\\"}));
        EXPECT_EQ(folders_up(u"C:a"), (up{u"C:a", u"C:"}));
        EXPECT_EQ(without_trailing_seps(u"C:\\\\"), u"C:\\");
        // A separator here would turn a drive-relative path into one from the root.
        EXPECT_EQ(join_path(u"C:", u"b"), u"C:b");
        EXPECT_EQ(join_path(u"C:\\", u"b"), u"C:\\b");
    } else {
        EXPECT_EQ(folders_up(u"/a\\b"), (up{u"/a\\b", u"/"}));
        EXPECT_EQ(join_path(u"/a\\", u"b"), u"/a\\/b");
    }
}

}  // namespace
}  // namespace ds
