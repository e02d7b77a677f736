// The text export of a grid: the tab-separated UTF-16LE text of the program's
// own files, and the text formats of the lists for others. Reading it back:
// grid/text_import.h.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "fs/file_writer.h"
#include "grid/grid.h"

namespace ds {

// Who reads a text export. The program's own files keep every name byte exactly,
// as lone surrogates that only this program reads back; a list for people and
// other programs is valid UTF-16, with U+FFFD for a lone surrogate; one that a
// spreadsheet opens (.csv, .txt) has, beyond that, every text cell that starts
// as a formula does (= + - @, a tab or a CR) made inert by a leading "'", as
// OWASP advises, so that a file named "=1+1" is shown, not run.
enum class text_for { program, others, spreadsheets };

// The text formats: the tab-separated UTF-16LE text (BOM, CR LF) of the program's
// own files and of a .txt export; the same in UTF-8 without BOM and with LF for
// .tsv; RFC 4180 CSV in UTF-8 (commas, CR LF, a BOM so that spreadsheets take it
// as UTF-8) for .csv. Each quotes a field that holds its separator, CR, LF or a
// double quote, with inner quotes doubled.
enum class text_format { utf16_tab, utf8_tab, utf8_csv };

// Told how many rows of how many an export has written; false abandons the export.
using export_progress = std::function<bool(long done, long total)>;

// Writes the rows on show in the current order, for the reader given: BOM, heading
// line (when headings), one line per row, columns in column-number order, in the
// format given. The file goes through the file writer (fs/file_writer.h): on
// failure the old file stays as it was. Only for the program's own files, where no
// temporary file can be made next to it, is an existing file rewritten in place.
// progress, when given, is called after every chunk of rows. Returns 1, -1 on
// failure (why, when given, says why), or 0 when progress abandoned it (no file
// left behind, the old one untouched).
int saveas_text(const grid& g, const std::filesystem::path& file, bool headings = true,
                const export_progress& progress = {}, text_for reader = text_for::program,
                text_format format = text_format::utf16_tab, write_status* why = nullptr);
// The same bytes (UTF-16LE, BOM included) for a stream: handed to sink(bytes) in
// order, the BOM and heading line first, then chunks of whole lines, so memory
// stays at one small chunk. Stops and returns false as soon as sink returns false.
bool export_text_stream(const grid& g, bool headings,
                        const std::function<bool(std::string_view)>& sink,
                        text_for reader = text_for::program);

}  // namespace ds
