// The export formats (grid/export_formats.h) as the command line and the
// documents name them: the names of standard output, the lines of --export in
// the usage text and the man page, and the generated lists of docs/cli.md, the
// README and the window's man page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ds::cli {

// The format of standard output named without an extension ("-"): for other programs.
inline constexpr std::u16string_view stdout_extension = u".tsv";
// The names of standard output with an extension, "-.tsv" (that of "-") first,
// then "-" and the extension of every other format that streams, in the table's order.
[[nodiscard]] std::vector<std::string> stdout_export_names();

// --export's lines of the usage text, '\n' between them.
[[nodiscard]] std::string export_option_help();
// --export's man page entry after its head (roff).
[[nodiscard]] std::string export_option_man();
// The formats in roff: "an Excel workbook for\n.IR .xlsx ,\n..." with `end`
// after the last extension, ending in a newline.
[[nodiscard]] std::string export_formats_roff(std::string_view end);
// The formats as a Markdown list, one line each.
[[nodiscard]] std::string export_formats_markdown();

}  // namespace ds::cli
