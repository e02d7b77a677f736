// A path made absolute as text: joined to the working folder, "." and ".."
// taken out, links not followed.
#include <gtest/gtest.h>

#include "fs/path_rules.h"

namespace ds {
namespace {

std::u16string native(std::u16string s) {
    if constexpr (drive_paths)
        for (auto& c : s)
            if (c == u'/') c = u'\\';
    return s;
}

TEST(AbsolutePath, JoinsTheWorkingFolderAndTakesOutDotParts) {
    const auto cwd = plat::working_folder();
    ASSERT_TRUE(cwd);
    std::u16string base = *cwd;
    if (!is_path_sep(base.back())) base.push_back(path_sep);
    EXPECT_EQ(plat::absolute_path(u"d"), base + u"d");
    EXPECT_EQ(plat::absolute_path(native(u"d/./e/")), base + native(u"d/e/"));
    EXPECT_EQ(plat::absolute_path(native(u"d/x/../e")), base + native(u"d/e"));
    const std::u16string root = drive_paths ? u"C:\\" : u"/";
    EXPECT_EQ(plat::absolute_path(root + native(u"a/../../b/")), root + native(u"b/"));
    EXPECT_EQ(plat::absolute_path(root + native(u"a//b")), root + native(u"a/b"));
    EXPECT_EQ(plat::absolute_path(root), root);
}

}  // namespace
}  // namespace ds
