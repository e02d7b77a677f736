// What the command line prints on stdout, written as it is made: the file list in
// the results file's text, or the duplicate groups as a listing or JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "grid/grid.h"

namespace ds::cli {

// Collects output in a small buffer and writes it to stdout as it fills;
// remembers whether every write succeeded.
class stdout_writer {
  public:
    stdout_writer() { buf_.reserve(capacity); }
    ~stdout_writer() { (void)flush(); }
    stdout_writer(const stdout_writer&) = delete;
    stdout_writer& operator=(const stdout_writer&) = delete;

    void put(std::string_view bytes) {
        buf_.append(bytes);
        if (buf_.size() >= capacity) (void)flush();
    }
    void put(char c) {
        buf_.push_back(c);
        if (buf_.size() >= capacity) (void)flush();
    }
    // Writes what is buffered; false once any write failed.
    bool flush();
    [[nodiscard]] bool ok() const { return ok_; }
    // The C library's error of the first failed write.
    [[nodiscard]] const std::error_code& error() const { return error_; }

  private:
    void failed();
    static constexpr std::size_t capacity = 1 << 16;
    std::string buf_;
    bool ok_ = true;
    std::error_code error_;
};

// The results file's text of the rows on show: UTF-16LE with BOM and CR LF
// (utf16), or UTF-8 without BOM, lines ended by LF (line breaks inside quoted
// fields are kept).
bool write_tsv(const grid& g, bool utf16, stdout_writer& out);

// The duplicate groups among the rows on show, in their order: the paths of each
// group (filegroup above 0) one a line and a blank line after each group; with
// nul, a NUL after each path and another after each group.
bool write_groups(const grid& g, bool nul, stdout_writer& out);

// The same groups as one JSON document:
// {"groups": [{"group": N, "size": BYTES, "files": [{"path": P, "reference": B,
// "note": T}, ...]}, ...]}
bool write_json(const grid& g, stdout_writer& out);

// "1.5 MiB", "2.3 GiB" ...
std::string human_bytes(std::uint64_t n);

// A JSON string of a core text: quotes, backslashes and control characters
// escaped; a lone surrogate (a name byte that is not UTF-8, U+DC80..U+DCFF) as
// its \uXXXX escape; everything else as UTF-8.
void put_json_string(std::u16string_view s, std::string& out);

}  // namespace ds::cli
