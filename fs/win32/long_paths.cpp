// The "\\?\" form of paths, and what Wine tells of the Linux side.
#include "fs/win32/long_paths.h"

#include <vector>

#include "base/text.h"
#include "fs/path_rules.h"
#include "fs/platform.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {
namespace {

// Rewrites path text into the "\\?\" form that Win32 takes literally, and back. long_form lets
// prefixed paths, devices and DOS device names through unchanged; for the rest, absolute adds the
// missing drive or folder, prefixed picks the drive or UNC root, and joined_parts resolves "." and
// "..". Relative paths depend on the process's current folders at the moment of the call. The Wine
// functions at the end pass their path through long_form too and answer nullopt outside Wine.
bool letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The cast relies on wchar_t being 16 bits wide, as it is on Windows.
std::u16string from_wide(const std::wstring& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.size());
}

// The full path Windows gives for a short text ("D:" -> drive D's current
// folder, "\" -> the current drive's root); empty when it cannot.
std::u16string full_path_of(const wchar_t* text) {
    std::vector<wchar_t> buf(MAX_PATH + 1);
    for (;;) {
        const DWORD n =
            ::GetFullPathNameW(text, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        if (n == 0) return {};
        // On success n is the length without the NUL; when the buffer is too small it is the size
        // needed with the NUL. For a result of 300 characters the first call returns 301, not
        // below 261, so the buffer grows to 302 and the second call returns 300.
        if (n < buf.size()) return from_wide(std::wstring(buf.data(), n));
        buf.resize(n + 1);
    }
}

std::u16string current_folder() {
    const DWORD need = ::GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return {};
    std::vector<wchar_t> buf(need);
    const DWORD n = ::GetCurrentDirectoryW(need, buf.data());
    // The first call counts the NUL, the second does not, so n >= need means that the current
    // folder grew longer in between; the answer is then empty.
    if (n == 0 || n >= need) return {};
    return from_wide(std::wstring(buf.data(), n));
}

// Splits "root" (kept as it is: "D:\", "\\?\UNC\s\h\") and the parts after it;
// "." goes, ".." takes the part before it (never the root).
std::u16string joined_parts(std::u16string root, std::u16string_view rest) {
    std::vector<std::u16string_view> parts;
    std::size_t at = 0;
    // at may equal the size: an empty rest, or one that ends in a separator, gives a last empty
    // part, which is dropped.
    while (at <= rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !is_path_sep(rest[end])) ++end;
        const std::u16string_view part = rest.substr(at, end - at);
        if (part == u"..") {
            // With no part left ".." is simply dropped: "a\..\..\b" under "D:\" gives "D:\b".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    // A UNC root arrives without its closing separator and gets it here.
    if (!root.empty() && !is_path_sep(root.back())) root.push_back(u'\\');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) root.push_back(u'\\');
        root.append(parts[i]);
    }
    // A folder path keeps its closing separator ("D:\x\" for "D:\x\*" to come).
    if (!rest.empty() && is_path_sep(rest.back()) && !parts.empty()) root.push_back(u'\\');
    return root;
}

// An absolute path as a root and the rest, or prefixed directly.
std::u16string prefixed(std::u16string_view p) {
    // "\\server\share\rest"
    if (p.size() >= 2 && is_path_sep(p[0]) && is_path_sep(p[1])) {
        std::size_t at = 2, cuts = 0;
        std::size_t share_end = p.size();
        for (std::size_t i = 2; i < p.size(); ++i) {
            // The second separator after the leading two ends the share. In "\\s\h\a" it stands at
            // 5, so the root is "\\?\UNC\s\h" and the rest "a". Server and share never become
            // parts, so ".." cannot climb above them.
            if (is_path_sep(p[i]) && ++cuts == 2) {
                share_end = i;
                break;
            }
        }
        std::u16string root = u"\\\\?\\UNC\\";
        for (std::size_t i = at; i < share_end; ++i)
            root.push_back(is_path_sep(p[i]) ? u'\\' : p[i]);
        return joined_parts(root, share_end < p.size() ? p.substr(share_end + 1) : u"");
    }
    // "D:\rest"
    std::u16string root = u"\\\\?\\";
    // Cuts by position, so p needs a drive, a colon and a separator in front. "D:/a/../b" gives
    // the root "\\?\D:\" and the rest "a/../b", joined to "\\?\D:\b".
    root.append(p.substr(0, 2));
    root.push_back(u'\\');
    return joined_parts(root, p.substr(3));
}

// Puts the missing front on a path and leaves "." and ".." for joined_parts. With "D:\w" as drive
// D's current folder, "D:b" becomes "D:\w\b".
std::u16string absolute(std::u16string_view p) {
    if (p.size() >= 2 && is_path_sep(p[0]) && is_path_sep(p[1])) return std::u16string(p);
    if (p.size() >= 3 && letter(p[0]) && p[1] == u':' && is_path_sep(p[2]))
        return std::u16string(p);
    std::u16string base;
    std::u16string_view rest = p;
    if (p.size() >= 2 && letter(p[0]) && p[1] == u':') {
        // "D:rest": in drive D's current folder.
        const std::wstring drive{static_cast<wchar_t>(p[0]), L':'};
        base = full_path_of(drive.c_str());
        rest = p.substr(2);
    } else if (!p.empty() && is_path_sep(p[0])) {
        // "\rest": on the current drive.
        base = full_path_of(L"\\");
        rest = p.substr(1);
    } else {
        base = current_folder();
    }
    // Without a base from Windows the text goes back as it came.
    if (base.empty()) return std::u16string(p);
    // The current folder may itself carry the long prefix; prefixed would otherwise take it for a
    // server name.
    base = without_long_prefix(base);
    if (!is_path_sep(base.back())) base.push_back(u'\\');
    return base + std::u16string(rest);
}

}  // namespace

// Expects a single name, not a path. "con .txt" is cut to "con ", then to "CON", and counts as a
// device.
bool dos_device_name(std::u16string_view name) {
    // The part before the first dot, trailing blanks and dots left out.
    std::u16string base(name.substr(0, name.find(u'.')));
    while (!base.empty() && (base.back() == u' ' || base.back() == u'.')) base.pop_back();
    for (auto& c : base)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (base == u"CON" || base == u"PRN" || base == u"AUX" || base == u"NUL") return true;
    if (base == u"CONIN$" || base == u"CONOUT$") return true;
    if (base.size() == 4 && (base.rfind(u"COM", 0) == 0 || base.rfind(u"LPT", 0) == 0)) {
        const char16_t d = base[3];
        // The superscript digits one, two and three count like plain digits. "COM10" has five
        // characters and is no device.
        return (d >= u'0' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3';
    }
    return false;
}

std::u16string without_long_prefix(std::u16string_view p) {
    // Tested before the shorter prefix, which also fits: cutting only four characters would leave
    // "UNC\s\h" instead of "\\s\h".
    if (p.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + std::u16string(p.substr(8));
    if (p.rfind(u"\\\\?\\", 0) == 0 || p.rfind(u"\\??\\", 0) == 0)
        return std::u16string(p.substr(4));
    return std::u16string(p);
}

std::wstring long_form(std::u16string_view path) {
    const auto wide = [](const std::u16string& s) {
        return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size());
    };
    // An empty path stays empty; absolute would turn it into the current folder.
    if (path.empty()) return {};
    if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\??\\", 0) == 0)
        return wide(std::u16string(path));
    std::u16string p(path);
    // "\\.\D:\x" is a path on drive D; other "\\.\" paths are devices and pipes.
    if (p.size() >= 4 && is_path_sep(p[0]) && is_path_sep(p[1]) && p[2] == u'.' &&
        is_path_sep(p[3])) {
        if (!(p.size() >= 7 && letter(p[4]) && p[5] == u':' && is_path_sep(p[6]))) return wide(p);
        p.erase(0, 4);
    }
    // Finds the last part with closing separators left out. A colon also ends the search, so
    // "D:nul" is tested as "nul"; for "D:\" the part is empty and the path goes on as usual.
    std::size_t last = p.size();
    while (last > 0 && is_path_sep(p[last - 1])) --last;
    std::size_t first = last;
    while (first > 0 && !is_path_sep(p[first - 1]) && p[first - 1] != u':') --first;
    if (last > first && dos_device_name(std::u16string_view(p).substr(first, last - first)))
        return wide(p);
    return wide(prefixed(absolute(p)));
}

// Whatever long_form leaves alone is not made absolute: "nul" comes back as "nul".
std::u16string absolute_path(std::u16string_view path) {
    const std::wstring l = long_form(path);
    return without_long_prefix(
        std::u16string_view(reinterpret_cast<const char16_t*>(l.data()), l.size()));
}

bool plain_form_rewritten(std::u16string_view p) {
    // MAX_PATH is 260, so a text of 248 characters or more already counts.
    if (p.size() >= MAX_PATH - 12) return true;
    std::size_t start = 0;
    // i runs one past the end so that the last part is tested too. In "D:\s \x" the part "s "
    // gives true.
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i < p.size() && !is_path_sep(p[i])) continue;
        const std::u16string_view part = p.substr(start, i - start);
        if (!part.empty() && part != u"." && part != u".." &&
            (part.back() == u'.' || part.back() == u' '))
            return true;
        start = i + 1;
    }
    return false;
}

// Wine's ntdll exports wine_get_version and that of Windows does not. The answer is found once and
// kept.
bool running_under_wine() {
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

std::optional<std::u16string> wine_unix_name(std::u16string_view path) {
    using unix_name_fn = char*(CDECL*)(const wchar_t*);
    static const auto fn = reinterpret_cast<unix_name_fn>(reinterpret_cast<void*>(
        running_under_wine()
            ? ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")
            : nullptr));
    if (!fn || path.empty()) return std::nullopt;
    const std::wstring text = long_form(path);
    char* name = fn(text.c_str());
    if (!name) return std::nullopt;
    // Wine allocates the name on the process heap: it is copied first, then freed with HeapFree.
    std::u16string out = from_utf8(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

// Tells two cases apart: nullopt means not under Wine, an empty string means Wine gave no Linux
// path.
std::optional<std::u16string> wine_host_path(std::u16string_view path) {
    if (!running_under_wine()) return std::nullopt;
    return wine_unix_name(path).value_or(std::u16string());
}

}  // namespace ds::plat
