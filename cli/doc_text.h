// Text as the documents the command line makes want it: usage lines wrapped,
// and plain text in roff.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ds::cli {

// The text in lines of at most `width` characters, broken at blanks (a line
// break counts as a blank).
[[nodiscard]] std::string wrapped(std::string_view text, std::size_t width);
// Plain text in roff: its hyphens as minus signs.
[[nodiscard]] std::string roff(std::string_view text);

}  // namespace ds::cli
