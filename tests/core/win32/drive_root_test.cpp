// Drive roots on Windows: a search there delivers no "." and "..", the walker
// builds "C:\name" paths there, and the program folder keeps the root's backslash.
// The roots are only read, never written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "grid/definitions.h"
#include "grid/grid.h"
#include "scan/n_filetouch.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"
#include "win32_support.h"

namespace ds::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::u16string> existing_drive_roots() {
    std::vector<std::u16string> roots{system_drive_root(),
                                      u16_of(fs::temp_directory_path().root_path())};
    if (under_wine()) roots.push_back(u"Z:\\");  // the Unix root
    std::vector<std::u16string> out;
    for (const auto& r : roots) {
        const std::wstring w(r.begin(), r.end());
        if (::GetDriveTypeW(w.c_str()) != DRIVE_NO_ROOT_DIR &&
            std::find(out.begin(), out.end(), r) == out.end())
            out.push_back(r);
    }
    return out;
}

TEST(DriveRoot, SearchDeliversNoDotEntries) {
    temp_tree t;  // so that the temp drive's root holds at least one entry
    for (const auto& root : existing_drive_roots()) {
        SCOPED_TRACE(to_utf8(root));
        const auto names = search_names(root + u"*.*");
        ASSERT_FALSE(names.empty());
        for (const auto& n : names) {
            EXPECT_NE(n, u".");
            EXPECT_NE(n, u"..");
        }
    }
    // One level down they come first, as everywhere else.
    const auto below = search_names(t.u16() + u"\\*.*");
    ASSERT_EQ(below.size(), 2u);
    EXPECT_EQ(below[0], u".");
    EXPECT_EQ(below[1], u"..");
}

TEST(DriveRoot, WalkerListsRootPathsWithOneBackslash) {
    const std::u16string root = system_drive_root();  // "C:\"
    const auto old_layers = ii_scan_layers, old_rule = ii_dir_type;
    const auto old_types = gs_filetype;
    const auto old_upper = gi_filetype_upperbound;
    ii_scan_layers = 1;
    ii_dir_type = 1;
    gs_filetype = {u""};
    gi_filetype_upperbound = 0;

    // The same root with and without its backslash; the walk stops after 200
    // entries so that a large drive stays cheap.
    std::vector<std::vector<std::u16string>> runs;
    for (const std::u16string& search_spec : {root, root.substr(0, 2)}) {
        SCOPED_TRACE(to_utf8(search_spec));
        grid list{d_rename_file()};
        scripted_host h;
        h.on_yield = [](long long n, scripted_host& self) {
            if (n >= 200) self.stop = true;
        };
        n_filetouch ft;
        const std::int16_t r = ft.of_directory(search_spec, u"*.*", list, 1, h);
        EXPECT_TRUE(r == 1 || r == -100) << r;
        std::vector<std::u16string> paths;
        for (long row = 1; row <= list.rowcount(); ++row) {
            const std::u16string p(list.itemview(row, icol_filepath));
            EXPECT_EQ(p.rfind(root, 0), 0u) << to_utf8(p);
            EXPECT_EQ(p.find(u"\\\\"), std::u16string::npos) << to_utf8(p);
            paths.push_back(p);
        }
        runs.push_back(paths);
    }
    EXPECT_EQ(runs[0], runs[1]);

    ii_scan_layers = old_layers;
    ii_dir_type = old_rule;
    gs_filetype = old_types;
    gi_filetype_upperbound = old_upper;
}

TEST(ProgramPath, TheSeparatorIsAppendedEvenAtADriveRoot) {
    const struct {
        std::u16string_view cwd, program_path;
    } cases[] = {
        {u"C:\\", u"C:\\\\"},  // still names the root
        {u"D:\\", u"D:\\\\"},
        {u"C:\\work", u"C:\\work\\"},
        {u"C:\\音乐\\华语", u"C:\\音乐\\华语\\"},
        {u"\\\\server\\share", u"\\\\server\\share\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(program_path_from(c.cwd), c.program_path) << to_utf8(c.cwd);

    // At the root of the system drive, as the window's open event sets it.
    const auto old_cwd = fs::current_path();
    const auto old_path = is_program_path;
    const std::u16string root = system_drive_root();
    fs::current_path(fs::path(std::wstring(root.begin(), root.end())));
    init_program_path();
    const std::u16string got = is_program_path;
    fs::current_path(old_cwd);
    is_program_path = old_path;
    EXPECT_EQ(got, root + u"\\");
}

}  // namespace
}  // namespace ds::testing
