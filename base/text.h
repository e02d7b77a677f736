// UTF-16 <-> UTF-8 at the edges. Bytes that are not valid UTF-8 become lone
// surrogates U+DC80..U+DCFF and go back to the same byte, so names round-trip.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ds {

std::u16string from_utf8(std::string_view bytes);
// Lone surrogates U+DC80..U+DCFF give back their byte; other lone surrogates give U+FFFD.
std::string to_utf8(std::u16string_view text);
// The same into `out`, whose room is reused (no allocation once it is large enough).
void to_utf8(std::u16string_view text, std::string& out);
// The same into `out`, which has room for 3 bytes per unit of text; the bytes
// written (no terminating zero).
std::size_t to_utf8(std::u16string_view text, char* out);

// A path text of the core as a file-system path and back, every byte of a name
// kept (on POSIX through the lone surrogates above; on Windows as the same
// UTF-16 code units).
std::filesystem::path to_fs_path(std::u16string_view text);
std::u16string from_fs_path(const std::filesystem::path& p);

// The last n characters of a text (all of it when shorter); a character outside
// the BMP is one character of two code units, and is never cut in half.
std::u16string_view last_characters(std::u16string_view text, std::size_t n);

// True for a surrogate code unit without its partner, which UTF-16 readers refuse
// (on POSIX an undecodable byte of a file name is one).
[[nodiscard]] bool lone_surrogate_at(std::u16string_view text, std::size_t i);
// The text with U+FFFD for every lone surrogate, for files that people and other
// programs read.
std::u16string well_formed(std::u16string_view text);

// Lower case of one UTF-16 unit for the letters file extensions realistically
// use: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and full-width Latin.
// Everything else (CJK included) is kept as it is. The one lower case of the
// program: the walker's extensions, the filters' and the export's.
[[nodiscard]] char16_t lower_unit(char16_t c);
void lower_in_place(std::u16string& s);

// The fields of a line of the program's tab-separated files, in order.
std::vector<std::string_view> tab_fields(std::string_view line);
// Decimal text of a number, as the messages and progress texts show it.
std::u16string to_u16(long long n);
// Hexadecimal digits: the value of one (either case; -1 for any other
// character), and the two of a byte appended to out.
[[nodiscard]] int hex_value(char c);
void append_hex(std::string& out, unsigned char byte, bool upper = false);

}  // namespace ds
