// What the command line prints on stdout: the file list in the results file's
// text, or the duplicate groups.
#pragma once

#include <string>
#include <string_view>

#include "grid/grid.h"

namespace ds::cli {

// The results file's text of the rows on show as UTF-8 without BOM, each line
// ended by LF instead of CR LF (line breaks inside quoted fields are kept).
std::string tsv_utf8(const grid& g);
// The results file's bytes: UTF-16LE with BOM, CR LF.
std::string tsv_utf16(const grid& g);

// The duplicate groups among the rows on show, in their order: the paths of each
// group (filegroup above 0) one a line, UTF-8, and a blank line after each group.
std::string groups_text(const grid& g);

// Writes all bytes to stdout; false when it fails.
bool write_stdout(std::string_view bytes);

}  // namespace ds::cli
