// Directory search on Windows: the kernel32 search functions, with the search
// handles kept in a table so callers see small positive integers.
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/folders.h"
#include "fs/path_rules.h"
#include "fs/platform.h"
#include "fs/slot_table.h"
#include "fs/win32/long_paths.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {
namespace {

// Lists folders, looks up single entries and tells why a folder cannot be listed. A listing starts
// with FindFirstFileW, which puts the system's handle in g_searches and returns its number;
// FindNextFileW and FindClose take that number, and each search must be closed to free its slot.
// The remaining functions open and close what they need within one call. The asserts hold the
// layout that copy_out relies on.
static_assert(sizeof(WIN32_FIND_DATAW) == sizeof(win32_find_data));
// Equal sizes alone would not show that the name sits at the same place in both records.
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == offsetof(win32_find_data, cfilename));
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// One running search; INVALID_HANDLE_VALUE marks a free slot.
struct search {
    HANDLE h = INVALID_HANDLE_VALUE;
    [[nodiscard]] bool used() const { return h != INVALID_HANDLE_VALUE; }
};
// The kernel's search handles, in the file layer's one kind of table.
slot_table<search> g_searches;

void copy_out(const WIN32_FIND_DATAW& w, win32_find_data* out) {
    std::memcpy(static_cast<void*>(out), &w, sizeof w);
}

thread_local std::uint64_t t_unnamable = 0;

// A name no Windows path can hold: a Linux name with "\" or ":" in it seen
// under Wine would name another file ("a\b.txt" opens "a" and "b.txt", "a:b"
// the stream "b" of "a").
bool unnamable(const WIN32_FIND_DATAW& w) {
    for (const wchar_t* c = w.cFileName; *c; ++c)
        if (*c < 32 || std::wcschr(L"\\/:*?\"<>|", *c)) return true;
    return false;
}

// The next entry Windows can name; false at the end.
bool next_nameable(HANDLE h, WIN32_FIND_DATAW& w) {
    for (;;) {
        if (!::FindNextFileW(h, &w)) return false;
        if (!unnamable(w)) return true;
        ++t_unnamable;
    }
}

}  // namespace

std::int32_t FindFirstFileW(const char16_t* filename, win32_find_data* findfiledata) {
    if (!filename || !findfiledata) return -1;
    WIN32_FIND_DATAW w;
    const HANDLE h = ::FindFirstFileW(long_form(filename).c_str(), &w);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (unnamable(w)) {
        ++t_unnamable;
        if (!next_nameable(h, w)) {
            ::FindClose(h);
            return -1;
        }
    }
    const std::uint32_t n = g_searches.add(search{h});
    if (n == 0) {
        ::FindClose(h);
        return -1;
    }
    copy_out(w, findfiledata);
    return static_cast<std::int32_t>(n);
}

bool FindNextFileW(std::uint32_t handle, win32_find_data* findfiledata) {
    if (!findfiledata) return false;
    const search* s = g_searches.find(handle);
    if (!s) return false;
    WIN32_FIND_DATAW w;
    if (!next_nameable(s->h, w)) return false;
    copy_out(w, findfiledata);
    return true;
}

// Windows holds a scan's folders through handles when it acts: no identity is
// recorded here.
std::optional<folder_id> search_folder_id(std::uint32_t) { return std::nullopt; }

bool FindClose(std::uint32_t handle) {
    search was;
    // The number is given up first, even if the system's close then fails.
    if (!g_searches.free(handle, was)) return false;
    return ::FindClose(was.h) != 0;
}

folder_error folder_problem(const char16_t* path) {
    if (!path || !*path) return folder_error::missing;
    auto from_last_error = [] {
        switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_NAME:
            case ERROR_INVALID_DRIVE:
            case ERROR_NOT_READY:
            case ERROR_BAD_NETPATH:
            case ERROR_BAD_NET_NAME:
            case ERROR_FILENAME_EXCED_RANGE:
                return folder_error::missing;
            case ERROR_ACCESS_DENIED:
                return folder_error::no_access;
            case ERROR_DIRECTORY:
                return folder_error::not_folder;
            default:
                return folder_error::other;
        }
    };
    const std::wstring w = long_form(path);
    const DWORD a = ::GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return from_last_error();
    if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) return folder_error::not_folder;
    std::wstring pattern(w);
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern.push_back(L'\\');
    pattern += L"*";
    WIN32_FIND_DATAW fd;
    const HANDLE h = ::FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return from_last_error();
    ::FindClose(h);
    return folder_error::none;
}

bool find_entry(const char16_t* path, win32_find_data* findfiledata) {
    if (!path || !*path || !findfiledata) return false;
    const std::u16string_view whole(path);
    // A name is looked up, not a pattern.
    if (whole.find_first_of(u"*?") != std::u16string_view::npos) return false;
    if (is_path_sep(whole.back())) return false;
    WIN32_FIND_DATAW w;
    const HANDLE h = ::FindFirstFileW(long_form(path).c_str(), &w);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::FindClose(h);
    if (unnamable(w)) return false;
    copy_out(w, findfiledata);
    return true;
}

std::optional<std::uint64_t> folder_device(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    const HANDLE h = ::CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0 &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    ::CloseHandle(h);
    if (!ok) return std::nullopt;
    return static_cast<std::uint64_t>(info.dwVolumeSerialNumber);
}

std::uint64_t unnamable_entries_skipped() { return t_unnamable; }

}  // namespace ds::plat
