// Display and text-export forms of cell values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/datetime.h"

namespace ds {

// "yyyy-mm-dd hh:mm" as the file list shows the creation date.
std::u16string format_datetime_minutes(datetime t);
// "yyyy-mm-dd hh:mm:ss", plus ".fff" when the milliseconds are not 0 (text export).
std::u16string format_datetime_export(datetime t);
// Reads "yyyy-mm-dd hh:mm[:ss[.fff]]"; nullopt for anything else.
std::optional<datetime> parse_datetime(std::u16string_view text);
// "#,##0": whole number with a thousands separator.
std::u16string format_thousands(std::int64_t value, char16_t separator = u',');
// A size for people: "512 字节" below 1 KB, else one decimal of KB, MB, GB or TB
// (1024-based, as Windows shows them) with the exact bytes: "1.5 MB (1,572,864 字节)".
std::u16string format_size(std::uint64_t bytes);
// The same without the exact bytes: "1.5 MB", "512 字节".
std::u16string format_size_brief(std::uint64_t bytes);
// General number format: the shortest text that reads back to the same double.
std::u16string format_general(double value);
// The file list's group cell: empty for 0.
std::u16string format_group(std::int64_t group);
// Whether the file list draws a row's name in red: its repeat mark is 1.
bool name_is_red(std::optional<std::int64_t> repeat);

}  // namespace ds
