// The state folder and the program's locked files in it (Win32): a file opened
// without sharing is the lock.
#include "fs/state_files.h"

#include <vector>

#include "fs/path_rules.h"
#include "fs/platform.h"
#include "fs/win32/long_paths.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {
namespace {

// Keeps the program's state under LOCALAPPDATA, in files opened with share mode 0, so that an open
// handle is itself the lock. A caller first gets a held_folder from hold_state_folder or
// hold_private_folder_in, then passes it with a bare name to locked_file::create_new or try_open.
// The locked_file stores the handle as an integer in native_, where -1 means closed; reading,
// writing, truncating and removing are refused in that state. Paths pass through long_form on
// their way to the Win32 file calls.
HANDLE h_of(std::intptr_t n) { return reinterpret_cast<HANDLE>(n); }

}  // namespace

// Works from the top down by calling itself on the parent first. For "C:\a\b" the last separator
// is at 4, so "C:\a" is made before it; there the separator is at 2, which ends the recursion
// before the bare drive "C:".
result make_private_folder(const std::u16string& path) {
    const DWORD a = ::GetFileAttributesW(long_form(path).c_str());
    if (a != INVALID_FILE_ATTRIBUTES)
        return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? result() : os_error_of(ERROR_DIRECTORY);
    const std::size_t cut = path.find_last_of(u"\\/");
    if (cut != std::u16string::npos && cut > 2)
        if (result above = make_private_folder(path.substr(0, cut)); !above) return above;
    // Another process may make the folder between the look above and this call, so
    // ERROR_ALREADY_EXISTS counts as success.
    return result::of(::CreateDirectoryW(long_form(path).c_str(), nullptr) ||
                      ::GetLastError() == ERROR_ALREADY_EXISTS);
}

std::uint64_t this_process() { return ::GetCurrentProcessId(); }

std::optional<std::u16string> state_folder_path() {
    // With no buffer the call returns the size needed, terminating null included, or 0 when the
    // variable is not set.
    const DWORD need = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (need == 0) return std::nullopt;
    std::vector<wchar_t> buf(need);
    const DWORD got = ::GetEnvironmentVariableW(L"LOCALAPPDATA", buf.data(), need);
    // On success the count leaves out the null and is below `need`; a count of `need` or more
    // means the value grew between the two calls.
    if (got == 0 || got >= need) return std::nullopt;
    std::u16string folder(reinterpret_cast<const char16_t*>(buf.data()), got);
    while (!folder.empty() && is_path_sep(folder.back())) folder.pop_back();
    if (folder.empty()) return std::nullopt;
    return folder + u"\\dupsweeper";
}

namespace {

// The folder `path`, made when `make`, held open (without FILE_SHARE_DELETE).
std::optional<held_folder> held(const std::u16string& path, bool make, std::error_code* os) {
    // Makes the last folder only; its parent must exist already.
    if (make && !::CreateDirectoryW(long_form(path).c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS)
        return fail_with(os, last_os_error(), std::nullopt);
    // Looked at even after a successful make, because ERROR_ALREADY_EXISTS is also given when a
    // file or a link has the name.
    const DWORD a = ::GetFileAttributesW(long_form(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return fail_with(os, last_os_error(), std::nullopt);
    if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0 || (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return fail_with(os, refused(), std::nullopt);
    // hold_folder_of holds the folder that a path lies in, so a last part is added to make that
    // folder `path` itself.
    return hold_folder_of(path + u"\\x", nullptr, nullptr, os);
}

// The attributes are those of the name itself, so a link is seen as a link and not as its target.
// A missing file gives false too.
bool plain_file(const std::u16string& path) {
    const DWORD a = ::GetFileAttributesW(long_form(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES &&
           (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

std::optional<held_folder> hold_state_folder(bool make, std::error_code* os) {
    const auto path = state_folder_path();
    if (!path) return fail_with(os, refused(), std::nullopt);
    return held(*path, make, os);
}

std::optional<held_folder> hold_private_folder_in(const held_folder& dir, std::u16string_view name,
                                                  bool make, std::error_code* os) {
    if (!dir.valid() || name.empty()) return fail_with(os, refused(), std::nullopt);
    return held(dir.path_of(name), make, os);
}

bool own_private_file(const held_folder& dir, std::u16string_view name) {
    return dir.valid() && !name.empty() && plain_file(dir.path_of(name));
}

// CREATE_NEW checks and creates in one step, so of two processes racing for a name only one gets
// the file. The DELETE right is asked for here because remove() works through this same handle.
std::optional<locked_file> locked_file::create_new(const held_folder& dir, std::u16string_view name,
                                                   std::error_code* os) {
    if (!dir.valid() || name.empty()) return fail_with(os, refused(), std::nullopt);
    const std::u16string path = dir.path_of(name);
    HANDLE h = ::CreateFileW(long_form(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail_with(os, last_os_error(), std::nullopt);
    locked_file f;
    f.native_ = reinterpret_cast<std::intptr_t>(h);
    f.path_ = path;
    return f;
}

// `busy` becomes true only when another open handle blocks this one. A missing file, a link or
// another failure gives nullopt with `busy` false.
std::optional<locked_file> locked_file::try_open(const held_folder& dir, std::u16string_view name,
                                                 bool* busy) {
    if (busy) *busy = false;
    if (!dir.valid() || name.empty()) return std::nullopt;
    const std::u16string path = dir.path_of(name);
    // CreateFileW below would follow a link, so links are turned away by name first.
    if (!plain_file(path)) return std::nullopt;
    HANDLE h = ::CreateFileW(long_form(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (busy) *busy = ::GetLastError() == ERROR_SHARING_VIOLATION;
        return std::nullopt;
    }
    locked_file f;
    f.native_ = reinterpret_cast<std::intptr_t>(h);
    f.path_ = path;
    return f;
}

// Gives up the lock, and completes a remove() asked for earlier. Setting -1 makes a second call
// harmless.
void locked_file::close() {
    if (native_ != -1) ::CloseHandle(h_of(native_));
    native_ = -1;
}

// A failure part way leaves the bytes already written in the file.
result locked_file::append(std::string_view bytes, bool durable) {
    if (native_ == -1) return refused();
    LARGE_INTEGER zero{};
    // read_all and truncate move the same file pointer, so the end is sought each time.
    if (!::SetFilePointerEx(h_of(native_), zero, nullptr, FILE_END)) return last_os_error();
    while (!bytes.empty()) {
        DWORD n = 0;
        // WriteFile counts in a DWORD, so long input goes out in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three writes.
        const DWORD ask = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        if (!::WriteFile(h_of(native_), bytes.data(), ask, &n, nullptr)) return last_os_error();
        // A write that takes nothing would otherwise loop forever.
        if (n == 0) return os_error_of(ERROR_DISK_FULL);
        bytes.remove_prefix(n);
    }
    return result::of(!durable || ::FlushFileBuffers(h_of(native_)) != 0);
}

// An empty file gives an empty string; nullopt means closed or a failed read, and bytes read
// before the failure are dropped.
std::optional<std::string> locked_file::read_all() {
    if (native_ == -1) return std::nullopt;
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(h_of(native_), zero, nullptr, FILE_BEGIN)) return std::nullopt;
    std::string out;
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h_of(native_), buf, sizeof buf, &n, nullptr)) return std::nullopt;
        if (n == 0) return out;
        out.append(buf, n);
    }
}

result locked_file::truncate() {
    if (native_ == -1) return refused();
    LARGE_INTEGER zero{};
    // SetEndOfFile cuts at the file pointer, so the move to the start must come first.
    return result::of(::SetFilePointerEx(h_of(native_), zero, nullptr, FILE_BEGIN) &&
                      ::SetEndOfFile(h_of(native_)));
}

result locked_file::remove() {
    if (native_ == -1) return refused();
    // Removed when the handle closes; until then no one else can open it.
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    return result::of(
        ::SetFileInformationByHandle(h_of(native_), FileDispositionInfo, &gone, sizeof gone) != 0);
}

}  // namespace ds::plat
