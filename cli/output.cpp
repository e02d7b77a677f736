#include "cli/output.h"

#include <cstdint>
#include <cstdio>

#include "app/globals.h"
#include "base/text.h"
#include "cli/terminal.h"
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

void stdout_writer::failed() {
    ok_ = false;
    error_ = plat::last_c_error();
}

bool stdout_writer::flush() {
    if (!buf_.empty()) {
        if (ok_ && !write_stdout(buf_)) failed();
        buf_.clear();
    }
    if (ok_ && std::fflush(stdout) != 0) failed();
    return ok_;
}

std::string human_bytes(std::uint64_t n) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(n);
    int u = 0;
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
    return buf;
}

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

bool write_tsv(const grid& g, bool utf16, stdout_writer& out) {
    if (utf16) {
        (void)export_text_stream(g, true, [&](std::string_view bytes) {
            out.put(bytes);
            return out.ok();
        });
        return out.flush();
    }
    std::u16string text;
    bool first = true, quoted = false;
    (void)export_text_stream(g, true, [&](std::string_view bytes) {
        text.clear();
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

bool write_groups(const grid& g, bool nul, stdout_writer& out) {
    const char end = nul ? '\0' : '\n';
    std::int64_t group = 0;
    for (long r = 1; r <= g.rowcount() && out.ok(); ++r) {
        const std::int64_t row_group = group_of(g, r);
        if (row_group <= 0) continue;
        if (group != 0 && row_group != group) out.put(end);
        group = row_group;
        out.put(to_utf8(g.itemview(r, icol_filepath)));
        out.put(end);
    }
    if (group != 0) out.put(end);
    return out.flush();
}

bool write_json(const grid& g, stdout_writer& out) {
    std::string piece;
    out.put("{\"groups\": [");
    std::int64_t group = 0;
    for (long r = 1; r <= g.rowcount() && out.ok(); ++r) {
        const std::int64_t row_group = group_of(g, r);
        if (row_group <= 0) continue;
        piece.clear();
        if (row_group != group) {
            if (group != 0) piece += "]},";
            piece += "\n {\"group\": " + std::to_string(row_group) + ", \"size\": " +
                     std::to_string(g.getitemint(r, icol_filesizebyte).value_or(0)) +
                     ", \"files\": [";
        } else {
            piece += ",";
        }
        group = row_group;
        piece += "\n  {\"path\": ";
        put_json_string(g.itemview(r, icol_filepath).str(), piece);
        piece += g.getitemint(r, icol_dupsweeper).value_or(0) == 1 ? ", \"reference\": false"
                                                                   : ", \"reference\": true";
        piece += ", \"note\": ";
        put_json_string(g.itemview(r, icol_note).str(), piece);
        piece += "}";
        out.put(piece);
    }
    out.put(group != 0 ? "]}\n]}\n" : "]}\n");
    return out.flush();
}

}  // namespace ds::cli
