// Small Windows-only helpers of the Win32 cases: the system's zone, drive roots
// and the prefix folder of a Wine installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "fs/platform.h"
#include "fs/win32/windows_api.h"

namespace ds::testing {

inline std::u16string u16w(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// The root of the drive Windows itself lives on ("C:\" as a rule).
inline std::u16string system_drive_root() {
    wchar_t buf[MAX_PATH + 1];
    const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    if (n < 3) return u"C:\\";
    return u16w(std::wstring(buf, 3));
}

// Every entry name of a search, in delivery order (empty when it cannot start).
inline std::vector<std::u16string> search_names(const std::u16string& search_spec) {
    std::vector<std::u16string> out;
    win32_find_data fd;
    const std::int32_t h = plat::FindFirstFileW(search_spec.c_str(), &fd);
    if (h < 1) return out;
    do out.emplace_back(fd.cfilename);
    while (plat::FindNextFileW(static_cast<std::uint32_t>(h), &fd));
    (void)plat::FindClose(static_cast<std::uint32_t>(h));
    return out;
}

// The Unix folder of the Wine prefix as a Z: path ("Z:\home\u\.wine"), when the
// program runs under Wine with WINEPREFIX set.
inline std::optional<std::u16string> wine_prefix_on_z() {
    wchar_t buf[4096];
    const DWORD n = ::GetEnvironmentVariableW(L"WINEPREFIX", buf, 4096);
    if (n == 0 || n >= 4096 || buf[0] != L'/') return std::nullopt;
    std::u16string p = u"Z:" + u16w(std::wstring(buf, n));
    for (auto& c : p)
        if (c == u'/') c = u'\\';
    while (p.size() > 3 && p.back() == u'\\') p.pop_back();
    return p;
}

}  // namespace ds::testing
