/*
 * Checks that program_path_from puts path_sep after a non-empty folder, even one already ending in
 * a backslash, and that these globals start at zero or empty.
 */
#include "app/globals.h"

#include <gtest/gtest.h>

namespace ds {
namespace {

TEST(Globals, ProgramPathAppendsSeparatorWithoutLooking) {
    EXPECT_EQ(program_path_from(u"/home/u"), std::u16string(u"/home/u") + path_sep);
    EXPECT_EQ(program_path_from(u"C:\\"), std::u16string(u"C:\\") + path_sep);
    EXPECT_EQ(program_path_from(u""), u"");  // no working folder: not the root
    EXPECT_EQ(ii_scan_layers, 0);
    EXPECT_EQ(ii_dir_type, 0);
    EXPECT_EQ(gi_filetype_upperbound, 0);
    EXPECT_TRUE(gs_filetype.empty());
}

}  // namespace
}  // namespace ds
