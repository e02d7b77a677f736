// UTF-16 <-> UTF-8 at the edges. Bytes that are not valid UTF-8 become lone
// surrogates U+DC80..U+DCFF and go back to the same byte, so names round-trip.
#pragma once

#include <string>
#include <string_view>

namespace ds {

std::u16string from_utf8(std::string_view bytes);
// Lone surrogates U+DC80..U+DCFF give back their byte; other lone surrogates give U+FFFD.
std::string to_utf8(std::u16string_view text);

// Decimal text of a number, as the messages and progress texts show it.
std::u16string to_u16(long long n);

}  // namespace ds
