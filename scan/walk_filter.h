// What the command line's walk lists beyond the window's rules: hidden entries,
// a size range, excluded paths and one file system (app/main_state.h holds the
// settings, walk_options); the glob patterns of the exclusions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_state.h"

namespace ds {

// One glob pattern, matched against a whole text: "*" any run of characters but
// a separator, "**" any run, separators too ("**/" also none: "a/**/b" matches
// "a/b"), "?" one character but a separator, "[abc]", "[a-z]" and "[!a-z]" (or
// "[^a-z]") one character of a set or not of it. On POSIX "\" takes the next
// character as it is; on Windows "\" is a separator like "/", and either
// matches either. Case counts.
class glob_pattern {
  public:
    explicit glob_pattern(std::u16string_view pattern);
    [[nodiscard]] bool matches(std::u16string_view text) const;

  private:
    enum class kind : std::uint8_t { unit, sep, one, set, star, any, dirs };
    struct token {
        explicit token(kind kind_of, char16_t unit = 0) : k(kind_of), c(unit) {}
        kind k;
        char16_t c;             // unit
        bool negated = false;   // set
        std::u16string ranges;  // set: pairs of first and last unit
    };
    std::vector<token> tokens_;
};

// An --exclude pattern: ending in a separator, it matches folders only; with a
// separator inside, it is matched against the path below the scan folder
// ("photos/*.tmp"; a leading separator is dropped); otherwise against the
// entry's own name at any level ("*.tmp", "node_modules").
class exclusion {
  public:
    explicit exclusion(std::u16string_view pattern);
    // below: the entry's path below its scan folder, name: its last part.
    [[nodiscard]] bool matches(std::u16string_view below, std::u16string_view name,
                               bool folder) const;

  private:
    glob_pattern glob_;
    bool folders_only_ = false;
    bool whole_path_ = false;
};

// The walk_options of one scan, ready for the walker.
class walk_filter {
  public:
    walk_filter() = default;
    explicit walk_filter(const walk_options& o);

    [[nodiscard]] bool hidden() const { return hidden_; }
    // Whether an entry of the folder with these attributes is walked: hidden
    // ones with hidden(); system ones never (on POSIX the links, FIFOs, sockets
    // and devices), but on Windows, with hidden(), a file with the system
    // attribute (desktop.ini, Thumbs.db) outside drive C, never a system
    // folder, link or device.
    [[nodiscard]] bool lists(std::uint32_t attributes, std::u16string_view folder) const;
    [[nodiscard]] bool one_file_system() const { return one_file_system_; }
    [[nodiscard]] bool size_ok(std::uint64_t bytes) const {
        return bytes >= min_size_ && bytes <= max_size_;
    }
    [[nodiscard]] bool any_exclusion() const { return !exclusions_.empty(); }
    [[nodiscard]] bool excluded(std::u16string_view below, std::u16string_view name,
                                bool folder) const;

  private:
    bool hidden_ = false;
    bool one_file_system_ = false;
    std::uint64_t min_size_ = 0;
    std::uint64_t max_size_ = UINT64_MAX;
    std::vector<exclusion> exclusions_;
};

}  // namespace ds
