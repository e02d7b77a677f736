// What the command line prints on stdout, written as it is made: the file list in
// the results file's text, or the duplicate groups as a listing or JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "grid/grid.h"

namespace ds::cli {

// Where a listing goes: stdout or a file, written as it is made.
class text_out {
  public:
    virtual ~text_out() = default;
    virtual void put(std::string_view bytes) = 0;
    void put(char c) { put(std::string_view(&c, 1)); }
    // Writes what is buffered; false once any write failed.
    virtual bool flush() = 0;
    [[nodiscard]] virtual bool ok() const = 0;
};

// Collects output in a small buffer and writes it to stdout as it fills;
// remembers whether every write succeeded.
class stdout_writer : public text_out {
  public:
    stdout_writer() { buf_.reserve(capacity); }
    ~stdout_writer() override { (void)flush(); }
    stdout_writer(const stdout_writer&) = delete;
    stdout_writer& operator=(const stdout_writer&) = delete;

    using text_out::put;
    void put(std::string_view bytes) override {
        buf_.append(bytes);
        if (buf_.size() >= capacity) (void)flush();
    }
    bool flush() override;
    [[nodiscard]] bool ok() const override { return ok_; }
    // The C library's error of the first failed write.
    [[nodiscard]] const std::error_code& error() const { return error_; }

  private:
    void failed();
    static constexpr std::size_t capacity = 1 << 16;
    std::string buf_;
    bool ok_ = true;
    std::error_code error_;
};

// A listing into a file through the one writer of every file (fs/file_writer.h):
// put in place whole by commit, or left as it was.
class file_out : public text_out {
  public:
    explicit file_out(std::u16string_view path);
    ~file_out() override;
    file_out(const file_out&) = delete;
    file_out& operator=(const file_out&) = delete;

    using text_out::put;
    void put(std::string_view bytes) override;
    bool flush() override;
    [[nodiscard]] bool ok() const override;
    // Puts the file in place; false, and why(), when it could not be written.
    bool commit();
    [[nodiscard]] std::string why() const;

  private:
    struct state;
    std::unique_ptr<state> s_;
};

// How the group listing is shaped: NULs instead of line ends (-0), the first
// file of each group left out (-f), a size line before each group (-S), each
// group on one line (-1); the rows listed as hard links (-H, by machine id).
struct listing_style {
    bool nul = false;
    bool omit_first = false;
    bool sizes = false;
    bool same_line = false;
    const std::unordered_set<std::int64_t>* hard_links = nullptr;
};

// What --empty-folders and --broken-links found, listed apart after the groups.
struct lint_lists {
    bool empty_folders_asked = false;
    bool broken_links_asked = false;
    std::vector<std::u16string> empty_folders;
    std::vector<std::u16string> broken_links;
};

// The results file's text of the rows on show: UTF-16LE with BOM and CR LF
// (utf16), or UTF-8 without BOM, lines ended by LF (line breaks inside quoted
// fields are kept).
bool write_tsv(const grid& g, bool utf16, text_out& out);

// The duplicate groups among the rows on show, in their order (each group's kept
// file first): the paths of each group (filegroup above 0) one a line and a
// blank line after each group; with nul, a NUL after each path and another after
// each group; shaped as style says.
bool write_groups(const grid& g, const listing_style& style, text_out& out);

// The same groups as one JSON document:
// {"groups": [{"group": N, "size": BYTES, "files": [{"path": P, "reference": B,
// "note": T}, ...]}, ...]}; a file listed as a hard link has "hard_link": true;
// what lint lists was asked for follows the groups ("empty_folders": [P, ...],
// "broken_links": [P, ...]).
bool write_json(const grid& g, const listing_style& style, const lint_lists& lint, text_out& out);

// One CSV row per file of the groups (RFC 4180, UTF-8, LF): group, size, path,
// kept (true for each group's kept file), after a row of these names.
bool write_csv(const grid& g, const listing_style& style, text_out& out);

// The lint lists as lines: "empty folder", a tab and the path; "broken link", a
// tab and the path (a NUL at the end of each with nul).
bool write_lint(const lint_lists& lint, bool nul, text_out& out);

// "1.5 MiB", "2.3 GiB" ...
std::string human_bytes(std::uint64_t n);

// A JSON string of a core text: quotes, backslashes and control characters
// escaped; a lone surrogate (a name byte that is not UTF-8, U+DC80..U+DCFF) as
// its \uXXXX escape; everything else as UTF-8.
void put_json_string(std::u16string_view s, std::string& out);

}  // namespace ds::cli
