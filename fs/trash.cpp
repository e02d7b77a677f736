// The trash's info files, alike on every platform.
#include "fs/trash.h"

#include "base/datetime.h"
#include "base/text.h"

namespace ds::plat {
namespace {

// '%' is not in this set, so trash_escape encodes it too and trash_unescape gives back the same
// bytes.
bool unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
           c == ')' || c == '/';
}

}  // namespace

std::string trash_escape(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative; the cast keeps them in 128
        // to 255.
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            append_hex(out, c, true);
        }
    }
    return out;
}

std::string trash_unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be there: the '%' of "a%4" has only one after it and is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, a '/'.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string trash_info_text(std::string_view path_bytes, std::int64_t unix_seconds) {
    // A newline in the path is escaped, so it cannot begin a line of its own here.
    return "[Trash Info]\nPath=" + trash_escape(path_bytes) +
           "\nDeletionDate=" + local_time_text(unix_seconds, 'T', ':') + "\n";
}

std::error_code recycle_refused() { return {2, refused().category()}; }

// Equality compares the category too, so a 2 from another category does not match.
bool not_recyclable(const std::error_code& e) { return e == recycle_refused(); }

}  // namespace ds::plat
