// The Recycle Bin (Win32). The proved copy gets its own name back through the
// handle it was compared through, and the shell recycles it: IFileOperation with
// FOFX_RECYCLEONDELETE, whose progress sink sees the item before it goes (and
// vetoes it when the shell would delete it outright) and after (its entry in the
// bin, "$R..." beside its "$I..." record). Under Wine, whose Recycle Bin is the
// freedesktop trash of the Linux user and whose IFileOperation does nothing, the
// copy is renamed through its handle into that trash, beside an info file.
#include "fs/win32/windows_api.h"
// The shell's headers need windows.h before them.
#include <shellapi.h>
#include <shobjidl.h>

#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "base/text.h"
#include "fs/state_files.h"
#include "fs/trash.h"
#include "fs/win32/handles.h"
#include "fs/win32/long_paths.h"

namespace ds::plat {
namespace {

// ---- The shell's Recycle Bin ----

// Sees each item the operation deletes: whether the shell recycles it, and
// where it went.
class recycle_sink : public IFileOperationProgressSink {
  public:
    bool outright = false;  // the shell meant to delete it outright: vetoed
    bool recycled = false;  // it is in the bin
    std::u16string entry;   // its file in the bin
    HRESULT result = E_FAIL;

    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IFileOperationProgressSink) {
            *out = static_cast<IFileOperationProgressSink*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE PreDeleteItem(DWORD flags, IShellItem*) override {
        if (flags & TSF_DELETE_RECYCLE_IF_POSSIBLE) return S_OK;
        outright = true;
        return HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    HRESULT STDMETHODCALLTYPE PostDeleteItem(DWORD, IShellItem*, HRESULT hr,
                                             IShellItem* created) override {
        result = hr;
        LPWSTR path = nullptr;
        if (SUCCEEDED(hr) && created &&
            SUCCEEDED(created->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
            entry.assign(reinterpret_cast<const char16_t*>(path));
            ::CoTaskMemFree(path);
            recycled = true;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StartOperations() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FinishOperations(HRESULT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PreRenameItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostRenameItem(DWORD, IShellItem*, LPCWSTR, HRESULT,
                                             IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostMoveItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostCopyItem(DWORD, IShellItem*, IShellItem*, LPCWSTR, HRESULT,
                                           IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PreNewItem(DWORD, IShellItem*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PostNewItem(DWORD, IShellItem*, LPCWSTR, LPCWSTR, DWORD, HRESULT,
                                          IShellItem*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UpdateProgress(UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResetTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE PauseTimer() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResumeTimer() override { return S_OK; }
};

template <class T>
struct com_ptr {
    T* p = nullptr;
    ~com_ptr() {
        if (p) p->Release();
    }
};

// One item recycled by the shell, on a thread of its own: IFileOperation wants
// a single-threaded apartment, whatever the caller's thread has.
void recycle_item(const std::u16string& path, recycle_sink& sink) {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
        return;
    {
        com_ptr<IFileOperation> op;
        com_ptr<IShellItem> item;
        const auto* wide = reinterpret_cast<const wchar_t*>(path.c_str());
        DWORD cookie = 0;
        if (SUCCEEDED(::CoCreateInstance(CLSID_FileOperation, nullptr, CLSCTX_ALL,
                                         IID_PPV_ARGS(&op.p))) &&
            SUCCEEDED(op.p->SetOperationFlags(FOF_ALLOWUNDO | FOFX_RECYCLEONDELETE |
                                              FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI |
                                              FOFX_EARLYFAILURE)) &&
            SUCCEEDED(::SHCreateItemFromParsingName(wide, nullptr, IID_PPV_ARGS(&item.p))) &&
            SUCCEEDED(op.p->Advise(&sink, &cookie))) {
            if (SUCCEEDED(op.p->DeleteItem(item.p, nullptr))) (void)op.p->PerformOperations();
            (void)op.p->Unadvise(cookie);
        }
    }
    ::CoUninitialize();
}

// Renames the file of an open handle (with the right to delete) to `to`, a full
// path, never over another file.
result rename_handle(HANDLE h, const std::u16string& to) {
    // The NT form of the path: "\??\D:\..." for "\\?\D:\...".
    std::wstring target = long_form(to);
    if (target.rfind(L"\\\\?\\", 0) == 0) target[1] = L'?';
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    return result::of(
        ::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buf.size())) != 0);
}

bool still_the_copy(const held_folder& dir, std::u16string_view name, const file_info& expect) {
    const auto now = stat_in(dir, name);
    return now && now->regular && same_identity(*now, expect) && now->size == expect.size &&
           now->mtime_ns == expect.mtime_ns;
}

result shell_commit(trash_ticket& t, const held_folder& dir, std::u16string_view name,
                    std::int32_t handle) {
    const std::u16string own = dir.path_of(t.name);
    // The shell reads a path as Win32 does: a name it would rewrite ("x.") or
    // cannot reach (past 260 characters, a device name) is another file to it.
    if (plain_form_rewritten(own) || dos_device_name(t.name)) return recycle_refused();
    HANDLE h = static_cast<HANDLE>(native_read_handle(handle));
    if (!h) return refused();
    if (const result named = rename_handle(h, own); !named) return named;
    (void)close_read(handle);  // the shell opens the file itself
    recycle_sink sink;
    std::thread([&] { recycle_item(own, sink); }).join();
    if (sink.recycled) {
        t.trashed_path = sink.entry;
        return {};
    }
    // Still here under its own name: back under the name it was proved under.
    if (!::MoveFileExW(long_form(own).c_str(), long_form(dir.path_of(name)).c_str(), 0))
        return last_os_error();
    return recycle_refused();
}

// ---- Wine's trash ----

// The trash Wine's Recycle Bin shows, as a Windows path ("Z:\home\u\.local\share\Trash").
std::optional<std::u16string> wine_trash() {
    using dos_name_fn = WCHAR*(CDECL*)(const char*);
    const auto fn = reinterpret_cast<dos_name_fn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!fn) return std::nullopt;
    wchar_t buf[4096];
    std::u16string base;
    DWORD n = ::GetEnvironmentVariableW(L"XDG_DATA_HOME", buf, 4096);
    if (n > 0 && n < 4096 && buf[0] != L'/') {
        // Set by a Windows program: a Windows path already.
        base.assign(reinterpret_cast<const char16_t*>(buf), n);
    } else if (n > 0 && n < 4096) {
        WCHAR* dos = fn(to_utf8(std::u16string(reinterpret_cast<const char16_t*>(buf), n)).c_str());
        if (!dos) return std::nullopt;
        base.assign(reinterpret_cast<const char16_t*>(dos));
        ::HeapFree(::GetProcessHeap(), 0, dos);
    } else {
        // Wine's own name of the Linux home folder: "\??\Z:\home\u".
        n = ::GetEnvironmentVariableW(L"WINEHOMEDIR", buf, 4096);
        if (n == 0 || n >= 4096) return std::nullopt;
        base = without_long_prefix(std::u16string_view(reinterpret_cast<const char16_t*>(buf), n)) +
               u"\\.local\\share";
    }
    while (!base.empty() && base.back() == u'\\') base.pop_back();
    return base + u"\\Trash";
}

// NAME, then NAME.2, NAME.3 ... with the extension kept last ("a.2.txt").
std::u16string candidate(const std::u16string& name, int k) {
    if (k == 1) return name;
    const std::size_t dot = name.rfind(u'.');
    const std::u16string n = to_u16(k);
    if (dot == std::u16string::npos || dot == 0) return name + u"." + n;
    return name.substr(0, dot) + u"." + n + name.substr(dot);
}

std::optional<trash_ticket> wine_prepare(const held_folder& dir, std::u16string_view original,
                                         trash_error* why, std::error_code* os) {
    const auto root = wine_trash();
    const auto unix_place = wine_unix_name(dir.path_of(original));
    if (!root || !unix_place) return fail_with(os, refused(), std::nullopt);
    result made = make_private_folder(*root + u"\\files");
    if (made) made = make_private_folder(*root + u"\\info");
    if (!made) return fail_with(os, made.error(), std::nullopt);
    const auto real = real_path(root->c_str());
    if (!real) return fail_with(os, refused(), std::nullopt);
    hold_error held;
    auto files = hold_resolved_folder(*real + u"\\files", &held);
    auto info = hold_resolved_folder(*real + u"\\info", &held);
    if (!files || !info) return fail_with(os, refused(), std::nullopt);
    trash_ticket t;
    t.files = std::move(*files);
    t.info = std::move(*info);
    const std::string text =
        trash_info_text(to_utf8(*unix_place), static_cast<std::int64_t>(std::time(nullptr)));
    *why = trash_error::no_name;
    for (int k = 1; k < 10000; ++k) {
        const std::u16string cand = candidate(std::u16string(original), k);
        const std::u16string info_path = t.info.path_of(cand + u".trashinfo");
        HANDLE h = ::CreateFileW(long_form(info_path).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            return fail_with(os, last_os_error(), std::nullopt);
        }
        DWORD done = 0;
        const bool written =
            !stat_in(t.files, cand) &&
            ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
            done == text.size();
        ::CloseHandle(h);
        if (!written) {
            (void)::DeleteFileW(long_form(info_path).c_str());
            if (stat_in(t.files, cand)) continue;  // a file in files/ keeps its name too
            return fail_with(os, os_error_of(ERROR_WRITE_FAULT), std::nullopt);
        }
        t.name = cand;
        t.trashed_path = t.files.path_of(cand);
        t.info_path = info_path;
        *why = trash_error::none;
        return t;
    }
    return fail_with(os, refused(), std::nullopt);
}

result wine_commit(trash_ticket& t, std::int32_t handle) {
    HANDLE h = static_cast<HANDLE>(native_read_handle(handle));
    if (!h || !t.files.valid()) return refused();
    // The very file compared goes, under its own name; never a copy across file
    // systems, which would leave nothing in the trash the next step could trust.
    const result moved = rename_handle(h, t.trashed_path);
    if (!moved && moved.error().value() == ERROR_NOT_SAME_DEVICE) return recycle_refused();
    return moved;
}

}  // namespace

std::optional<trash_ticket> trash_prepare(const held_folder& dir, std::u16string_view original,
                                          trash_error* why, std::error_code* os) {
    trash_error ignored;
    if (!why) why = &ignored;
    *why = trash_error::no_trash;
    if (!dir.valid() || !usable_name(original)) return fail_with(os, refused(), std::nullopt);
    if (running_under_wine()) return wine_prepare(dir, original, why, os);
    trash_ticket t;
    t.name = std::u16string(original);
    *why = trash_error::none;
    return t;
}

result trash_commit(trash_ticket& t, const held_folder& dir, std::u16string_view name,
                    std::int32_t handle, const file_info& expect) {
    if (!still_the_copy(dir, name, expect)) return refused();
    return running_under_wine() ? wine_commit(t, handle) : shell_commit(t, dir, name, handle);
}

void trash_abandon(trash_ticket& t) {
    if (!t.info_path.empty()) (void)::DeleteFileW(long_form(t.info_path).c_str());
}

namespace {

// Up to `limit` bytes of a plain file (no folder, no reparse point); nullopt when
// it is not one or is longer.
std::optional<std::string> small_file(const std::u16string& path, std::size_t limit) {
    const DWORD a = ::GetFileAttributesW(long_form(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES ||
        (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    HANDLE h = ::CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes(limit + 1, '\0');
    DWORD got = 0;
    const bool read = ::ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(h);
    if (!read || got > limit) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

// Windows names ignore letter case; the long-path prefix changes nothing.
bool same_windows_path(std::u16string_view a, std::u16string_view b) {
    std::u16string x = without_long_prefix(a), y = without_long_prefix(b);
    lower_in_place(x);
    lower_in_place(y);
    return x == y;
}

// The path a Recycle Bin record ("$I...") names: version 1 holds 260 units
// after its 24-byte head, version 2 their count and then the units.
std::optional<std::u16string> recycled_from(const std::string& rec) {
    if (rec.size() < 28) return std::nullopt;
    std::uint64_t version = 0;
    std::memcpy(&version, rec.data(), 8);
    std::size_t at = 24, units = 260;
    if (version == 2) {
        std::uint32_t n = 0;
        std::memcpy(&n, rec.data() + 24, 4);
        at = 28;
        units = n;
    } else if (version != 1) {
        return std::nullopt;
    }
    if (rec.size() < at + units * 2) return std::nullopt;
    std::u16string path(units, u'\0');
    std::memcpy(path.data(), rec.data() + at, units * 2);
    path.resize(std::min(path.size(), path.find(u'\0')));
    return path;
}

// The Path= of a freedesktop.org info file, its bytes again.
std::optional<std::string> info_path_of(const std::string& text) {
    const std::size_t at = text.find("\nPath=");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + 6, end = text.find('\n', from);
    return trash_unescape(text.substr(from, end == std::string::npos ? end : end - from));
}

}  // namespace

// The Recycle Bin's "$R..." file with its "$I..." record beside it, or under
// Wine a file in files\ of Wine's trash with its info\NAME.trashinfo: only when
// the record names `original`, the file is a plain file there and no folder on
// the way is a reparse point.
std::optional<trashed_file> own_trashed_file(std::u16string_view trashed_path,
                                             std::u16string_view original) {
    hold_error held;
    std::u16string name;
    auto files = hold_folder_of(trashed_path, &name, &held);
    if (!files || name.empty()) return std::nullopt;
    const auto there = stat_in(*files, name);
    if (!there || !there->regular) return std::nullopt;
    std::u16string info_path, info_name;
    if (name.rfind(u"$R", 0) == 0) {
        info_name = u"$I" + name.substr(2);
        info_path = files->path_of(info_name);
        const auto rec = small_file(info_path, 4096 * 4);
        const auto from = rec ? recycled_from(*rec) : std::nullopt;
        if (!from || !same_windows_path(*from, original)) return std::nullopt;
    } else {
        const auto root = wine_trash();
        const std::u16string folder = without_long_prefix(files->path());
        if (!root || !same_windows_path(folder, *root + u"\\files")) return std::nullopt;
        info_name = name + u".trashinfo";
        info_path = *root + u"\\info\\" + info_name;
        const auto text = small_file(info_path, 64 * 1024);
        const auto from = text ? info_path_of(*text) : std::nullopt;
        const auto unix_place = wine_unix_name(original);
        if (!from || !unix_place || *from != to_utf8(*unix_place)) return std::nullopt;
    }
    std::u16string ignored;
    auto info = hold_folder_of(info_path, &ignored, &held);
    if (!info) return std::nullopt;
    return trashed_file{std::move(*files), std::move(name), std::move(*info), std::move(info_name)};
}

}  // namespace ds::plat
