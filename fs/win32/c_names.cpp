// Names for C libraries (Win32): the C runtime's narrow calls take names in the
// code page of the narrow file API, which cannot spell every wide name.
#include <vector>

#include "fs/platform.h"
#include "fs/win32/long_paths.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {
namespace {

// The name in the narrow API's code page, when it turns back into the same name.
std::optional<std::string> narrow_exact(const std::wstring& name) {
    const UINT cp = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int wn = static_cast<int>(name.size());
    BOOL lossy = FALSE;
    const int n = ::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, name.data(), wn, nullptr, 0,
                                        nullptr, &lossy);
    if (n <= 0 || lossy) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    if (::WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, name.data(), wn, out.data(), n, nullptr,
                              &lossy) != n ||
        lossy)
        return std::nullopt;
    // A best-fit mapping the flag missed would name another file: read it back.
    std::wstring back(name.size() + 1, L'\0');
    const int bn = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, out.data(), n, back.data(),
                                         static_cast<int>(back.size()));
    if (bn != wn || back.compare(0, name.size(), name) != 0) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> c_runtime_path(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    const std::wstring plain(reinterpret_cast<const wchar_t*>(path));
    // The C runtime hands a "\\?\" name to Windows unchanged too.
    const std::wstring name = plain_form_rewritten(path) ? long_form(path) : plain;
    if (auto direct = narrow_exact(name)) return direct;
    // The short form exists only for an existing entry on a volume that makes 8.3 names.
    const DWORD need = ::GetShortPathNameW(name.c_str(), nullptr, 0);
    if (need == 0) return std::nullopt;
    std::vector<wchar_t> buf(need);
    const DWORD got = ::GetShortPathNameW(name.c_str(), buf.data(), need);
    if (got == 0 || got >= need) return std::nullopt;
    return narrow_exact(std::wstring(buf.data(), got));
}

}  // namespace ds::plat
