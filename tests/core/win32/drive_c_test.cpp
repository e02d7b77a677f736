// Drive C on Windows: a marked copy there is never deleted, however its path is
// spelled, while its twin on another drive is. The copies on drive C are made in
// a folder of the user's profile and removed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/delete/delete_fixture.h"
#include "delete/delete_all.h"
#include "delete/protection.h"
#include "support/temp_tree.h"
#include "win32_support.h"

namespace ds::testing {
namespace {

namespace fs = std::filesystem;

std::u16string slashes(std::u16string p) {
    for (auto& c : p)
        if (c == u'\\') c = u'/';
    return p;
}

// A folder on drive C the user may write to, or empty.
fs::path drive_c_folder() {
    wchar_t buf[MAX_PATH + 1];
    const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", buf, MAX_PATH);
    if (n < 3 || n > MAX_PATH || (buf[0] != L'C' && buf[0] != L'c') || buf[1] != L':') return {};
    return fs::path(std::wstring(buf, n));
}

class DriveC : public ::testing::Test {
  protected:
    void SetUp() override {
        if (is_drive_c_path(f.tree.u16()))
            GTEST_SKIP() << "the temp folder is on drive C, where nothing is deleted: set TMP "
                            "to another drive";
        const fs::path base = drive_c_folder();
        if (base.empty()) GTEST_SKIP() << "no profile folder on drive C";
        on_c.emplace(base);
    }
    delete_fixture f;
    std::optional<temp_tree> on_c;
    const std::string bytes = "the same bytes";
    std::int64_t size() const { return static_cast<std::int64_t>(bytes.size()); }
};

TEST_F(DriveC, EverySpellingOfACopyOnDriveCIsProtected) {
    const long ref = f.add_file("ref.bin", bytes, 0, 1);
    (void)ref;
    on_c->file("copy.bin", bytes);
    const std::u16string c_path = on_c->u16("copy.bin");
    std::u16string lower = c_path;
    lower[0] = u'c';
    struct c {
        const char* what;
        std::u16string path;
    } table[] = {
        {"as listed", c_path},
        {"lower-case letter", lower},
        {"forward slashes", slashes(c_path)},
        {"long-path prefix", u"\\\\?\\" + c_path},
        {"relative to drive C's folder", u"C:copy.bin"},
    };
    std::vector<c> cases(std::begin(table), std::end(table));
    if (const auto z = wine_prefix_on_z())  // drive C as a folder of Wine's Z: drive
        cases.push_back({"through Z:", *z + u"\\drive_c" + c_path.substr(2)});
    scoped_cwd cwd(on_c->root());  // the current folder of drive C, for "C:copy.bin"
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const long marked = f.add_row(tc.path, size(), 1, 1);
        const reference_rows refs(f.w.dw_2);
        EXPECT_EQ(check_before_delete(f.w.dw_2, f.w.scanned, refs, marked, tc.path),
                  delete_check::protected_area)
            << to_utf8(tc.path);
    }
    // The twin on the temp drive may go.
    const long twin = f.add_file("twin.bin", bytes, 1, 1);
    const reference_rows refs(f.w.dw_2);
    EXPECT_EQ(check_before_delete(f.w.dw_2, f.w.scanned, refs, twin, f.tree.u16("twin.bin")),
              delete_check::ok);
}

TEST_F(DriveC, DeleteAllKeepsTheCopiesOnDriveC) {
    f.add_file("ref.bin", bytes, 0, 1, 0);
    on_c->file("copy.bin", bytes);
    const std::u16string c_path = on_c->u16("copy.bin");
    f.add_row(c_path, size(), 1, 1, 1);
    f.add_row(slashes(c_path), size(), 1, 1, 2);
    f.add_file("twin.bin", bytes, 1, 1, 3);
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    ASSERT_GE(f.h.messages.size(), 2u);
    EXPECT_NE(f.h.messages[0].text.find(u"\n要删除的重复文件: 2个"), std::u16string::npos);
    EXPECT_NE(f.h.messages[0].text.find(u"\nC:\\盘不删除: 1个\n"), std::u16string::npos);
    EXPECT_TRUE(fs::exists(on_c->path("copy.bin")));
    EXPECT_FALSE(f.exists("twin.bin"));
    EXPECT_TRUE(f.exists("ref.bin"));
    EXPECT_EQ(f.note(f.row_of(c_path)), u"C:\\盘不删除");
    EXPECT_EQ(f.note(f.row_of(slashes(c_path))), u"C:\\盘不删除");
    EXPECT_EQ(f.row_of(f.tree.u16("twin.bin")), 0);  // its row went with it
}

}  // namespace
}  // namespace ds::testing
