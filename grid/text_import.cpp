// Reading the program's text files back into a grid: UTF-16 with or without a
// byte order mark, or UTF-8; tab-separated fields, quoted where they hold a tab,
// CR, LF or quote.
#include "grid/text_import.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "fs/platform.h"
#include "grid/format.h"

namespace ds {
namespace {

std::u16string decode(const std::string& bytes) {
    auto b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    auto utf16 = [&](std::size_t from, bool little) {
        std::u16string out((n - from) / 2, u'\0');
        for (std::size_t i = 0; i < out.size(); ++i) {
            const unsigned lo = b[from + 2 * i + (little ? 0 : 1)],
                           hi = b[from + 2 * i + (little ? 1 : 0)];
            out[i] = static_cast<char16_t>(lo | (hi << 8));
        }
        return out;
    };
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return utf16(2, true);
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return utf16(2, false);
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return from_utf8(std::string_view(bytes).substr(3));
    // Without a mark: UTF-16 shows as zero bytes in every other place of ASCII text.
    std::size_t zeros_odd = 0, zeros_even = 0;
    const std::size_t probe = std::min<std::size_t>(n & ~std::size_t{1}, 4096);
    for (std::size_t i = 0; i < probe; i += 2) {
        if (b[i] == 0) ++zeros_even;
        if (b[i + 1] == 0) ++zeros_odd;
    }
    if (probe >= 2 && n % 2 == 0) {
        if (zeros_odd * 4 >= probe / 2 && zeros_even * 4 < probe / 2) return utf16(0, true);
        if (zeros_even * 4 >= probe / 2 && zeros_odd * 4 < probe / 2) return utf16(0, false);
    }
    return from_utf8(bytes);
}

bool ends_field(char16_t c) { return c == u'\t' || c == u'\r' || c == u'\n'; }

// Reads one field at text[*i]; stops at the tab, CR or LF (not consumed).
std::u16string read_field(std::u16string_view text, std::size_t* i) {
    std::size_t j = *i;
    const std::size_t n = text.size();
    std::u16string out;
    if (j < n && text[j] == u'"') {
        std::size_t k = j + 1;
        bool closed = false;
        while (k < n) {
            if (text[k] == u'"') {
                if (k + 1 < n && text[k + 1] == u'"') {
                    out.push_back(u'"');
                    k += 2;
                    continue;
                }
                closed = true;
                ++k;
                break;
            }
            out.push_back(text[k++]);
        }
        if (closed) {
            // Text after the closing quote (not written by us) is kept as it stands.
            while (k < n && !ends_field(text[k])) out.push_back(text[k++]);
            *i = k;
            return out;
        }
        out.clear();  // no closing quote: an ordinary field after all
    }
    while (j < n && !ends_field(text[j])) ++j;
    out.assign(text.substr(*i, j - *i));
    *i = j;
    return out;
}

template <class T>
bool parse_ascii(std::u16string_view s, T* out) {
    char buf[64];
    if (s.empty() || s.size() >= sizeof buf) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] > 0x7F) return false;
        buf[i] = static_cast<char>(s[i]);
    }
    auto r = std::from_chars(buf, buf + s.size(), *out);
    return r.ec == std::errc() && r.ptr == buf + s.size();
}

void store_field(grid& g, long row, int col, coltype type, const std::u16string* field) {
    if (type == coltype::str) {
        (void)g.setitem(row, col, field ? std::u16string_view(*field) : std::u16string_view());
        return;
    }
    if (!field || field->empty()) {
        (void)g.setnull(row, col);
        return;
    }
    switch (type) {
        case coltype::i32:
        case coltype::i64: {
            std::int64_t v = 0;
            if (!parse_ascii(*field, &v) || g.setitem(row, col, v) != 1) (void)g.setnull(row, col);
            break;
        }
        case coltype::real: {
            double v = 0;
            if (!parse_ascii(*field, &v) || g.setitem(row, col, v) != 1) (void)g.setnull(row, col);
            break;
        }
        case coltype::datetime: {
            auto t = parse_datetime(*field);
            if (!t || g.setitem(row, col, *t) != 1) (void)g.setnull(row, col);
            break;
        }
        case coltype::str:
            break;
    }
}

}  // namespace

long importfile_text(grid& g, const std::filesystem::path& file, long first_line,
                     std::uint64_t max_bytes) {
    // A regular file only: a folder, a FIFO or a device is refused, never waited on.
    plat::file_info info;
    const std::int32_t in = plat::open_read(from_fs_path(file), &info);
    if (in < 1) return -1;
    if (info.size > max_bytes) {
        (void)plat::close_read(in);
        return too_large;
    }
    std::string bytes;
    char buf[1 << 16];
    std::int64_t got;
    while ((got = plat::read_file(in, buf, sizeof buf)) > 0 && bytes.size() <= max_bytes)
        bytes.append(buf, static_cast<std::size_t>(got));
    (void)plat::close_read(in);
    if (got < 0) return -1;
    if (bytes.size() > max_bytes) return too_large;
    std::u16string text = decode(bytes);
    bytes = {};
    // The text ends at a zero unit: an in-place rewrite that was cut short
    // leaves the old text, a gap of zeros and the new bytes after it.
    if (const std::size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);

    const auto& cols = g.columns();
    const std::size_t n = text.size();
    std::size_t i = 0;
    long line = 0, added = 0;
    std::vector<std::u16string> fields;
    while (i < n) {
        ++line;
        fields.clear();
        for (;;) {
            fields.push_back(read_field(text, &i));
            if (i < n && text[i] == u'\t') {
                ++i;
                continue;
            }
            if (i < n && text[i] == u'\r') ++i;
            if (i < n && text[i] == u'\n') ++i;
            break;
        }
        if (line < first_line) continue;
        const long row = g.insertrow(0);
        if (row < 1) return added;
        for (std::size_t c = 0; c < cols.size(); ++c)
            store_field(g, row, static_cast<int>(c) + 1, cols[c].type,
                        c < fields.size() ? &fields[c] : nullptr);
        ++added;
    }
    return added;
}

}  // namespace ds
