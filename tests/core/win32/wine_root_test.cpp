// Under Wine one drive (Z: as a rule) maps the Linux root: the folders the Linux
// build protects are protected there too, and the scratch drive is not.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"
#include "core/delete/delete_fixture.h"
#include "delete/delete_all.h"
#include "delete/protection.h"
#include "fs/platform.h"
#include "win32_support.h"

namespace ds::testing {
namespace {

// The drive whose root Wine maps to "/", as "Z:".
std::optional<std::u16string> drive_of_linux_root() {
    for (char16_t d = u'Z'; d >= u'A'; --d) {
        const std::u16string root = std::u16string{d} + u":\\";
        if (plat::wine_host_path(root) == u"/") return root.substr(0, 2);
    }
    return std::nullopt;
}

// The first regular file in a folder (no link, folder or device).
std::optional<std::u16string> a_file_in(const std::u16string& folder) {
    win32_find_data fd;
    const std::int32_t h = plat::FindFirstFileW((folder + u"\\*").c_str(), &fd);
    if (h < 1) return std::nullopt;
    std::optional<std::u16string> found;
    do {
        if ((fd.dwfileattributes & (file_attribute_directory | file_attribute_system)) == 0 &&
            fd.nfilesizelow > 0)
            found = folder + u"\\" + std::u16string(fd.cfilename);
    } while (!found && plat::FindNextFileW(static_cast<std::uint32_t>(h), &fd));
    (void)plat::FindClose(static_cast<std::uint32_t>(h));
    return found;
}

TEST(WineRoot, TheLinuxSystemAreaIsProtectedOnTheDriveOfTheRoot) {
    if (!under_wine()) GTEST_SKIP() << "Windows has no Linux root";
    const auto z = drive_of_linux_root();
    ASSERT_TRUE(z) << "no drive maps the Linux root";
    delete_fixture f;
    for (const char16_t* folder : {u"\\etc", u"\\usr\\share\\doc\\wine64", u"\\usr\\bin"}) {
        const auto file = a_file_in(*z + folder);
        if (!file) continue;
        SCOPED_TRACE(to_utf8(*file));
        const auto size = plat::stat_file(*file);
        ASSERT_TRUE(size);
        const long row = f.add_row(*file, static_cast<std::int64_t>(size->size), 1, 1);
        const reference_rows refs(f.w.dw_2);
        EXPECT_EQ(check_before_delete(f.w.dw_2, f.w.scanned, refs, row, *file),
                  delete_check::protected_area);
    }
    // The warnings before a deletion count them apart.
    const marked_copies m = count_marked(f.w.dw_2);
    EXPECT_EQ(m.count, 0);
    EXPECT_GT(m.protected_count, 0);
    // The test tree, on another drive (or through the root drive), is free.
    const long ref = f.add_file("ref.bin", "bytes", 0, 2);
    (void)ref;
    const long copy = f.add_file("copy.bin", "bytes", 1, 2);
    const reference_rows refs(f.w.dw_2);
    EXPECT_EQ(check_before_delete(f.w.dw_2, f.w.scanned, refs, copy, f.tree.u16("copy.bin")),
              delete_check::ok);
}

}  // namespace
}  // namespace ds::testing
