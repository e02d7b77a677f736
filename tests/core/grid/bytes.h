// Byte helpers shared by the tests of the list's files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "grid/textfile.h"

namespace ds::testing {

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// UTF-16LE bytes of a text, as the export writes it.
inline std::string le_bytes(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The text export of the rows on show as one string, as a stream gets it.
inline std::string text_bytes(const grid& g, bool headings = true,
                              text_for reader = text_for::program) {
    std::string out;
    (void)export_text_stream(
        g, headings,
        [&](std::string_view bytes) {
            out.append(bytes);
            return true;
        },
        reader);
    return out;
}

}  // namespace ds::testing
