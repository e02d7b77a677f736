/*
 * Renders the rows of export_formats() as usage text, roff and Markdown, so an extension or its
 * wording is changed in one table. The two option functions set sentences around those rows. Both
 * take the names of standard output from stdout_export_names(), and export_option_man() also
 * embeds export_formats_roff().
 */
#include "cli/export_docs.h"

#include <algorithm>

#include "base/text.h"
#include "cli/doc_text.h"
#include "grid/export_formats.h"

namespace ds::cli {
namespace {

// Where the usage text's descriptions start and where its lines end.
constexpr std::size_t help_width = 80 - 18;

// Names in roff, bold: "a, b and c".
std::string roff_names(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Of three names, the first gets ".BR" and a comma, the second ".B" and then "and", the
        // third ".B" alone. Adding to i keeps a single name from wrapping the unsigned size below
        // zero.
        const bool comma = i + 2 < names.size();
        out += (comma ? ".BR " : ".B ") + roff(names[i]) + (comma ? " ,\n" : "\n");
        if (i + 2 == names.size()) out += "and\n";
    }
    return out;
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

std::vector<std::string> stdout_export_names() {
    // Goes in first whatever the table's order; the loop then skips it so that it is not listed
    // twice.
    std::vector<std::string> out{"-" + to_utf8(stdout_extension)};
    for (const export_format_row& f : export_formats())
        if (f.streams && f.extension != stdout_extension) out.push_back("-" + to_utf8(f.extension));
    return out;
}

std::string export_option_help() {
    std::string formats;
    for (const export_format_row& f : export_formats())
        formats += (formats.empty() ? "" : ", ") + to_utf8(f.extension) + " " + std::string(f.help);
    // This line stays outside wrapped(), which would turn its line break into a blank.
    return "write the whole file list to FILE (\"导出文件列表\") in the format\n" +
           wrapped("its extension names: " + formats + "; - (or " + joined(stdout_export_names()) +
                       ") is stdout; not after a stopped scan or check",
                   help_width);
}

std::string export_option_man() {
    // A roff macro must begin its line, so each piece before one ends in a newline, those from the
    // helpers too.
    return "\"导出文件列表\" to\n"
           ".IR FILE ,\n"
           "in the format its extension names (any letter case): " +
           export_formats_roff(";") +
           "any other name is refused.\n"
           ".B \\-\n"
           "is standard output in the " +
           to_utf8(stdout_extension) + " format, and\n" + roff_names(stdout_export_names()) +
           "standard output in theirs (a workbook is not written there).\n"
           "Not written after a stopped scan or check.";
}

std::string export_formats_roff(std::string_view end) {
    const auto formats = export_formats();
    std::string out;
    // `end` replaces the comma after the last row only; an empty table gives an empty string
    // without it.
    for (std::size_t i = 0; i < formats.size(); ++i)
        out += roff(formats[i].text) + " for\n.IR " + to_utf8(formats[i].extension) + " " +
               std::string(i + 1 < formats.size() ? "," : end) + "\n";
    return out;
}

std::string export_formats_markdown() {
    std::string out;
    for (const export_format_row& f : export_formats())
        out += "- `" + to_utf8(f.extension) + "`, in Save As \"" + to_utf8(f.label) +
               "\": " + std::string(f.text) + "\n";
    return out;
}

}  // namespace ds::cli
