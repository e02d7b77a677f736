// Windows side of the test fixtures: the same temp_tree through the wide API, with
// the read-only, hidden and system attributes set by SetFileAttributesW.
#include "support/temp_tree.h"

#ifdef _WIN32

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base/text.h"
#include "fs/win32/windows_api.h"

namespace fs = std::filesystem;

namespace ds::testing {

namespace {

// Code units copied one by one: a lone surrogate stays what it is.
std::wstring wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

std::wstring wide_utf8(std::string_view s) { return wide(from_utf8(s)); }

std::string utf8(const fs::path& p) { return to_utf8(u16_of(p)); }

// The last-error code is read here, not passed in, so another Windows call made between the
// failure and this one can replace the number reported.
[[noreturn]] void fail(const char* what, const fs::path& p) {
    throw std::runtime_error(std::string(what) + " failed (" + std::to_string(::GetLastError()) +
                             "): " + utf8(p));
}

}  // namespace

std::u16string u16_of(const fs::path& p) { return from_fs_path(p); }

// Wine's ntdll exports wine_get_version and the one in Windows does not. GetModuleHandleW takes no
// reference, so there is nothing to free.
bool under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A failed query gives 0 as well, so compare two counts rather than trusting a single 0.
std::size_t open_handle_count() {
    DWORD n = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &n) ? n : 0;
}

temp_tree::temp_tree() : temp_tree(fs::temp_directory_path()) {}

temp_tree::temp_tree(const fs::path& base) {
    std::random_device rd;
    // The random word fills the upper 32 bits, while the time and process id stir the lower ones,
    // so processes started in the same second still get different seeds.
    std::mt19937_64 gen((std::uint64_t{rd()} << 32) ^
                        static_cast<std::uint64_t>(std::time(nullptr)) ^ ::GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path p = base / ("ds-test-" + std::to_string(gen() % 1000000000000ULL));
        // Creating the folder is also the test that the name is free: the call fails on an
        // existing one, so two processes cannot both claim it.
        if (::CreateDirectoryW(p.c_str(), nullptr)) {
            root_ = p;
            return;
        }
        // Only a taken name is worth another try; a missing base or denied access would fail the
        // same way a hundred times.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) fail("CreateDirectoryW", p);
    }
    throw std::runtime_error("no free temporary folder name");
}

temp_tree::~temp_tree() {
    std::error_code ec;
    // Read-only entries cannot be removed: take every attribute away first.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // Errors go into ec here and in the walk above, as a destructor must not throw. Neither step
    // follows links to folders, so what a link in the tree points to stays.
    fs::remove_all(root_, ec);
}

fs::path temp_tree::path(std::string_view rel) const {
    // Joining an empty name would leave a separator at the end of the root.
    if (rel.empty()) return root_;
    // The name goes in as wide text because a narrow one would be read in the code page. Keep rel
    // relative: joining an absolute path replaces the root.
    fs::path p = root_ / fs::path(wide_utf8(rel));
    p.make_preferred();  // the core builds paths with backslashes
    return p;
}

std::u16string temp_tree::u16(std::string_view rel) const { return u16_of(path(rel)); }

fs::path temp_tree::file(std::string_view rel, std::string_view bytes) {
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    // Without binary mode each \n would be written as \r\n and the file would be longer than
    // bytes.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + utf8(p));
    return p;
}

fs::path temp_tree::pattern_file(std::string_view rel, std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    // The same seed gives the same bytes, and a shorter file is the start of a longer one.
    // Unsigned wrap-around is part of the sequence. With seed 0, x starts at 1, becomes
    // 1103527590, and bits 16 to 23 give the first byte, 0xC6. The low bits are passed over
    // because they repeat soonest.
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return file(rel, bytes);
}

fs::path temp_tree::dir(std::string_view rel) {
    fs::path p = path(rel);
    fs::create_directories(p);
    return p;
}

fs::path temp_tree::symlink(std::string_view rel, const fs::path& target) {
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::error_code ec;
    // Windows fixes at creation whether a link is to a file or a folder. A target that does not
    // exist yet counts as a file.
    const DWORD flags = (fs::is_directory(target, ec) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Wine reports success and makes nothing, so look for the link afterwards.
    const bool made = ::CreateSymbolicLinkW(p.c_str(), target.c_str(), flags) != 0;
    // These are the attributes of the link itself, so a link whose target is missing still passes.
    const DWORD a = ::GetFileAttributesW(p.c_str());
    if (!made || a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        throw std::runtime_error("symbolic links cannot be made here: " + utf8(p));
    return p;
}

fs::path temp_tree::fifo(std::string_view rel) {
    throw std::runtime_error("Windows has no FIFOs: " + std::string(rel));
}

void temp_tree::set_mtime(std::string_view rel, long long unix_seconds) {
    const fs::path p = path(rel);
    // Wine refuses to stamp a read-only file (Windows does not): lift the bit meanwhile.
    const DWORD a = ::GetFileAttributesW(p.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set and would look read-only, so it is ruled out
    // first.
    const bool readonly = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
    if (readonly) set_readonly(rel, false);
    // Puts the read-only bit back on every way out, including the throws below.
    struct restore {
        temp_tree* t;
        std::string_view rel;
        bool on;
        ~restore() {
            if (on) t->set_readonly(rel, true);
        }
    } again{this, rel, readonly};
    // Backup semantics let the same call stamp a folder.
    HANDLE h = ::CreateFileW(
        p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("CreateFileW", p);
    // FILETIME counts 100 ns steps from 1601, so the seconds from there to 1970 are added first: 0
    // becomes 116444736000000000.
    const std::uint64_t v = static_cast<std::uint64_t>(unix_seconds + 11644473600LL) * 10000000ULL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(v);
    ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
    // The null leaves the creation time as it was.
    const bool ok = ::SetFileTime(h, nullptr, &ft, &ft) != 0;
    ::CloseHandle(h);
    if (!ok) fail("SetFileTime", p);
}

void temp_tree::set_readonly(std::string_view rel, bool readonly) {
    const fs::path p = path(rel);
    DWORD a = ::GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) fail("GetFileAttributesW", p);
    a = readonly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~DWORD{FILE_ATTRIBUTE_READONLY});
    // NORMAL is valid only on its own. A plain file (0x80) made read-only goes through 0x81 to
    // 0x01; made writable again it comes to 0, which is written as NORMAL.
    a &= ~DWORD{FILE_ATTRIBUTE_NORMAL};
    if (!::SetFileAttributesW(p.c_str(), a == 0 ? FILE_ATTRIBUTE_NORMAL : a))
        fail("SetFileAttributesW", p);
}

// The whole word is replaced, so a read-only bit set earlier goes unless attributes has it too.
void temp_tree::set_attributes(std::string_view rel, std::uint32_t attributes) {
    const fs::path p = path(rel);
    if (!::SetFileAttributesW(p.c_str(), attributes)) fail("SetFileAttributesW", p);
}

scoped_env::scoped_env(const char* name, const char* value) : name_(name) {
    const std::wstring wname = wide_utf8(name);
    if (const wchar_t* o = ::_wgetenv(wname.c_str())) {
        had_ = true;
        // Copied before the variable changes, as the runtime's pointer may not outlive that.
        old_ = to_utf8(std::u16string(o, o + std::wcslen(o)));
    }
    ::_wputenv_s(wname.c_str(), wide_utf8(value).c_str());
    ::_tzset();
}

scoped_env::~scoped_env() {
    const std::wstring wname = wide_utf8(name_);
    // An empty value removes the variable on Windows.
    ::_wputenv_s(wname.c_str(), had_ ? wide_utf8(old_).c_str() : L"");
    ::_tzset();
}

}  // namespace ds::testing

#endif  // _WIN32
