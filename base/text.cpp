/*
 * Converts text between UTF-8 bytes and UTF-16 units, with small helpers around that: cutting and
 * mending text, file-system paths, tab-separated fields, lower case, numbers and hex digits. The
 * two converters work as a pair: from_utf8 turns a byte it can't decode into the unit 0xDC00 +
 * byte, and to_utf8 turns such a unit back, so a change to one must be matched in the other.
 * Outside Windows the path functions rely on that pair. No state is shared between calls, and
 * last_characters and tab_fields return views into the caller's text, which must outlive them.
 */
#include "base/text.h"

#include <charconv>

namespace ds {

std::u16string from_utf8(std::string_view s) {
    // Written through a pointer into room for the longest result (one unit per
    // byte); names are converted a folder at a time, so this loop is a scan's.
    std::u16string out(s.size(), u'\0');
    char16_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            *o++ = c;
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0, min = 0;
        // The lead byte gives the length, its payload bits and the smallest value that needs this
        // length. C3 A9 starts with cp = 3 and min = 0x80, and the second byte makes it (3 << 6) |
        // 0x29 = 0xE9. A stray continuation byte matches no case and leaves len at 0.
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
            min = 0x10000;
        }
        // The length test comes before the loop reads p[i + k], so a sequence cut off by the end
        // of the text is refused without reading past it.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        // Just one byte is consumed, and decoding starts again at the next one: E2 82 41 gives
        // U+DCE2, U+DC82 and 'A'. UTF-8 that spells a surrogate, such as ED B2 80 for U+DC80, also
        // lands here and becomes three units, so it can't be confused with an escaped byte 80.
        if (!ok) {
            *o++ = static_cast<char16_t>(0xDC00 + c);  // c >= 0x80: U+DC80..U+DCFF
            ++i;
            continue;
        }
        if (cp >= 0x10000) {  // four bytes give two units
            cp -= 0x10000;
            *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
        i += len;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::string to_utf8(std::u16string_view s) {
    std::string out;
    to_utf8(s, out);
    return out;
}

void to_utf8(std::u16string_view s, std::string& out) {
    // Room for the longest result (three bytes per unit): every file the check
    // opens has its path converted.
    out.resize(s.size() * 3);
    out.resize(to_utf8(s, out.data()));
}

std::size_t to_utf8(std::u16string_view s, char* out) {
    char* o = out;
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = s[i];
        if (cp < 0x80) {
            *o++ = static_cast<char>(cp);
            continue;
        }
        // A real pair must be tested before the raw-byte range, since its low half may lie in
        // U+DC80..U+DCFF. D83D DC80 gives 0x10000 + (0x3D << 10) + 0x80 = U+1F480, not a byte 80.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            *o++ = static_cast<char>(cp - 0xDC00);  // a raw byte of a name
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {  // a pair of units: four bytes for two
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return static_cast<std::size_t>(o - out);
}

namespace {

bool is_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Steps back from the end one character at a time, taking both halves of a pair in one step. For
// 'a', D83D, DE00, 'b' and n = 2, start goes 4, 3, then 2 and on to 1, so three units are
// returned.
std::u16string_view last_characters(std::u16string_view text, std::size_t n) {
    std::size_t start = text.size();
    for (std::size_t k = 0; k < n && start > 0; ++k) {
        --start;
        if (start > 0 && is_low(text[start]) && is_high(text[start - 1])) --start;
    }
    return text.substr(start);
}

// The index must be below text.size(), as text[i] is read unchecked; the neighbours are read after
// a bounds test.
bool lone_surrogate_at(std::u16string_view text, std::size_t i) {
    const char16_t c = text[i];
    if (is_high(c)) return i + 1 >= text.size() || !is_low(text[i + 1]);
    if (is_low(c)) return i == 0 || !is_high(text[i - 1]);
    return false;
}

std::u16string well_formed(std::u16string_view text) {
    std::u16string out(text);
    // One unit replaces one unit, so the length stays the same and i means the same place in text
    // and out.
    for (std::size_t i = 0; i < out.size(); ++i)
        if (lone_surrogate_at(text, i)) out[i] = u'\uFFFD';
    return out;
}

std::u16string to_u16(long long n) {
    // The longest value, the lowest 64-bit number, takes 20 characters with its sign, so 24 are
    // enough.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    return std::u16string(buf, r.ptr);
}

std::filesystem::path to_fs_path(std::u16string_view text) {
#ifdef _WIN32
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
    return std::filesystem::path(to_utf8(text));
#endif
}

std::u16string from_fs_path(const std::filesystem::path& p) {
#ifdef _WIN32
    const std::wstring& w = p.native();
    return std::u16string(w.begin(), w.end());
#else
    return from_utf8(p.native());
#endif
}

// Empty fields are kept, so field positions stay fixed: "a", tab, tab, "b" gives three fields, and
// an empty line gives one empty field.
std::vector<std::string_view> tab_fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', pos);
        out.push_back(line.substr(pos, tab == line.npos ? line.npos : tab - pos));
        if (tab == line.npos) return out;
        pos = tab + 1;
    }
}

// Maps one unit to one unit, so lengths and indexes survive lowering. Each block has its own
// distance between cases, and a unit that fits none is returned unchanged.
char16_t lower_unit(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // 0xD7 is the multiplication sign, which sits among the capital letters but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs of upper/lower letters; U+0130 (dotted I) and U+0138 have no simple pair.
        if ((c <= 0x12F || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0)
            return static_cast<char16_t>(c + 1);
        // In these two stretches the capitals are the odd values, the reverse of the even ones
        // above: 0x139 becomes 0x13A.
        if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1)
            return static_cast<char16_t>(c + 1);
        if (c == 0x178) return 0xFF;
        return c;
    }
    // The accented Greek capitals lie at irregular distances from their small letters, so they are
    // mapped apart from the plain +32 run: 0x388 + 37 = 0x3AD, 0x38E + 63 = 0x3CD. 0x3A2 is an
    // unassigned gap in that run.
    if (c >= 0x386 && c <= 0x3AB) {
        if (c >= 0x391 && c != 0x3A2) return static_cast<char16_t>(c + 32);
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 37);
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 63);
        return c;
    }
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 32);
    return c;
}

void lower_in_place(std::u16string& s) {
    for (auto& c : s) c = lower_unit(c);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_hex(std::string& out, unsigned char byte, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
}

}  // namespace ds
