// POSIX side of the test fixtures (temp_tree_win32.cpp is the Windows side).
#include "support/temp_tree.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "base/text.h"

namespace fs = std::filesystem;

namespace ds::testing {

temp_tree::temp_tree() : temp_tree(fs::temp_directory_path()) {}

temp_tree::temp_tree(const fs::path& base) {
    std::string tmpl = (base / "ds-test-XXXXXX").string();
    // mkdtemp replaces the X's inside tmpl itself, so tmpl holds the real folder name only after
    // this call.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
}

temp_tree::~temp_tree() {
    std::error_code ec;
    // Make read-only folders writable again so everything can be removed.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, and so would the permission change: without the symlink test
        // a link could alter a folder outside the tree. The walk enters a folder only at the next
        // increment, after its bits are restored.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
}

fs::path temp_tree::path(std::string_view rel) const {
    // Appending an empty path would add a trailing slash to the root, so the root is returned as
    // it is.
    return rel.empty() ? root_ : root_ / fs::path(std::string(rel));
}

std::u16string temp_tree::u16(std::string_view rel) const { return u16_of(path(rel)); }

std::u16string u16_of(const fs::path& p) { return from_fs_path(p); }

bool under_wine() { return false; }

std::size_t open_handle_count() {
    std::size_t n = 0;
    std::error_code ec;
    // The walk's own open descriptor is in the listing too, so compare two counts taken this way
    // rather than reading one as exact. Without /proc the result is 0.
    for (auto it = fs::directory_iterator("/proc/self/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

fs::path temp_tree::file(std::string_view rel, std::string_view bytes) {
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
    return p;
}

fs::path temp_tree::pattern_file(std::string_view rel, std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    // Unsigned arithmetic wraps, so a seed gives the same bytes each run. With seed 0, x starts at
    // 1 and becomes 1103527590; shifted by 16 that is 16838, whose low byte is 0xC6. The low bits
    // of x repeat after a few steps, hence the shift.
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
    // The target is stored as given, not resolved below the root, and need not exist. A name
    // already taken makes the call fail.
    if (::symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink failed");
    return p;
}

fs::path temp_tree::fifo(std::string_view rel) {
    fs::path p = path(rel);
    fs::create_directories(p.parent_path());
    if (::mkfifo(p.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    return p;
}

void temp_tree::set_mtime(std::string_view rel, long long unix_seconds) {
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(unix_seconds);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    // The flag stamps a link itself instead of the file it points to.
    if (::utimensat(AT_FDCWD, path(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat failed");
}

void temp_tree::set_readonly(std::string_view rel, bool readonly) {
    // Adding sets the write bit for owner, group and others alike, so switching read-only on and
    // off does not bring back a narrower mode such as 0644.
    fs::permissions(path(rel),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    readonly ? fs::perm_options::remove : fs::perm_options::add);
}

scoped_env::scoped_env(const char* name, const char* value) : name_(name) {
    // had_ keeps a variable that was set but empty apart from one that was unset. The value is
    // copied because setenv may invalidate the pointer from getenv.
    if (const char* o = std::getenv(name)) {
        had_ = true;
        old_ = o;
    }
    ::setenv(name, value, 1);
    ::tzset();
}

scoped_env::~scoped_env() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
    ::tzset();
}

}  // namespace ds::testing

#endif  // !_WIN32
