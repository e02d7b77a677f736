// Byte-by-byte comparison of two files in 2,048,000-byte cycles.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// 1 same content, 100 different, -1 the first file cannot be opened or read,
// -2 the second. Both files are closed on return, the first before the second.
[[nodiscard]] std::int16_t of_file_same(main_state& w, host& h, std::u16string_view as_file1,
                                        std::u16string_view as_file2, std::uint64_t aul_sizebytes,
                                        std::u16string_view as_progressing);

}  // namespace ds
