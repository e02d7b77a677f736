// UTF-16 to UTF-8 and back for every code point, every lone surrogate and
// every byte sequence that is not UTF-8, against an encoding written out plainly
// here: a valid sequence is exactly the encoding of the code point it spells,
// and every byte of anything else is kept as U+DC80..U+DCFF.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace ds {
namespace {

// The UTF-8 of a code point, by the table of the standard.
std::string encode(char32_t cp) {
    std::string s;
    auto put = [&](unsigned v) { s.push_back(static_cast<char>(v)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
    return s;
}

// The UTF-16 of a code point.
void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
}

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// What from_utf8 must give for bytes: from the left, the code point whose
// encoding the bytes start with, else the first byte alone (U+DC80..U+DCFF
// for one that is not ASCII).
std::u16string expected_decoding(std::string_view bytes) {
    std::u16string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const std::size_t len = c < 0x80                ? 1
                                : c >= 0xC0 && c < 0xE0 ? 2
                                : c >= 0xE0 && c < 0xF0 ? 3
                                : c >= 0xF0 && c < 0xF8 ? 4
                                                        : 0;
        if (len > 0 && i + len <= bytes.size()) {
            char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
            for (std::size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            if (cp <= 0x10FFFF && !is_surrogate(cp) && encode(cp) == bytes.substr(i, len)) {
                append_utf16(out, cp);
                i += len;
                continue;
            }
        }
        out.push_back(c < 0x80 ? char16_t(c) : static_cast<char16_t>(0xDC00 + c));
        ++i;
    }
    return out;
}

TEST(UtfRoundTrip, EveryCodePoint) {
    // In runs of 4096 code points, so that a failure names where it is.
    for (char32_t from = 0; from <= 0x10FFFF; from += 4096) {
        std::u16string text;
        std::string utf8;
        for (char32_t cp = from; cp < from + 4096 && cp <= 0x10FFFF; ++cp) {
            if (is_surrogate(cp)) continue;
            append_utf16(text, cp);
            utf8 += encode(cp);
        }
        ASSERT_EQ(to_utf8(text), utf8)
            << "code points from U+" << std::hex << static_cast<unsigned>(from);
        ASSERT_EQ(from_utf8(utf8), text)
            << "code points from U+" << std::hex << static_cast<unsigned>(from);
    }
}

TEST(UtfRoundTrip, EveryLoneSurrogate) {
    for (char32_t s = 0xD800; s <= 0xDFFF; ++s) {
        SCOPED_TRACE(static_cast<unsigned>(s));
        const auto unit = static_cast<char16_t>(s);
        // A raw byte of a name goes back to its byte; any other lone surrogate,
        // which no UTF-8 can hold, becomes U+FFFD.
        const bool raw_byte = s >= 0xDC80 && s <= 0xDCFF;
        const std::string one =
            raw_byte ? std::string(1, static_cast<char>(s - 0xDC00)) : encode(0xFFFD);
        for (const auto& [text, utf8] : {
                 std::pair{std::u16string(1, unit), one},
                 std::pair{u"a" + std::u16string(1, unit) + u"中", "a" + one + encode(u'中')},
                 // Surrogates in the wrong order, or doubled, pair with nothing.
                 std::pair{std::u16string(2, unit), one + one},
                 std::pair{std::u16string(1, unit) + u"\U0001F600", one + encode(0x1F600)},
             }) {
            EXPECT_EQ(to_utf8(text), utf8);
            if (raw_byte) {
                EXPECT_EQ(from_utf8(utf8), text);
            }
        }
    }
    // A high surrogate before a raw byte's unit is a pair, not a byte.
    const std::u16string pair = {char16_t(0xD800), char16_t(0xDC80)};
    EXPECT_EQ(to_utf8(pair), encode(0x10080));
}

// Bytes are converted in one long text of sequences, each followed by "a"
// (which no sequence can swallow), and compared with the plain decoding; on a
// difference the first sequence that differs is named. each(emit) calls emit
// with every sequence.
template <class Each>
void expect_sequences(Each each) {
    std::string bytes;
    std::u16string want;
    each([&](std::string_view seq) {
        bytes += seq;
        bytes += 'a';
        want += expected_decoding(seq);
        want += u'a';
    });
    const std::u16string got = from_utf8(bytes);
    if (got != want) {
        std::string first;
        bool found = false;
        each([&](std::string_view seq) {
            if (!found && from_utf8(seq) != expected_decoding(seq)) {
                first = seq;
                found = true;
            }
        });
        ASSERT_TRUE(found) << "the sequences differ only together";
        ASSERT_EQ(from_utf8(first), expected_decoding(first))
            << "bytes " << ::testing::PrintToString(first);
    }
    ASSERT_TRUE(to_utf8(got) == bytes) << "the bytes do not come back";
}

std::string_view bytes_of(std::initializer_list<unsigned> b, char* room) {
    std::size_t n = 0;
    for (unsigned x : b) room[n++] = static_cast<char>(x);
    return {room, n};
}

TEST(UtfRoundTrip, EveryByteAndPairOfBytes) {
    char room[4];
    expect_sequences([&](auto emit) {
        for (unsigned b = 0; b < 256; ++b) emit(bytes_of({b}, room));
        for (unsigned b = 0; b < 65536; ++b) emit(bytes_of({b >> 8, b & 0xFF}, room));
    });
    // Each byte that is not ASCII, alone, is its own lone surrogate.
    for (unsigned b = 0x80; b < 256; ++b) {
        EXPECT_EQ(from_utf8(std::string(1, static_cast<char>(b))),
                  std::u16string(1, static_cast<char16_t>(0xDC00 + b)));
    }
}

TEST(UtfRoundTrip, EveryThreeByteSequenceOfAThreeByteLead) {
    char room[4];
    for (unsigned lead = 0xE0; lead < 0xF0; ++lead) {
        SCOPED_TRACE(lead);
        expect_sequences([&](auto emit) {
            for (unsigned b = 0; b < 65536; ++b) emit(bytes_of({lead, b >> 8, b & 0xFF}, room));
        });
    }
}

// Four-byte leads up to F7 spell values up to U+1FFFFF: past U+10FFFF they are
// not UTF-8, so each of their bytes is kept.
TEST(UtfRoundTrip, EveryFourByteSequenceOfContinuationBytes) {
    char room[4];
    for (unsigned lead = 0xF0; lead < 0x100; ++lead) {
        SCOPED_TRACE(lead);
        expect_sequences([&](auto emit) {
            for (unsigned b = 0; b < (1u << 18); ++b)
                emit(bytes_of({lead, 0x80 | (b >> 12), 0x80 | ((b >> 6) & 0x3F), 0x80 | (b & 0x3F)},
                              room));
            // The same lead before bytes that do not continue it.
            for (unsigned b = 0; b < 256; ++b)
                for (const unsigned last : {0x80u, 0xBFu, unsigned('z')})
                    emit(bytes_of({lead, b, 0x80, last}, room));
        });
    }
    EXPECT_EQ(from_utf8("\xF4\x90\x80\x80"), (std::u16string{char16_t(0xDCF4), char16_t(0xDC90),
                                                             char16_t(0xDC80), char16_t(0xDC80)}));
    EXPECT_EQ(from_utf8("\xF4\x8F\xBF\xBF"), u"\U0010FFFF");
}

}  // namespace
}  // namespace ds
