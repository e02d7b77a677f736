// The tab-separated UTF-16LE text export of a grid and its import.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "grid/grid.h"

namespace ds {

// Who reads a text export. The program's own files keep every name byte exactly,
// as lone surrogates that only this program reads back; a list for people and
// other programs is valid UTF-16, with U+FFFD for a lone surrogate.
enum class text_for { program, others };

// Told how many rows of how many an export has written; false abandons the export.
using export_progress = std::function<bool(long done, long total)>;

// Writes the rows on show in the current order, for the reader given: BOM, heading
// line (when headings), one CRLF line per row, columns in column-number order, tab
// separated. A field with a tab, CR, LF or double quote is quoted with inner quotes
// doubled. The file is replaced atomically: on failure the old file stays as it
// was. Only for the program's own files, where no temporary file can be made next
// to it, is an existing file rewritten in place and flushed instead. progress, when
// given, is called after every chunk of rows. Returns 1, -1 on failure, or 0 when
// progress abandoned it (no file left behind, the old one untouched).
int saveas_text(const grid& g, const std::filesystem::path& file, bool headings = true,
                const export_progress& progress = {}, text_for reader = text_for::program);
// The same text in memory (UTF-16LE bytes, BOM included).
std::string export_text_bytes(const grid& g, bool headings = true,
                              text_for reader = text_for::program);
// The same bytes for a stream: handed to sink(bytes) in order, the BOM and
// heading line first, then chunks of whole lines, so memory stays at one small
// chunk. Stops and returns false as soon as sink returns false.
bool export_text_stream(const grid& g, bool headings,
                        const std::function<bool(std::string_view)>& sink,
                        text_for reader = text_for::program);

// Appends one row per line from first_line on (1 = first line of the file). Reads
// UTF-16LE with or without BOM, and UTF-8. An empty or missing field gives the
// empty string in a string column and no value in the others (so a line of one
// field gives an empty second field); extra fields are ignored. Returns the number of rows added,
// or -1 if the file cannot be read.
long importfile_text(grid& g, const std::filesystem::path& file, long first_line = 1);

// Writes bytes to file through a temporary file in the same folder, flushed and
// renamed over the old one. Returns false (old file untouched) on any failure.
bool write_file_atomic(const std::filesystem::path& file, std::string_view bytes);

}  // namespace ds
