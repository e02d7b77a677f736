// Bitwise AND and OR of whole numbers built from arithmetic alone, for the
// program's library of general functions.
#pragma once

#include <cstdint>
#include <vector>

namespace ds {

class host;

// The bitwise AND of all values, combined left to right. With fewer than two
// values it shows the "Error" message box through h and returns -1.
[[nodiscard]] std::int32_t gf_bit_and(const std::vector<std::int32_t>& values, host& h);
// The bitwise OR of all values, as gf_bit_and otherwise.
[[nodiscard]] std::int32_t gf_bit_or(const std::vector<std::int32_t>& values, host& h);

}  // namespace ds
