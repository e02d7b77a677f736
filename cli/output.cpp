#include "cli/output.h"

#include <cstdint>
#include <cstdio>

#include "app/globals.h"
#include "base/text.h"
#include "grid/textfile.h"

namespace ds::cli {

std::string tsv_utf16(const grid& g) { return export_text_bytes(g, true); }

std::string tsv_utf8(const grid& g) {
    const std::string bytes = export_text_bytes(g, true);
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    // Drop the CR of every line end; a quote toggles "inside a field" (a doubled
    // quote toggles twice), where a CR LF belongs to the field.
    std::u16string lf;
    lf.reserve(text.size());
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'"') quoted = !quoted;
        if (!quoted && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        lf.push_back(c);
    }
    return to_utf8(lf);
}

std::string groups_text(const grid& g) {
    std::string out;
    std::int64_t group = 0;
    for (long r = 1; r <= g.rowcount(); ++r) {
        const std::int64_t row_group = g.getitemint(r, icol_filegroup).value_or(0);
        if (row_group <= 0) continue;
        if (group != 0 && row_group != group) out.push_back('\n');
        group = row_group;
        out += to_utf8(g.itemview(r, icol_filepath));
        out.push_back('\n');
    }
    if (group != 0) out.push_back('\n');
    return out;
}

bool write_stdout(std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
        return false;
    return std::fflush(stdout) == 0;
}

}  // namespace ds::cli
