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
// matches either. Case counts unless asked otherwise.
class glob_pattern {
  public:
    // fold_case: letters match whatever their case (the pattern and the text in
    // the walker's lower case).
    explicit glob_pattern(std::u16string_view pattern, bool fold_case = false);
    [[nodiscard]] bool matches(std::u16string_view text) const;

  private:
    [[nodiscard]] bool matches_as_is(std::u16string_view text) const;
    bool fold_case_ = false;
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
// ("photos/*.tmp"; a leading separator is dropped there), the path as printed
// (the scan folder as given, then the path below it: "*/skip/*" for "d/skip/x")
// and the absolute path ("/home/u/d/skip/*"); otherwise against the entry's own
// name at any level ("*.tmp", "node_modules"). On Windows letter case is ignored.
class exclusion {
  public:
    explicit exclusion(std::u16string_view pattern);
    // below: the entry's path below its scan folder, name: its last part.
    [[nodiscard]] bool matches(std::u16string_view below, std::u16string_view name,
                               bool folder) const;
    // The same with the path as printed and the absolute path too (empty when
    // not known).
    [[nodiscard]] bool matches(std::u16string_view below, std::u16string_view printed,
                               std::u16string_view absolute, std::u16string_view name,
                               bool folder) const;
    [[nodiscard]] bool whole_path() const { return whole_path_; }

  private:
    glob_pattern below_;  // without its leading separators
    glob_pattern whole_;  // as written, for the printed and the absolute path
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
    // Whether the entry at path is excluded; path is the entry's path as the walk
    // prints it, path[below_at, ...) the part below its scan folder, name its last
    // part. Each pattern counts the entries it excluded.
    [[nodiscard]] bool excluded(std::u16string_view path, std::size_t below_at,
                                std::u16string_view name, bool folder) const;
    // How many entries each --exclude pattern excluded, in their order.
    [[nodiscard]] const std::vector<std::uint64_t>& exclusion_hits() const { return hits_; }

  private:
    bool hidden_ = false;
    bool one_file_system_ = false;
    std::uint64_t min_size_ = 0;
    std::uint64_t max_size_ = UINT64_MAX;
    std::vector<exclusion> exclusions_;
    bool any_whole_path_ = false;
    mutable std::vector<std::uint64_t> hits_;
    // The absolute form of the last scan folder seen, and a buffer for the
    // absolute path of an entry.
    mutable std::u16string root_, absolute_root_, absolute_;
};

}  // namespace ds
