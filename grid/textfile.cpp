// The text export of the file list: the program's own files and the lists for
// people and other programs, formatted in chunks (on helper threads for long
// lists) and written through the file writer.
#include "grid/textfile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "base/byte_buffer.h"
#include "base/text.h"
#include "fs/file_writer.h"
#include "grid/export_tuning.h"

namespace ds {
namespace {

// The rows formatted so far, in a byte_buffer that grows as they come: each row
// is written straight into it through a raw pointer after room for it was made.
class row_bytes {
  public:
    // Room for at least n more bytes; returns where they go.
    char* reserve(std::size_t n) {
        if (buf_.size() - size_ < n) buf_.grow(std::max(buf_.size() * 2, size_ + n), size_);
        return at(size_);
    }
    void commit(char* end) { size_ = static_cast<std::size_t>(end - at(0)); }
    void clear() { size_ = 0; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::string_view view() const {
        return {reinterpret_cast<const char*>(buf_.data()), size_};
    }

  private:
    char* at(std::size_t i) { return reinterpret_cast<char*>(buf_.data()) + i; }
    byte_buffer buf_;
    std::size_t size_ = 0;
};

inline char* put_unit(char* p, char16_t c) {
    p[0] = static_cast<char>(c & 0xFF);
    p[1] = static_cast<char>(c >> 8);
    return p + 2;
}

inline char* put_units(char* p, const char16_t* s, std::size_t n) {
    if (n == 0) return p;  // an empty view may have no data pointer
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, s, n * 2);
        return p + n * 2;
    } else {
        for (std::size_t i = 0; i < n; ++i) p = put_unit(p, s[i]);
        return p;
    }
}

// ASCII text (digits, signs, separators) of at most 24 characters, read from a
// buffer with 4 readable bytes past n. Widens 4 characters at a time; the output
// may run up to 6 bytes past the text, within the room the row reserved.
inline char* put_ascii(char* p, const char* s, std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        for (std::size_t i = 0; i < n; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, s + i, 4);
            std::uint64_t t = v;
            t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
            t = (t | (t << 8)) & 0x00FF00FF00FF00FFull;
            std::memcpy(p + 2 * i, &t, 8);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            p[2 * i] = s[i];
            p[2 * i + 1] = 0;
        }
    }
    return p + 2 * n;
}

// How one text format separates and ends: the tab-separated text of the
// program's own files and of .txt (UTF-16, CR LF), the same in UTF-8 with LF for
// .tsv, and RFC 4180 CSV in UTF-8 for .csv (commas, CR LF, a byte order mark so
// that spreadsheets read it as UTF-8).
struct dialect {
    char16_t sep = u'\t';
    std::u16string_view eol = u"\r\n";
    bool bom = true;
    bool utf8 = false;
    // The characters that make a field quoted: the separator, CR, LF, the quote.
    [[nodiscard]] std::uint64_t specials() const {
        return (1ull << sep) | (1ull << '\r') | (1ull << '\n') | (1ull << '"');
    }
};

dialect dialect_of(text_format f) {
    switch (f) {
        case text_format::utf8_tab:
            return {u'\t', u"\n", false, true};
        case text_format::utf8_csv:
            return {u',', u"\r\n", true, true};
        case text_format::utf16_tab:
            break;
    }
    return {};
}

// Whether a text field holds a character of specials (all below 64); branch-free
// over the field, as nearly every field holds none.
inline bool needs_quotes(std::u16string_view s, std::uint64_t specials) {
    std::uint64_t hit = 0;
    for (char16_t c : s) hit |= (c < 64 ? specials >> c : 0) & 1;
    return hit != 0;
}

// Bytes a field may take at most: quoted, every unit a doubled quote.
inline std::size_t field_bound(std::u16string_view s) { return (2 * s.size() + 2) * 2; }

// A text field, quoted when it holds the separator, CR, LF or double quote.
char* put_field(char* p, std::u16string_view s, std::uint64_t specials) {
    if (!needs_quotes(s, specials)) return put_units(p, s.data(), s.size());
    p = put_unit(p, u'"');
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'"') continue;
        p = put_units(p, s.data() + from, i + 1 - from);  // up to and including the quote
        p = put_unit(p, u'"');
        from = i + 1;
    }
    p = put_units(p, s.data() + from, s.size() - from);
    return put_unit(p, u'"');
}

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

void write_start(const grid& g, bool headings, const dialect& d, row_bytes& buf) {
    std::size_t bound = 2 + 4;
    for (const auto& c : g.columns()) bound += field_bound(c.heading) + 2;
    char* p = buf.reserve(bound);
    if (d.bom) p = put_unit(p, u'\uFEFF');
    if (headings) {
        const auto& cols = g.columns();
        for (std::size_t c = 0; c < cols.size(); ++c) {
            if (c > 0) p = put_unit(p, d.sep);
            p = put_field(p, cols[c].heading, d.specials());
        }
        p = put_units(p, d.eol.data(), d.eol.size());
    }
    buf.commit(p);
}

inline void prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// A field as a reader other than this program gets it: valid UTF-16, a lone
// surrogate (an undecodable byte of a name) shown as U+FFFD. Nearly every field
// holds no surrogate at all, so that is looked for first.
char* put_readable_field(char* p, std::u16string_view s, std::uint64_t specials,
                         std::u16string& scratch) {
    bool surrogate = false;
    for (const char16_t c : s) surrogate |= (c & 0xF800) == 0xD800;
    if (!surrogate) return put_field(p, s, specials);
    scratch = well_formed(s);
    return put_field(p, scratch, specials);
}

// A text cell that a spreadsheet would take for a formula.
bool formula_like(std::u16string_view s) {
    return !s.empty() && (s[0] == u'=' || s[0] == u'+' || s[0] == u'-' || s[0] == u'@' ||
                          s[0] == u'\t' || s[0] == u'\r');
}

// A field as a spreadsheet gets it: readable, and inert where it would run.
char* put_inert_field(char* p, std::u16string_view s, std::uint64_t specials,
                      std::u16string& scratch) {
    if (!formula_like(s)) return put_readable_field(p, s, specials, scratch);
    scratch = u"'" + well_formed(s);
    return put_field(p, scratch, specials);
}

// Formats rows [first, first + count) (on show, from 1) into buf. Each column
// of a batch is read in one go and the strings are fetched ahead, so a sorted
// list costs no cache miss per cell. Reads the grid only, so several chunks
// may be formatted at once while nobody changes the grid.
void format_rows(const grid& g, long first, long count, text_for reader, const dialect& d,
                 row_bytes& buf) {
    const auto batch = static_cast<std::size_t>(
        std::clamp(tuning::export_batch_rows.get(), 1L, std::max(1L, count)));
    constexpr std::size_t ahead = 16;
    constexpr std::size_t number_bound = 2 * 32;  // a number or a date-time, as UTF-16
    const auto& cols = g.columns();
    const std::size_t nc = cols.size();
    std::vector<grid::column_batch> cb(nc);
    std::vector<std::size_t> str_cols;
    for (std::size_t c = 0; c < nc; ++c)
        if (cols[c].type == coltype::str) str_cols.push_back(c);
    const std::size_t fixed_bound = (nc - str_cols.size()) * number_bound + 2 * nc + 4;
    char num[64] = {};
    std::u16string scratch;
    const std::uint64_t specials = d.specials();
    const long end = first + count;
    for (long from = first; from < end; from += static_cast<long>(batch)) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<long>(static_cast<long>(batch), end - from));
        std::size_t k = 0;
        for (std::size_t c = 0; c < nc; ++c)
            k = g.read_column(from, want, static_cast<int>(c) + 1, cb[c]);
        for (std::size_t i = 0; i < k; ++i) {
            std::size_t bound = fixed_bound;
            for (std::size_t c : str_cols) {
                bound += field_bound(cb[c].strs[i]) + 4;  // an inert mark, quoted
                if (i + ahead < k) prefetch(cb[c].strs[i + ahead].data());
            }
            char* p = buf.reserve(bound);
            for (std::size_t c = 0; c < nc; ++c) {
                if (c > 0) p = put_unit(p, d.sep);
                const auto& b = cb[c];
                if (b.null[i]) continue;
                switch (cols[c].type) {
                    case coltype::str:
                        p = reader == text_for::program ? put_field(p, b.strs[i], specials)
                            : reader == text_for::others
                                ? put_readable_field(p, b.strs[i], specials, scratch)
                                : put_inert_field(p, b.strs[i], specials, scratch);
                        break;
                    case coltype::i32:
                    case coltype::i64: {
                        auto r = std::to_chars(num, num + sizeof num, b.ints[i]);
                        p = put_ascii(p, num, static_cast<std::size_t>(r.ptr - num));
                        break;
                    }
                    case coltype::real: {
                        auto r = std::to_chars(num, num + sizeof num, b.reals[i]);
                        p = put_ascii(p, num, static_cast<std::size_t>(r.ptr - num));
                        break;
                    }
                    case coltype::datetime:
                        p = put_ascii(p, num, format_export_date(datetime{b.ints[i]}, num));
                        break;
                }
            }
            p = put_units(p, d.eol.data(), d.eol.size());
            buf.commit(p);
        }
    }
}

// Formats every row on show and hands the text to sink(bytes, rows) chunk by
// chunk, in order. Large lists are formatted by a few helper threads at once while
// the calling thread hands the finished chunks on, so an export runs at about
// the speed of its writes; smaller ones on the calling thread in short pieces
// through one buffer. Either way the text in memory stays at a few chunks.
// Stops with false as soon as sink returns false.
template <class Sink>
bool format_all(const grid& g, text_for reader, const dialect& d, Sink&& sink) {
    const long piece_rows = std::max(1L, tuning::export_piece_rows.get());
    const long chunk_rows = std::max(1L, tuning::export_chunk_rows.get());
    const long helpers_from = tuning::export_helpers_from.get();
    const long n = g.rowcount();
    const unsigned hw = std::thread::hardware_concurrency();
    const std::size_t helpers =
        n > helpers_from ? std::clamp<unsigned>(hw > 1 ? hw - 1 : 1, 1, 4) : 0;
    if (helpers == 0) {
        row_bytes b;
        long first = 1;
        do {  // an empty list still hands on its one empty piece
            const long count = std::min(piece_rows, n - first + 1);
            b.clear();
            format_rows(g, first, count, reader, d, b);
            if (!sink(b.view(), count)) return false;
            first += count;
        } while (first <= n);
        return true;
    }
    // Buffers go round between the helpers and the sink, so memory stays at a
    // few chunks whatever the length of the list.
    std::vector<row_bytes> spare(helpers + 1);
    std::deque<std::future<row_bytes>> running;
    std::deque<long> counts;
    long next = 1;
    auto start_one = [&] {
        const long first = next, count = std::min(chunk_rows, n - next + 1);
        next += count;
        counts.push_back(count);
        row_bytes buf = std::move(spare.back());
        spare.pop_back();
        buf.clear();
        auto job = [&g, first, count, reader, d](row_bytes b) {
            format_rows(g, first, count, reader, d, b);
            return b;
        };
        try {
            running.push_back(std::async(std::launch::async, job, std::move(buf)));
        } catch (const std::system_error&) {
            std::promise<row_bytes> done;  // no thread to be had: format it here
            done.set_value(job(row_bytes{}));
            running.push_back(done.get_future());
        }
    };
    bool ok = true;
    while (ok && (next <= n || !running.empty())) {
        while (next <= n && !spare.empty()) start_one();
        row_bytes b = running.front().get();
        running.pop_front();
        ok = sink(b.view(), counts.front());
        counts.pop_front();
        spare.push_back(std::move(b));
    }
    for (auto& f : running) f.wait();  // a failed sink: let the helpers finish before the grid goes
    return ok;
}

// UTF-16LE bytes (whole code units, pairs never split across chunks: chunks
// hold whole lines) as UTF-8, appended to out. Lone surrogates are not met here:
// a list for others has them as U+FFFD already.
void utf8_of_utf16le(std::string_view bytes, std::string& out) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size() / 2;
    out.reserve(out.size() + n + n / 2);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t c = b[2 * i] | (b[2 * i + 1] << 8);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            const std::uint32_t lo = b[2 * i + 2] | (b[2 * i + 3] << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

bool export_text_stream(const grid& g, bool headings,
                        const std::function<bool(std::string_view)>& sink, text_for reader) {
    // Small chunks on one thread: a stream is read as it comes, and a few
    // hundred rows of text are all it keeps.
    const dialect d;
    const long n = g.rowcount();
    const long chunk_rows = std::clamp(tuning::export_piece_rows.get(), 1L, std::max(1L, n));
    row_bytes buf;
    write_start(g, headings, d, buf);
    if (!sink(buf.view())) return false;
    for (long first = 1; first <= n; first += chunk_rows) {
        buf.clear();
        format_rows(g, first, std::min(chunk_rows, n - first + 1), reader, d, buf);
        if (!sink(buf.view())) return false;
    }
    return true;
}

int saveas_text(const grid& g, const std::filesystem::path& file, bool headings,
                const export_progress& progress, text_for reader, text_format format,
                write_status* why) {
    write_status ignored;
    write_status& status = why ? *why : ignored;
    // Only the program's own files are worth a save that is not atomic.
    write_options options;
    options.in_place_fallback = reader == text_for::program;
    file_writer out(from_fs_path(file), options);
    status = out.status();
    if (!out.ok()) return -1;
    const dialect d = dialect_of(format);
    std::string utf8;
    auto put = [&](std::string_view bytes) {
        if (!d.utf8) return out.write(bytes);
        utf8.clear();
        utf8_of_utf16le(bytes, utf8);
        return out.write(utf8);
    };
    row_bytes start;
    write_start(g, headings, d, start);
    (void)put(start.view());
    // Chunks of a few megabytes: neither a write per row nor the whole text in memory.
    const long total = g.rowcount();
    long done = 0;
    bool abandoned = false;
    const bool ok = format_all(g, reader, d, [&](std::string_view bytes, long rows) {
        if (!put(bytes)) return false;
        if (!progress) return true;
        done += rows;
        abandoned = !progress(done, total);
        return !abandoned;
    });
    if (abandoned) return 0;  // the temporary file goes with out
    if (!ok) {
        status = out.status();
        return -1;
    }
    status = out.commit();
    return status.ok() ? 1 : -1;
}

}  // namespace ds
