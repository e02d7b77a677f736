#include "grid/textfile.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "app/text.h"
#include "grid/format.h"

namespace ds {
namespace {

// UTF-16LE bytes appended to a byte buffer.
class u16_writer {
public:
    explicit u16_writer(std::string& buf) : buf_(buf) {}

    void units(const char16_t* p, std::size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            buf_.append(reinterpret_cast<const char*>(p), n * 2);
        } else {
            for (std::size_t i = 0; i < n; ++i) unit(p[i]);
        }
    }
    void unit(char16_t c) {
        const char b[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        buf_.append(b, 2);
    }
    // ASCII text (digits, signs, separators).
    void ascii(const char* p, std::size_t n) {
        const std::size_t at = buf_.size();
        buf_.resize(at + n * 2);
        char* out = buf_.data() + at;
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = p[i];
            out[2 * i + 1] = 0;
        }
    }
    // A text field, quoted when it holds a tab, CR, LF or double quote.
    void field(std::u16string_view s) {
        bool quote = false;
        for (char16_t c : s)
            if (c == u'\t' || c == u'\r' || c == u'\n' || c == u'"') {
                quote = true;
                break;
            }
        if (!quote) {
            units(s.data(), s.size());
            return;
        }
        unit(u'"');
        std::size_t from = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != u'"') continue;
            units(s.data() + from, i + 1 - from);  // up to and including the quote
            unit(u'"');
            from = i + 1;
        }
        units(s.data() + from, s.size() - from);
        unit(u'"');
    }

private:
    std::string& buf_;
};

void put2(char* p, int v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// "yyyy-mm-dd hh:mm:ss" and ".fff" when the milliseconds are not 0.
std::size_t format_export_date(datetime t, char* p) {
    const date_fields f = t.fields();
    // Years have four digits, five for the few past 9999.
    std::size_t y = 0;
    if (f.year >= 10000) p[y++] = static_cast<char>('0' + f.year / 10000 % 10);
    p[y++] = static_cast<char>('0' + f.year / 1000 % 10);
    p[y++] = static_cast<char>('0' + f.year / 100 % 10);
    p[y++] = static_cast<char>('0' + f.year / 10 % 10);
    p[y++] = static_cast<char>('0' + f.year % 10);
    p += y - 4;
    p[4] = '-';
    put2(p + 5, f.month);
    p[7] = '-';
    put2(p + 8, f.day);
    p[10] = ' ';
    put2(p + 11, f.hour);
    p[13] = ':';
    put2(p + 14, f.minute);
    p[16] = ':';
    put2(p + 17, f.second);
    if (f.millisecond == 0) return y - 4 + 19;
    p[19] = '.';
    p[20] = static_cast<char>('0' + f.millisecond / 100);
    p[21] = static_cast<char>('0' + f.millisecond / 10 % 10);
    p[22] = static_cast<char>('0' + f.millisecond % 10);
    return y - 4 + 23;
}

void write_heading(const grid& g, u16_writer& w) {
    const auto& cols = g.columns();
    for (std::size_t c = 0; c < cols.size(); ++c) {
        if (c > 0) w.unit(u'\t');
        w.field(cols[c].heading);
    }
    w.units(u"\r\n", 2);
}

void write_row(const grid& g, long row, u16_writer& w) {
    const auto& cols = g.columns();
    char num[64];
    for (std::size_t ci = 0; ci < cols.size(); ++ci) {
        const int c = static_cast<int>(ci) + 1;
        if (ci > 0) w.unit(u'\t');
        switch (cols[ci].type) {
            case coltype::str: w.field(g.itemview(row, c)); break;
            case coltype::i32:
            case coltype::i64:
                if (auto v = g.getitemint(row, c)) {
                    auto r = std::to_chars(num, num + sizeof num, *v);
                    w.ascii(num, static_cast<std::size_t>(r.ptr - num));
                }
                break;
            case coltype::real:
                if (auto v = g.getitemnumber(row, c)) {
                    auto r = std::to_chars(num, num + sizeof num, *v);
                    w.ascii(num, static_cast<std::size_t>(r.ptr - num));
                }
                break;
            case coltype::datetime:
                if (auto v = g.getitemdatetime(row, c)) w.ascii(num, format_export_date(*v, num));
                break;
        }
    }
    w.units(u"\r\n", 2);
}

// A temporary file next to the target, renamed over it on commit and removed
// otherwise, so the target is either the old file or the complete new one.
class atomic_file {
public:
    explicit atomic_file(const std::filesystem::path& target) : target_(target) {
        std::error_code ec;
        if (std::filesystem::is_directory(target, ec)) return;
        std::random_device rd;
        for (int attempt = 0; attempt < 8 && !out_.is_open(); ++attempt) {
            char suffix[32];
            auto r = std::to_chars(suffix, suffix + sizeof suffix, (std::uint64_t{rd()} << 32) | rd(), 16);
            std::filesystem::path name = target.filename();
            name += ".";
            name += std::string(suffix, r.ptr);
            name += ".tmp";
            std::filesystem::path tmp = target.parent_path() / name;
            if (std::filesystem::exists(tmp, ec) || ec) continue;
            out_.open(tmp, std::ios::binary | std::ios::trunc);
            if (out_.is_open()) temp_ = tmp;
        }
    }
    ~atomic_file() {
        if (out_.is_open()) out_.close();
        if (!temp_.empty() && !committed_) {
            std::error_code ec;
            std::filesystem::remove(temp_, ec);
        }
    }
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;

    [[nodiscard]] bool ok() const { return out_.is_open() && out_.good(); }
    void write(std::string_view bytes) {
        if (ok() && !bytes.empty()) out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    [[nodiscard]] bool commit() {
        if (!ok()) return false;
        out_.flush();
        if (!out_.good()) return false;
        out_.close();
        if (out_.fail()) return false;
        std::error_code ec;
        std::filesystem::rename(temp_, target_, ec);
        if (ec) return false;
        committed_ = true;
        return true;
    }

private:
    std::filesystem::path target_, temp_;
    std::ofstream out_;
    bool committed_ = false;
};

// ---- import ----

std::u16string decode(const std::string& bytes) {
    auto b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    auto utf16 = [&](std::size_t from, bool little) {
        std::u16string out((n - from) / 2, u'\0');
        for (std::size_t i = 0; i < out.size(); ++i) {
            const unsigned lo = b[from + 2 * i + (little ? 0 : 1)], hi = b[from + 2 * i + (little ? 1 : 0)];
            out[i] = static_cast<char16_t>(lo | (hi << 8));
        }
        return out;
    };
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return utf16(2, true);
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return utf16(2, false);
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return from_utf8(std::string_view(bytes).substr(3));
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
        case coltype::str: break;
    }
}

}  // namespace

std::string export_text_bytes(const grid& g, bool headings) {
    std::string buf;
    buf.reserve(static_cast<std::size_t>(g.rowcount()) * 64 * static_cast<std::size_t>(g.columncount()) / 4 + 64);
    u16_writer w(buf);
    w.unit(u'\uFEFF');
    if (headings) write_heading(g, w);
    const long n = g.rowcount();
    for (long r = 1; r <= n; ++r) write_row(g, r, w);
    return buf;
}

int saveas_text(const grid& g, const std::filesystem::path& file, bool headings) {
    atomic_file out(file);
    if (!out.ok()) return -1;
    // Rows are formatted into one buffer that goes out in large writes, so a
    // million rows need neither a write per row nor the whole text in memory.
    constexpr std::size_t flush_at = std::size_t{8} << 20;
    std::string buf;
    buf.reserve(flush_at + (std::size_t{64} << 10));
    u16_writer w(buf);
    w.unit(u'\uFEFF');
    if (headings) write_heading(g, w);
    const long n = g.rowcount();
    for (long r = 1; r <= n; ++r) {
        write_row(g, r, w);
        if (buf.size() >= flush_at) {
            out.write(buf);
            buf.clear();
            if (!out.ok()) return -1;
        }
    }
    out.write(buf);
    return out.commit() ? 1 : -1;
}

bool write_file_atomic(const std::filesystem::path& file, std::string_view bytes) {
    atomic_file out(file);
    out.write(bytes);
    return out.commit();
}

long importfile_text(grid& g, const std::filesystem::path& file, long first_line) {
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return -1;
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return -1;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return -1;
    const std::u16string text = decode(bytes);
    bytes = {};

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
            store_field(g, row, static_cast<int>(c) + 1, cols[c].type, c < fields.size() ? &fields[c] : nullptr);
        ++added;
    }
    return added;
}

std::filesystem::path native_path(std::u16string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
    return std::filesystem::path(to_utf8(text));
#endif
}

}  // namespace ds
