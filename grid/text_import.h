// Reading a text file of the program (grid/textfile.h writes them) back into a grid.
#pragma once

#include <cstdint>
#include <filesystem>

#include "grid/grid.h"

namespace ds {

// Appends one row per line from first_line on (1 = first line of the file). Reads
// UTF-16LE with or without BOM, and UTF-8. An empty or missing field gives the
// empty string in a string column and no value in the others (so a line of one
// field gives an empty second field); extra fields are ignored. The text ends at
// its first zero unit. Returns the number of rows added, -1 if the file cannot
// be read, or too_large (nothing read) for a file over max_bytes.
inline constexpr long too_large = -2;
long importfile_text(grid& g, const std::filesystem::path& file, long first_line = 1,
                     std::uint64_t max_bytes = UINT64_MAX);

}  // namespace ds
