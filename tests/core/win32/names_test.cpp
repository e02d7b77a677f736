// Names as they are on disk: a name ending in a dot or a blank, a folder named so
// beside one without, and paths past Windows' old limit of 260 characters are
// listed, read, compared and deleted as themselves, never as the name Win32
// would make of them. The files are made by their "\\?\" names, as a Linux
// machine, WSL or Samba would make them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "core/delete/delete_fixture.h"
#include "dedup/grouping.h"
#include "delete/delete_all.h"
#include "delete/protocol.h"
#include "fs/platform.h"
#include "fs/win32/windows_api.h"
#include "grid/definitions.h"
#include "scan/n_filetouch.h"
#include "win32_support.h"

namespace ds::testing {
namespace {

std::wstring exact(const std::u16string& path) {
    return L"\\\\?\\" + std::wstring(path.begin(), path.end());
}

void exact_dir(const std::u16string& path) {
    ASSERT_TRUE(::CreateDirectoryW(exact(path).c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS)
        << to_utf8(path);
}

void exact_file(const std::u16string& path, std::string_view bytes) {
    const HANDLE h = ::CreateFileW(exact(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << to_utf8(path);
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    ::CloseHandle(h);
}

// The bytes of the file of that exact name; "missing" when there is none.
std::string exact_bytes(const std::u16string& path) {
    const HANDLE h = ::CreateFileW(exact(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "missing";
    char buf[64];
    DWORD n = 0;
    const BOOL ok = ::ReadFile(h, buf, sizeof buf, &n, nullptr);
    ::CloseHandle(h);
    return ok ? std::string(buf, n) : "unreadable";
}

// Removes a folder and everything in it by their exact names, before the temp
// tree goes (its plain calls would take "s" for "s " and never end).
void remove_exact(const std::u16string& folder) {
    WIN32_FIND_DATAW fd;
    const HANDLE h = ::FindFirstFileW((exact(folder) + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::u16string p = folder + u"\\" + u16w(name);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_exact(p);
            } else {
                ::SetFileAttributesW(exact(p).c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(exact(p).c_str());
            }
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
    }
    ::SetFileAttributesW(exact(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(exact(folder).c_str());
}

struct exact_cleanup {
    std::u16string folder;
    ~exact_cleanup() { remove_exact(folder); }
};

// What a read through the file layer gives.
std::string layer_bytes(const std::u16string& path) {
    const std::int32_t h = plat::open_read(path);
    if (h < 1) return "unopened";
    char buf[64];
    const std::int64_t n = plat::read_file(h, buf, sizeof buf);
    (void)plat::close_read(h);
    return n < 0 ? "unreadable" : std::string(buf, static_cast<std::size_t>(n));
}

// A scan of the folder with the window's rules, every level ("全部"), into w's list.
void scan_into(main_state& w, const std::u16string& folder, host& h) {
    const auto old_layers = ii_scan_layers, old_rule = ii_dir_type;
    const auto old_upper = gi_filetype_upperbound;
    ii_scan_layers = 6;
    ii_dir_type = 1;
    gi_filetype_upperbound = 0;
    n_filetouch ft;
    EXPECT_EQ(ft.of_directory(folder, u"*.*", w.dw_2, 1, h), 1);
    ii_scan_layers = old_layers;
    ii_dir_type = old_rule;
    gi_filetype_upperbound = old_upper;
}

std::set<std::u16string> listed(const grid& g) {
    std::set<std::u16string> out;
    for (long r = 1; r <= g.rowcount(); ++r) out.emplace(g.itemview(r, icol_filepath));
    return out;
}

TEST(Win32Names, TrailingDotsAndBlanksAreFilesOfTheirOwn) {
    temp_tree t;
    const exact_cleanup clean{t.u16("d")};
    const std::u16string d = t.u16("d") + u"\\";
    exact_dir(t.u16("d"));
    exact_file(d + u"x", "Q");
    exact_file(d + u"x.", "P");
    exact_file(d + u"s", "T");
    exact_file(d + u"s ", "S");
    const std::vector<std::u16string> names = search_names(d + u"*.*");
    EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()),
              (std::set<std::u16string>{u".", u"..", u"x", u"x.", u"s", u"s "}));
    struct c {
        std::u16string name;
        const char* bytes;
    } table[] = {{u"x", "Q"}, {u"x.", "P"}, {u"s", "T"}, {u"s ", "S"}};
    for (const auto& tc : table) {
        SCOPED_TRACE(to_utf8(tc.name));
        EXPECT_EQ(layer_bytes(d + tc.name), tc.bytes);
        const auto a = plat::stat_file(d + tc.name);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->size, 1u);
    }
    EXPECT_FALSE(plat::same_file(*plat::stat_file(d + u"x"), *plat::stat_file(d + u"x.")));
    EXPECT_EQ(plat::real_path((d + u"x.").c_str()).value_or(u"?").substr(d.size() - 2), u"d\\x.");

    main_state w;
    scripted_host h;
    scan_into(w, t.u16("d"), h);
    EXPECT_EQ(listed(w.dw_2), (std::set<std::u16string>{d + u"x", d + u"x.", d + u"s", d + u"s "}));
}

// The pairs an older scan made of them: "x." beside a reference holding x's
// bytes, "s " beside one holding its own. Only the file listed is judged.
TEST(Win32Names, ADeletionActsOnTheNameListed) {
    delete_fixture f;
    const exact_cleanup clean{f.tree.u16("d")};
    const std::u16string d = f.tree.u16("d") + u"\\";
    exact_dir(f.tree.u16("d"));
    exact_file(d + u"x", "Q");
    exact_file(d + u"x.", "P");
    exact_file(d + u"s", "T");
    exact_file(d + u"s ", "S");
    f.add_file("keep/y", "Q", 0, 1, 0);
    f.add_row(d + u"x.", 1, 1, 1, 1);
    f.add_file("keep/r", "S", 0, 2, 2);
    f.add_row(d + u"s ", 1, 1, 2, 3);
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    EXPECT_EQ(exact_bytes(d + u"x"), "Q");  // never the listed file
    EXPECT_EQ(exact_bytes(d + u"x."), "P");
    EXPECT_EQ(f.note(f.row_of(d + u"x.")), u"删除失败");
    EXPECT_EQ(exact_bytes(d + u"s"), "T");
    EXPECT_EQ(exact_bytes(d + u"s "), "missing");
    EXPECT_EQ(f.row_of(d + u"s "), 0);
}

// "photos.\f.jpg" beside the hidden folder "photos", whose "f.jpg" holds y.jpg's
// bytes: the scan lists the first by its own name and reads its own bytes, so
// it is no copy of y.jpg.
TEST(Win32Names, AFolderEndingInADotIsNotItsTwin) {
    delete_fixture f;
    const exact_cleanup clean{f.tree.u16("top")};
    const std::u16string top = f.tree.u16("top") + u"\\";
    exact_dir(f.tree.u16("top"));
    exact_dir(top + u"photos.");
    exact_dir(top + u"photos");
    exact_file(top + u"photos.\\f.jpg", "P");
    exact_file(top + u"photos\\f.jpg", "Q");
    exact_file(top + u"y.jpg", "Q");
    ASSERT_TRUE(::SetFileAttributesW(exact(top + u"photos").c_str(), FILE_ATTRIBUTE_HIDDEN));
    scan_into(f.w, f.tree.u16("top"), f.h);
    EXPECT_EQ(listed(f.w.dw_2),
              (std::set<std::u16string>{top + u"photos.\\f.jpg", top + u"y.jpg"}));
    cb_preprogress_clicked(f.w, f.h);
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r)
        EXPECT_EQ(f.w.dw_2.getitemint(r, icol_dupsweeper).value_or(0), 0)
            << to_utf8(f.w.dw_2.itemview(r, icol_filepath));
    // Marked by hand, the copy in "photos." is proved against its own bytes.
    f.w.dw_2.reset();
    f.add_row(top + u"y.jpg", 1, 0, 1, 0);
    f.add_row(top + u"photos.\\f.jpg", 1, 1, 1, 1);
    const reference_rows refs(f.w.dw_2);
    const delete_result r =
        delete_checked(f.w, f.h, refs, f.row_of(top + u"photos.\\f.jpg"), top + u"photos.\\f.jpg");
    EXPECT_EQ(r.outcome, delete_outcome::failed);
    EXPECT_EQ(exact_bytes(top + u"photos.\\f.jpg"), "P");
    EXPECT_EQ(exact_bytes(top + u"photos\\f.jpg"), "Q");
    EXPECT_EQ(exact_bytes(top + u"y.jpg"), "Q");
}

// A path of 448 characters, as a scan lists it and as "\\?\" spells it: both
// are found, read and deleted.
TEST(Win32Names, PathsPastTheOldLimitAreDeleted) {
    delete_fixture f;
    const exact_cleanup clean{f.tree.u16("long")};
    std::u16string deep = f.tree.u16("long");
    exact_dir(deep);
    for (char16_t c = u'a'; deep.size() < 430; ++c) {
        deep += u"\\" + std::u16string(48, c);
        exact_dir(deep);
    }
    const std::u16string plain = deep + u"\\copy-plain.bin", prefixed = deep + u"\\copy-long.bin";
    exact_file(plain, "same bytes");
    exact_file(prefixed, "same bytes");
    ASSERT_GE(plain.size(), 448u);
    f.add_file("ref.bin", "same bytes", 0, 1, 0);
    main_state scan;
    scan_into(scan, f.tree.u16("long"), f.h);
    EXPECT_EQ(listed(scan.dw_2), (std::set<std::u16string>{plain, prefixed}));
    EXPECT_EQ(layer_bytes(plain), "same bytes");
    f.add_row(plain, 10, 1, 1, 1);
    f.add_row(u"\\\\?\\" + prefixed, 10, 1, 1, 2);
    f.h.answers = {1, 1};
    ue_del_all(f.w, f.h);
    EXPECT_EQ(exact_bytes(plain), "missing") << to_utf8(f.note(f.row_of(plain)));
    EXPECT_EQ(exact_bytes(prefixed), "missing");
    EXPECT_TRUE(f.exists("ref.bin"));
    EXPECT_EQ(f.w.dw_2.rowcount(), 1);
}

}  // namespace
}  // namespace ds::testing
