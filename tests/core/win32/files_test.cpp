// The Win32 file layer on Windows-only fixtures: deleting by attributes, identity
// by volume serial number and file index (and the same-file guard built on it),
// resolved paths, the creation time, and a folder that cannot be searched.
// clang-format off
#include "fs/win32/windows_api.h"
#include <aclapi.h>
// clang-format on
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/globals.h"
#include "base/datetime.h"
#include "base/text.h"
#include "core/dedup/dedup_fixture.h"
#include "dedup/grouping.h"
#include "fs/platform.h"
#include "grid/definitions.h"
#include "scan/n_filetouch.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"
#include "win32_support.h"

namespace ds::testing {
namespace {

namespace fs = std::filesystem;

// Works on its own copy, so the caller's path stays as it was. Each backslash is replaced, the one
// after the drive letter included: "D:\t\f.txt" becomes "D:/t/f.txt".
std::u16string with_slashes(std::u16string p) {
    for (auto& c : p)
        if (c == u'\\') c = u'/';
    return p;
}

// Changes only the ASCII letters a to z, so a Chinese file name passes through untouched. The
// shift keeps the place in the alphabet: u'd' - u'a' + u'A' is u'D'.
std::u16string upper(std::u16string p) {
    for (auto& c : p)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return p;
}

// Each row of the table has an entry of its own, so no deletion affects a later row. The hidden
// and the system file must go, and adding the hidden bit to a read-only file must not change the
// refusal.
TEST(Win32Delete, OnlyTheReadOnlyBitAndFoldersKeepAFile) {
    temp_tree t;
    t.file("plain.txt", "p");
    t.file("中文.txt", "c");
    t.file("hidden.txt", "h");
    t.set_attributes("hidden.txt", file_attribute_hidden);
    t.file("system.txt", "s");
    t.set_attributes("system.txt", file_attribute_system);
    t.file("slashes.txt", "f");
    t.file("ro.txt", "r");
    t.set_readonly("ro.txt");
    t.file("ro_hidden.txt", "r");
    t.set_attributes("ro_hidden.txt", file_attribute_readonly | file_attribute_hidden);
    t.dir("folder");
    struct c {
        std::string name;
        std::u16string path;
        bool deleted;
    } table[] = {
        {"plain.txt", t.u16("plain.txt"), true},
        {"中文.txt", t.u16("中文.txt"), true},
        {"hidden.txt", t.u16("hidden.txt"), true},
        {"system.txt", t.u16("system.txt"), true},
        {"slashes.txt", with_slashes(t.u16("slashes.txt")), true},
        {"ro.txt", t.u16("ro.txt"), false},
        {"ro_hidden.txt", t.u16("ro_hidden.txt"), false},
        {"folder", t.u16("folder"), false},
        {"missing", t.u16("missing"), false},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(static_cast<bool>(plat::delete_file(tc.path.c_str())), tc.deleted);
        // A refused entry must still be there, so "ro.txt" expects true. "missing" is refused as
        // well but never existed, hence the second condition: true && false gives false.
        EXPECT_EQ(fs::exists(t.path(tc.name)), !tc.deleted && tc.name != "missing");
    }
}

// The stat of "sub/f.txt" is the reference, and every path in the table is compared with it by
// volume and index together.
TEST(Win32Identity, VolumeSerialNumberAndFileIndex) {
    temp_tree t;
    t.file("sub/f.txt", "12345");
    t.file("sub/other.txt", "12345");
    // A hard link is a second directory entry for one file, so both names must report the same
    // volume and index although the paths have nothing in common.
    fs::create_hard_link(t.path("sub/f.txt"), t.path("hard.txt"));
    // Used twice: as the folder that the ".." path steps into and out of, and as an entry that
    // stat must find but not call regular.
    t.dir("folder");
    const auto f = plat::stat_file(t.u16("sub/f.txt").c_str());
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->regular);
    EXPECT_EQ(f->size, 5u);
    struct c {
        const char* what;
        std::u16string path;
        bool same;
    } table[] = {
        {"hard link", t.u16("hard.txt"), true},
        {"forward slashes", with_slashes(t.u16("sub/f.txt")), true},
        {"other letter case", upper(t.u16("sub/f.txt")), true},
        {"through ..", t.u16("folder") + u"\\..\\sub\\f.txt", true},
        {"same bytes, other file", t.u16("sub/other.txt"), false},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        const auto g = plat::stat_file(tc.path.c_str());
        ASSERT_TRUE(g);
        // Both halves must agree, since an index is unique only within its volume. "sub/other.txt"
        // has the same five bytes and must still differ, so neither size nor content can stand in
        // for identity.
        EXPECT_EQ(g->device == f->device && g->inode == f->inode, tc.same);
    }
    const auto folder = plat::stat_file(t.u16("folder").c_str());
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->regular);
    EXPECT_FALSE(plat::stat_file(t.u16("missing").c_str()));

    // A file of the same index on another volume is another file.
    const fs::path home =
        fs::path(std::wstring(system_drive_root().begin(), system_drive_root().end()));
    if (fs::temp_directory_path().root_name() != home.root_name()) {
        const auto windir = plat::stat_file((system_drive_root() + u"Windows").c_str());
        ASSERT_TRUE(windir);
        // Only the volumes are compared here: the indexes of two volumes are independent and could
        // be equal by chance.
        EXPECT_NE(windir->device, f->device);
    }
}

// One folder scanned under two spellings lists every file twice; the copies of
// a file under another spelling are the same file and are never marked.
TEST(Win32Identity, OneFileUnderTwoSpellingsIsNoCopy) {
    dedup_fixture f;
    f.tree.file("d/a.txt", "content");
    f.tree.file("d/b.txt", "other!!");  // same size, other bytes
    // Five rows for two files: a.txt three times and b.txt twice. Rows of one file agree in size
    // and in bytes, so comparing contents alone would take them for copies.
    const std::u16string spellings[] = {f.tree.u16("d/a.txt"), upper(f.tree.u16("d/a.txt")),
                                        with_slashes(f.tree.u16("d/a.txt")), f.tree.u16("d/b.txt"),
                                        upper(f.tree.u16("d/b.txt"))};
    // 7 is the true length of both "content" and "other!!". With the same type and time on every
    // row as well, none of these columns sets the rows apart.
    for (const auto& p : spellings) f.add_row(p, u".txt", 7, at_minute(1));
    cb_preprogress_clicked(f.w, f.h);
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r)
        EXPECT_EQ(f.w.dw_2.getitemint(r, icol_dupsweeper), 0)
            << to_utf8(f.w.dw_2.itemview(r, icol_filepath));
}

TEST(Win32ResolvedPath, FolderResolvedWithItsDriveLetter) {
    temp_tree t;
    t.file("real/f.txt", "x");
    t.dir("other");
    // The tree's own resolved form: the temp folder may be given with short names.
    const auto base_f = plat::resolved_path(t.u16("real/f.txt").c_str());
    ASSERT_TRUE(base_f);
    // Cuts the five characters of "f.txt" and keeps the backslash before them, so that the
    // expected paths below can append a bare file name.
    const std::u16string real = base_f->substr(0, base_f->size() - 5);  // "...\real\"
    // Checks the cut before the table relies on it: the last six characters have to be "\real\".
    ASSERT_EQ(real.substr(real.size() - 6), u"\\real\\");
    EXPECT_NE(real.rfind(u"\\\\?\\", 0), 0u);  // no long-path prefix

    // The comparison is exact in letter case, so the "other letter case" row changes only the
    // folder part and appends "f.txt" as it is on disk. The folder has to come back in the disk's
    // own spelling.
    struct c {
        const char* what;
        std::u16string path;
        std::optional<std::u16string> expect;
    } table[] = {
        {"through ..", t.u16("other") + u"\\..\\real\\f.txt", real + u"f.txt"},
        {"forward slashes", with_slashes(t.u16("real/f.txt")), real + u"f.txt"},
        {"other letter case", upper(t.u16("real")) + u"\\f.txt", real + u"f.txt"},
        {"long-path prefix", u"\\\\?\\" + t.u16("real/f.txt"), real + u"f.txt"},
        {"only the folder must exist", t.u16("real/not-yet.txt"), real + u"not-yet.txt"},
        {"missing folder", t.u16("missing/f.txt"), std::nullopt},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.what);
        // Compares optionals, so one line covers both outcomes: a missing folder must give no
        // value at all, not an empty string.
        EXPECT_EQ(plat::resolved_path(tc.path.c_str()), tc.expect);
    }
    // Drive C stays recognisable however it is reached: Wine's Z: drive shows the
    // prefix folder that is drive C.
    const std::u16string root = system_drive_root();
    // x.dll need not exist, as with "not-yet.txt" above: only its folder has to.
    std::vector<std::u16string> to_windows = {root + u"Windows\\x.dll", root + u"windows/x.dll"};
    if (const auto z = wine_prefix_on_z()) to_windows.push_back(*z + u"\\drive_c\\windows\\x.dll");
    for (const auto& p : to_windows) {
        SCOPED_TRACE(to_utf8(p));
        const auto r = plat::resolved_path(p.c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(upper(*r), upper(root + u"Windows\\x.dll"));  // the disk keeps its own case
    }
}

TEST(Win32FileTimes, CreationTimeIsSetToo) {
    temp_tree t;
    t.file("plain.txt", "p");
    t.file("hidden.txt", "h");
    t.set_attributes("hidden.txt", file_attribute_hidden);
    // Three different times, so that a value written to the wrong field shows up in the
    // comparison.
    datetime create, access, write;
    ASSERT_TRUE(datetime::from_fields({2005, 6, 7, 8, 9, 10, 0}, &create));
    ASSERT_TRUE(datetime::from_fields({2010, 5, 6, 7, 8, 9, 0}, &access));
    ASSERT_TRUE(datetime::from_fields({2011, 1, 2, 3, 4, 5, 0}, &write));
    n_filetouch ft;
    // The expected values come from the walker's own conversion. The test therefore checks which
    // time lands in which field, not the conversion itself.
    filetime want_create, want_write;
    ASSERT_EQ(ft.of_pbdatetimetofile(create, want_create), 1);
    ASSERT_EQ(ft.of_pbdatetimetofile(write, want_write), 1);
    for (const char* name : {"plain.txt", "hidden.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ft.of_setfiletime(t.u16(name), create, access, write), 1);
        win32_find_data fd;
        const std::int32_t h = plat::FindFirstFileW(t.u16(name).c_str(), &fd);
        // A usable handle is 1 or more. The assertion leaves the test otherwise, so a failed
        // search never reaches FindClose or the comparisons of fd.
        ASSERT_GE(h, 1);
        EXPECT_TRUE(plat::FindClose(static_cast<std::uint32_t>(h)));
        if (!under_wine()) {  // Wine keeps the Unix birth time, which cannot be set
            EXPECT_EQ(to_u64(fd.ftcreationtime), to_u64(want_create));
        }
        EXPECT_EQ(to_u64(fd.ftlastwritetime), to_u64(want_write));
    }
}

// --hidden on Windows: hidden entries, and files with the system attribute
// (desktop.ini), but never a system folder's contents; without it neither.
TEST(Win32Hidden, TheSystemAttributeIsListedWithHidden) {
    temp_tree t;
    t.file("top/plain.txt", "p");
    t.file("top/hidden.txt", "h");
    t.set_attributes("top/hidden.txt", file_attribute_hidden);
    t.file("top/desktop.ini", "d");
    t.set_attributes("top/desktop.ini", file_attribute_hidden | file_attribute_system);
    t.file("top/sysdir/inside.txt", "i");
    // The folder gets the system attribute without the hidden one, so its being left out of both
    // passes cannot be put down to hidden. The attribute is set after inside.txt has been created
    // in it.
    t.set_attributes("top/sysdir", file_attribute_directory | file_attribute_system);
    // These settings are globals that the walker and other tests share, so they are saved here and
    // put back at the end.
    const auto old_layers = ii_scan_layers, old_rule = ii_dir_type;
    const auto old_upper = gi_filetype_upperbound;
    ii_scan_layers = 6;
    ii_dir_type = 1;
    gi_filetype_upperbound = 0;
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        // The list, host and walker are new in each pass; otherwise rows of the first pass would
        // count in the second.
        grid list{d_rename_file()};
        scripted_host h;
        n_filetouch ft;
        walk_options o;
        o.hidden = hidden;
        // The filter belongs to the walker object and has to be in place before of_directory
        // starts.
        ft.filter = walk_filter(o);
        EXPECT_EQ(ft.of_directory(t.u16("top"), u"*.*", list, 1, h), 1);
        // Collected as a set because the order in which the walk lists the entries does not matter
        // here.
        std::set<std::u16string> rows;
        for (long r = 1; r <= list.rowcount(); ++r) rows.emplace(list.itemview(r, icol_filepath));
        std::set<std::u16string> want{t.u16("top/plain.txt")};
        if (hidden) want.insert({t.u16("top/hidden.txt"), t.u16("top/desktop.ini")});
        EXPECT_EQ(rows, want);
    }
    ii_scan_layers = old_layers;
    ii_dir_type = old_rule;
    gi_filetype_upperbound = old_upper;
}

// Denies everyone every access to a folder; undone when it goes out of scope.
class locked_folder {
  public:
    explicit locked_folder(const fs::path& p) : p_(p.native()) {
        // An access list without entries grants nobody anything, whereas a null list would grant
        // everyone full access. PROTECTED keeps the parent's inheritable entries from being added,
        // which would open the folder again.
        ACL empty;
        ok_ =
            ::InitializeAcl(&empty, sizeof empty, ACL_REVISION) &&
            ::SetNamedSecurityInfoW(p_.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &empty, nullptr) == ERROR_SUCCESS;
    }
    // UNPROTECTED lets the parent's inheritable entries apply again. This still works on the
    // locked folder because Windows lets an owner change the access list even when the list grants
    // nothing.
    ~locked_folder() {
        ::SetNamedSecurityInfoW(p_.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr);
    }
    // Not copyable: the end of a copy would unlock the folder while the first object still counts
    // on the lock.
    locked_folder(const locked_folder&) = delete;
    locked_folder& operator=(const locked_folder&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

  private:
    // An own, writable string, since SetNamedSecurityInfoW takes a non-const pointer and the
    // destructor needs the path again.
    std::wstring p_;
    bool ok_ = false;
};

TEST(Win32Unsearchable, AFolderThatCannotBeSearchedAddsNothing) {
    temp_tree t;
    t.file("top/a.txt", "a");
    t.file("top/locked/inside.txt", "i");
    t.file("top/z.txt", "z");
    // Declared after the tree, so it is destroyed first and the folder is open again when the tree
    // goes. The file inside had to be created before the lock.
    locked_folder lock(t.path("top/locked"));
    ASSERT_TRUE(lock.ok());
    // Even an empty folder normally yields "." and "..", so no names at all means that the lock
    // holds. The skip comes before the globals are changed and leaves nothing to restore.
    if (!search_names(t.u16("top/locked") + u"\\*.*").empty())
        GTEST_SKIP() << "this system (Wine) does not enforce folder access lists, so no folder "
                        "can be made unsearchable here";

    const auto old_layers = ii_scan_layers, old_rule = ii_dir_type;
    const auto old_upper = gi_filetype_upperbound;
    ii_scan_layers = 4;
    ii_dir_type = 1;
    gi_filetype_upperbound = 0;
    grid list{d_rename_file()};
    scripted_host h;
    n_filetouch ft;
    // As the starting folder, a locked one is an error and adds no rows, so the same list can
    // serve the next walk.
    EXPECT_EQ(ft.of_directory(t.u16("top/locked"), u"*.*", list, 1, h), -1);
    EXPECT_EQ(list.rowcount(), 0);
    // Below the starting folder, a locked one is passed over: the walk still returns 1 and lists
    // the files beside it.
    EXPECT_EQ(ft.of_directory(t.u16("top"), u"*.*", list, 1, h), 1);
    std::set<std::u16string> rows;
    for (long r = 1; r <= list.rowcount(); ++r) rows.emplace(list.itemview(r, icol_filepath));
    EXPECT_EQ(rows, (std::set<std::u16string>{t.u16("top/a.txt"), t.u16("top/z.txt")}));
    datetime when;
    ASSERT_TRUE(datetime::from_fields({2011, 1, 2, 3, 4, 5, 0}, &when));
    // Touching a folder reports the failed search in the same way as listing it.
    EXPECT_EQ(ft.of_touchdirectory(t.u16("top/locked"), when, when, when, h), -1);
    ii_scan_layers = old_layers;
    ii_dir_type = old_rule;
    gi_filetype_upperbound = old_upper;
}

}  // namespace
}  // namespace ds::testing
