/*
 * Turns the result grid and the lint lists into TSV, plain groups, JSON, CSV or labelled lines,
 * and sends them through a text_out to stdout or to a file. The three group formats share
 * for_each_group, which collects the rows of a group, puts the kept file first and hands them to
 * the format's lambda; returning out.ok() from it ends the walk after a failed write. Each writer
 * finishes with flush(), whose result is its own. A file needs commit() after that, since flush()
 * only passes the bytes on to the file_writer.
 */
#include "cli/output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/globals.h"
#include "base/text.h"
#include "cli/terminal.h"
#include "fs/file_writer.h"
#include "fs/os_error.h"
#include "grid/textfile.h"

namespace ds::cli {

namespace {

void put_u_escape(char16_t c, std::string& out) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(c >> shift) & 0xF]);
}

// The group number of row r; 0 for a row of no group.
std::int64_t group_of(const grid& g, long r) { return g.getitemint(r, icol_filegroup).value_or(0); }

}  // namespace

// Has to run right after the failing call, before another one replaces the C library's error.
// Callers test ok_ first, so error_ stays that of the first failure.
void stdout_writer::failed() {
    ok_ = false;
    error_ = plat::last_c_error();
}

bool stdout_writer::flush() {
    if (!buf_.empty()) {
        if (ok_ && !write_stdout(buf_)) failed();
        // Cleared after a failure too, so that later puts do not pile up in memory.
        buf_.clear();
    }
    // The C library may still hold bytes of its own, so a full disk can show up only here.
    if (ok_ && std::fflush(stdout) != 0) failed();
    return ok_;
}

std::string human_bytes(std::uint64_t n) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(n);
    int u = 0;
    // 1536 becomes "1.5 KiB". The loop stops at the last unit, so 2048 TiB is printed as such.
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
    return buf;
}

// Appends to out without clearing it. Units that need no escape are converted in whole runs: for
// a"b the quote first writes the run "a", then its escape, and the last substr writes "b".
void put_json_string(std::u16string_view s, std::string& out) {
    out.push_back('"');
    std::size_t plain = 0;  // start of the run of units written as UTF-8
    auto escape = [&](std::size_t i, std::string_view text) {
        out += to_utf8(s.substr(plain, i - plain));
        out += text;
        plain = i + 1;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Skipping the low half keeps it from being taken for a lone surrogate on the next
            // turn.
            ++i;  // a pair: one character
        } else if (c == u'"') {
            escape(i, "\\\"");
        } else if (c == u'\\') {
            escape(i, "\\\\");
        } else if (c == u'\n') {
            escape(i, "\\n");
        } else if (c == u'\r') {
            escape(i, "\\r");
        } else if (c == u'\t') {
            escape(i, "\\t");
        } else if (c < 0x20 || high || low) {
            // Other controls, and lone surrogates (UTF-8 cannot carry them).
            std::string u;
            put_u_escape(c, u);
            escape(i, u);
        }
    }
    out += to_utf8(s.substr(plain));
    out.push_back('"');
}

bool write_tsv(const grid& g, bool utf16, text_out& out) {
    if (utf16) {
        (void)export_text_stream(g, true, [&](std::string_view bytes) {
            out.put(bytes);
            return out.ok();
        });
        return out.flush();
    }
    std::u16string text;
    // Both live outside the lambda because they must last from one chunk to the next.
    bool first = true, quoted = false;
    (void)export_text_stream(g, true, [&](std::string_view bytes) {
        text.clear();
        // Joins two bytes, low one first. Without the unsigned casts a byte from 0x80 up could be
        // sign-extended and spoil the high half.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        std::size_t from = 0;
        if (first && !text.empty() && text[0] == 0xFEFF) from = 1;
        first = false;
        // Drop the CR of every line end; a quote toggles "inside a field" (a doubled
        // quote toggles twice), where a CR LF belongs to the field. Chunks hold
        // whole lines, so a CR LF is never split.
        std::size_t kept = 0;
        for (std::size_t i = from; i < text.size(); ++i) {
            const char16_t c = text[i];
            if (c == u'"') quoted = !quoted;
            if (!quoted && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
            text[kept++] = c;
        }
        text.resize(kept);
        out.put(to_utf8(text));
        return out.ok();
    });
    return out.flush();
}

namespace {

bool is_hard_link(const grid& g, const listing_style& style, long r) {
    // A null or empty set means that no row is a hard link.
    return style.hard_links && !style.hard_links->empty() &&
           style.hard_links->count(g.getitemint(r, icol_machineid).value_or(0)) > 0;
}

bool is_kept(const grid& g, const listing_style& style, long r) {
    // A row without a mark counts as 0 and so as kept, unless it is listed as a hard link.
    return g.getitemint(r, icol_dupsweeper).value_or(0) != 1 && !is_hard_link(g, style, r);
}

// Each group among the rows on show, in their order, as its rows with the kept
// file first; fn(rows) returns false to stop.
template <class Fn>
void for_each_group(const grid& g, const listing_style& style, Fn fn) {
    // Relies on the rows of a group following each other: 3, 3, 5 gives two groups, but 3, 5, 3
    // gives three. Rows of no group are skipped and do not end the current one.
    std::vector<long> rows;
    std::int64_t group = 0;
    const auto close = [&] {
        if (rows.empty()) return true;
        const auto kept =
            std::find_if(rows.begin(), rows.end(), [&](long r) { return is_kept(g, style, r); });
        // Rotating keeps the other rows in order, where a swap would not: 4, 5, 6 with 6 kept
        // becomes 6, 4, 5.
        if (kept != rows.end()) std::rotate(rows.begin(), kept, kept + 1);
        const bool go_on = fn(rows);
        rows.clear();
        return go_on;
    };
    for (long r = 1; r <= g.rowcount(); ++r) {
        const std::int64_t row_group = group_of(g, r);
        if (row_group <= 0) continue;
        if (row_group != group && !close()) return;
        group = row_group;
        rows.push_back(r);
    }
    (void)close();
}

std::uint64_t size_of(const grid& g, long r) {
    // A negative size is raised to 0 before the cast, which would make it huge.
    return static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, g.getitemint(r, icol_filesizebyte).value_or(0)));
}

// A path of -1's line: a blank or a backslash in it after a backslash.
std::string same_line_path(const std::string& path) {
    std::string out;
    for (const char c : path) {
        if (c == ' ' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (const char c : s) {
        // A quote inside is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

bool write_groups(const grid& g, const listing_style& style, text_out& out) {
    const char end = style.nul ? '\0' : '\n';
    for_each_group(g, style, [&](const std::vector<long>& rows) {
        if (style.sizes) {
            const std::uint64_t n = size_of(g, rows.front());
            out.put(std::to_string(n) + (n == 1 ? " byte each:" : " bytes each:"));
            out.put(end);
        }
        std::string line;
        // for_each_group has put the kept file at index 0, so starting at 1 leaves it out.
        for (std::size_t i = style.omit_first ? 1 : 0; i < rows.size(); ++i) {
            const std::string path = to_utf8(g.itemview(rows[i], icol_filepath));
            if (!style.same_line) {
                out.put(path);
                out.put(end);
            } else {
                line += (line.empty() ? "" : " ") + same_line_path(path);
            }
        }
        if (style.same_line) line += '\n';
        // With same_line the line ends in LF even when nul is set; otherwise this is the blank
        // line, or second NUL, after the group.
        out.put(style.same_line ? std::string_view(line) : std::string_view(&end, 1));
        return out.ok();
    });
    return out.flush();
}

bool write_json(const grid& g, const listing_style& style, const lint_lists& lint, text_out& out) {
    std::string piece;
    out.put("{\"groups\": [");
    bool first_group = true;
    for_each_group(g, style, [&](const std::vector<long>& rows) {
        piece.clear();
        // A group is closed only when the next one opens, so that no comma follows the last.
        piece += first_group ? "\n" : "]},\n";
        first_group = false;
        piece += " {\"group\": " + std::to_string(group_of(g, rows.front())) + ", \"size\": " +
                 std::to_string(g.getitemint(rows.front(), icol_filesizebyte).value_or(0)) +
                 ", \"files\": [";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const long r = rows[i];
            piece += i == 0 ? "\n  {\"path\": " : ",\n  {\"path\": ";
            put_json_string(g.itemview(r, icol_filepath).str(), piece);
            piece += is_kept(g, style, r) ? ", \"reference\": true" : ", \"reference\": false";
            if (is_hard_link(g, style, r)) piece += ", \"hard_link\": true";
            piece += ", \"note\": ";
            put_json_string(g.itemview(r, icol_note).str(), piece);
            piece += "}";
        }
        out.put(piece);
        return out.ok();
    });
    // Without groups only the array is open; otherwise the last group's files and object are
    // closed first.
    out.put(first_group ? "]" : "]}\n]");
    const auto list = [&](const char* key, const std::vector<std::u16string>& paths) {
        std::string text = std::string(",\n\"") + key + "\": [";
        for (std::size_t i = 0; i < paths.size(); ++i) {
            text += i == 0 ? "\n " : ",\n ";
            put_json_string(paths[i], text);
        }
        out.put(text + (paths.empty() ? "]" : "\n]"));
    };
    // Tests the request and not the list, so a search that found nothing still prints an empty
    // array.
    if (lint.empty_folders_asked) list("empty_folders", lint.empty_folders);
    if (lint.broken_links_asked) list("broken_links", lint.broken_links);
    out.put("}\n");
    return out.flush();
}

bool write_csv(const grid& g, const listing_style& style, text_out& out) {
    out.put("group,size,path,kept\n");
    for_each_group(g, style, [&](const std::vector<long>& rows) {
        for (const long r : rows)
            out.put(std::to_string(group_of(g, r)) + "," + std::to_string(size_of(g, r)) + "," +
                    csv_field(to_utf8(g.itemview(r, icol_filepath))) +
                    (is_kept(g, style, r) ? ",true\n" : ",false\n"));
        return out.ok();
    });
    return out.flush();
}

bool write_lint(const lint_lists& lint, bool nul, text_out& out) {
    const char end = nul ? '\0' : '\n';
    for (const auto& p : lint.empty_folders) {
        out.put("empty folder\t" + to_utf8(p));
        out.put(end);
    }
    for (const auto& p : lint.broken_links) {
        out.put("broken link\t" + to_utf8(p));
        out.put(end);
    }
    return out.flush();
}

// ---- a listing into a file ----

struct file_out::state {
    explicit state(std::u16string_view path) : writer(path) {}
    file_writer writer;
    std::string buf;
};

file_out::file_out(std::u16string_view path) : s_(std::make_unique<state>(path)) {}
// Defined here, where state is complete, as unique_ptr needs. It does not flush, unlike
// stdout_writer's destructor.
file_out::~file_out() = default;

void file_out::put(std::string_view bytes) {
    s_->buf.append(bytes);
    if (s_->buf.size() >= (1 << 16)) (void)flush();
}

bool file_out::flush() {
    if (!s_->buf.empty() && s_->writer.ok()) (void)s_->writer.write(s_->buf);
    s_->buf.clear();
    return s_->writer.ok();
}

bool file_out::ok() const { return s_->writer.ok(); }

// A failed flush skips the writer's commit, so an incomplete listing is not put in place.
bool file_out::commit() { return flush() && s_->writer.commit().ok(); }

std::string file_out::why() const { return write_reason_english(s_->writer.status()); }

}  // namespace ds::cli
