// A temporary folder tree made by a test and removed afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ds::testing {

class temp_tree {
  public:
    temp_tree();
    // A tree below `base` instead of the system's temp folder (e.g. on another drive).
    explicit temp_tree(const std::filesystem::path& base);
    ~temp_tree();
    temp_tree(const temp_tree&) = delete;
    temp_tree& operator=(const temp_tree&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    // Path of a relative name (UTF-8) below the root.
    [[nodiscard]] std::filesystem::path path(std::string_view rel) const;
    // Root (or rel below it) as UTF-16, the core's form.
    [[nodiscard]] std::u16string u16(std::string_view rel = {}) const;

    // Creates a file with the given bytes; parents are made.
    std::filesystem::path file(std::string_view rel, std::string_view bytes = {});
    // A file of n bytes from a simple repeatable pattern (seed picks the pattern).
    std::filesystem::path pattern_file(std::string_view rel, std::size_t n, unsigned seed = 1);
    std::filesystem::path dir(std::string_view rel);
    // Windows has no FIFOs, and Wine makes no symbolic links: there both throw
    // std::runtime_error saying so; tests that need them are POSIX-only.
    std::filesystem::path symlink(std::string_view rel, const std::filesystem::path& target);
    std::filesystem::path fifo(std::string_view rel);
    // Sets the access and modification times (seconds since 1970, UTC).
    void set_mtime(std::string_view rel, long long unix_seconds);
    // POSIX: the write bits; Windows: the read-only attribute.
    void set_readonly(std::string_view rel, bool readonly = true);
#ifdef _WIN32
    // Replaces the Windows attribute word of rel (hidden 2, system 4, ...).
    void set_attributes(std::string_view rel, std::uint32_t attributes);
#endif

  private:
    std::filesystem::path root_;
};

// A path in the core's UTF-16 form (the bytes of the name kept on POSIX).
[[nodiscard]] std::u16string u16_of(const std::filesystem::path& p);

// True for a Windows program running under Wine, which differs from Windows in
// a few checks (tests skip those there, saying so); false everywhere else.
[[nodiscard]] bool under_wine();

// Open descriptors (POSIX) or kernel handles (Windows) of this process, to see
// that nothing leaks. Wine counts no handles: there it is always 0.
[[nodiscard]] std::size_t open_handle_count();

// Restores an environment variable (e.g. TZ) when it goes out of scope. On
// Windows the kernel32 time functions take the zone from the system, not TZ.
class scoped_env {
  public:
    scoped_env(const char* name, const char* value);
    ~scoped_env();

  private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace ds::testing
