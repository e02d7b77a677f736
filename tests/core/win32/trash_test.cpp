// The Recycle Bin: a trashed copy goes under its own name, the action log says
// where it went, and the undo brings it back from there. Under Wine the bin is
// the Linux user's trash (here the scratch folder XDG_DATA_HOME names), and
// Wine's shell lists its entries by their own names; Windows' own bin (the
// IFileOperation route) is not reached under Wine.
#include "fs/win32/windows_api.h"
// The shell's headers need windows.h before them.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/delete/delete_fixture.h"
#include "delete/action_log.h"
#include "delete/protocol.h"
#include "delete/undo.h"
#include "fs/platform.h"
#include "fs/trash.h"
#include "win32_support.h"

namespace ds::testing {
namespace {

namespace fs = std::filesystem;

std::string env(const wchar_t* name) {
    wchar_t buf[4096];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 4096);
    return n > 0 && n < 4096 ? to_utf8(u16w(std::wstring(buf, n))) : std::string();
}

// Sets an environment variable for one test.
class scoped_env {
  public:
    scoped_env(const wchar_t* name, const std::string& value) : name_(name), old_(env(name)) {
        set(from_utf8(value));
    }
    ~scoped_env() { set(from_utf8(old_)); }
    scoped_env(const scoped_env&) = delete;
    scoped_env& operator=(const scoped_env&) = delete;

  private:
    void set(const std::u16string& v) {
        ::SetEnvironmentVariableW(
            name_, v.empty() ? nullptr : reinterpret_cast<const wchar_t*>(v.c_str()));
    }
    const wchar_t* name_;
    std::string old_;
};

// The names Wine's Recycle Bin shows.
std::vector<std::u16string> recycle_bin_names() {
    std::vector<std::u16string> out;
    IShellFolder* desktop = nullptr;
    LPITEMIDLIST bin_id = nullptr;
    IShellFolder* bin = nullptr;
    IEnumIDList* items = nullptr;
    if (FAILED(::SHGetDesktopFolder(&desktop)) ||
        FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &bin_id)) ||
        FAILED(desktop->BindToObject(bin_id, nullptr, IID_IShellFolder,
                                     reinterpret_cast<void**>(&bin))) ||
        FAILED(bin->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &items)) || !items)
        return out;
    LPITEMIDLIST child = nullptr;
    ULONG got = 0;
    while (items->Next(1, &child, &got) == S_OK) {
        STRRET name;
        if (SUCCEEDED(bin->GetDisplayNameOf(child, SHGDN_NORMAL, &name)) &&
            name.uType == STRRET_WSTR) {
            out.push_back(u16w(name.pOleStr));
            ::CoTaskMemFree(name.pOleStr);
        }
        ::CoTaskMemFree(child);
    }
    items->Release();
    bin->Release();
    ::CoTaskMemFree(bin_id);
    desktop->Release();
    return out;
}

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class WineTrash : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!under_wine()) GTEST_SKIP() << "Windows' own Recycle Bin is not tried here";
        if (env(L"XDG_DATA_HOME").empty())
            GTEST_SKIP() << "needs XDG_DATA_HOME naming a scratch folder for Wine's trash";
    }
    delete_fixture f;
    private_state_home state;
};

TEST_F(WineTrash, TheCopyGoesUnderItsOwnNameAndComesBack) {
    f.add_file("ref.txt", "same bytes", 0, 1, 0);
    const long copy = f.add_file("中文 copy.txt", "same bytes", 1, 1, 1);
    const std::u16string path = f.tree.u16("中文 copy.txt");
    const reference_rows refs(f.w.dw_2);
    const delete_result r = act_checked(f.w, f.h, refs, copy, path, copy_action::trash);
    ASSERT_EQ(r.outcome, delete_outcome::deleted) << to_utf8(note_for(r, copy_action::trash));
    EXPECT_FALSE(f.exists("中文 copy.txt"));
    // In Wine's trash under its own name, with the Linux path it came from.
    ASSERT_FALSE(r.record.trashed.empty());
    const std::u16string own = u"中文 copy.txt";
    EXPECT_EQ(r.record.trashed.substr(r.record.trashed.size() - own.size() - 6), u"files\\" + own);
    const fs::path trashed(std::wstring(r.record.trashed.begin(), r.record.trashed.end()));
    EXPECT_EQ(file_text(trashed), "same bytes");
    const fs::path info = trashed.parent_path().parent_path() / "info" /
                          (trashed.filename().wstring() + L".trashinfo");
    const std::string text = file_text(info);
    EXPECT_NE(text.find("Path=/"), std::string::npos) << text;
    EXPECT_NE(text.find(plat::trash_escape("中文 copy.txt")), std::string::npos) << text;
    const auto names = recycle_bin_names();
    EXPECT_NE(std::find(names.begin(), names.end(), own), names.end());

    // The log says where it went; the undo takes it back from there.
    action_log log;
    ASSERT_TRUE(log.add(r.record));
    log.close();
    const undo_report back = undo_actions(log.path());
    ASSERT_EQ(back.items.size(), 1u);
    EXPECT_EQ(back.items[0].outcome, undo_outcome::from_trash) << back.items[0].why;
    EXPECT_EQ(file_text(f.tree.path("中文 copy.txt")), "same bytes");
    EXPECT_FALSE(fs::exists(trashed));
    EXPECT_FALSE(fs::exists(info));
}

// A trash on another file system would need a copy, which is no move into the
// bin: the copy stays where it was, under its own name, with the note.
TEST_F(WineTrash, ATrashTheCopyCannotMoveIntoKeepsIt) {
    const std::string other = env(L"DS_OTHER_FS_FOLDER");
    if (other.empty())
        GTEST_SKIP() << "needs DS_OTHER_FS_FOLDER: a Linux folder on another file system";
    scoped_env trash_home(L"XDG_DATA_HOME", other);
    f.add_file("ref.txt", "same bytes", 0, 1, 0);
    const long copy = f.add_file("copy.txt", "same bytes", 1, 1, 1);
    const reference_rows refs(f.w.dw_2);
    const delete_result r =
        act_checked(f.w, f.h, refs, copy, f.tree.u16("copy.txt"), copy_action::trash);
    EXPECT_EQ(r.outcome, delete_outcome::failed);
    EXPECT_EQ(note_for(r, copy_action::trash), u"无法移到回收站");
    EXPECT_EQ(file_text(f.tree.path("copy.txt")), "same bytes");
    // Its claimed place is given up.
    std::string info = "Z:" + other + "/Trash/info/copy.txt.trashinfo";
    for (auto& c : info)
        if (c == '/') c = '\\';
    const std::u16string info16 = from_utf8(info);
    EXPECT_FALSE(fs::exists(fs::path(std::wstring(info16.begin(), info16.end()))));
}

}  // namespace
}  // namespace ds::testing
