// A temporary folder tree made by a test and removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ds::testing {

class temp_tree {
public:
    temp_tree();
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
    std::filesystem::path symlink(std::string_view rel, const std::filesystem::path& target);
    std::filesystem::path fifo(std::string_view rel);
    // Sets the modification time (seconds since 1970, UTC).
    void set_mtime(std::string_view rel, long long unix_seconds);
    void set_readonly(std::string_view rel, bool readonly = true);

private:
    std::filesystem::path root_;
};

// Restores an environment variable (e.g. TZ) when it goes out of scope.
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
