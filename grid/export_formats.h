// The formats the file list is exported in, one row each: the extension that
// chooses it, its type in the Save As dialog, its words in the command line's
// help and in the documents, whether it may go to standard output, and its
// writer. The window's Save As filter, the command line's --export (and its
// names of standard output), the refusal of any other name and the generated
// lines of the documents all read this table; a new format is a row in
// grid/export_formats.cpp and its writer.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fs/file_writer.h"
#include "grid/grid.h"
#include "grid/textfile.h"

namespace ds {

// What one writer did.
struct export_result {
    bool ok = false;
    std::u16string reason;       // why it failed, for the window (empty when ok)
    bool abandoned = false;      // progress said stop: nothing written, nothing to report
    std::string reason_english;  // the same for the command line
    write_status written;        // the file writer's part in a failure, if any
    // Refused for the name alone, before anything was written: another name may do.
    bool name_refused = false;
};

struct export_format_row {
    std::u16string_view extension;  // with its dot, in lower case; a name's matches in any case
    std::u16string_view label;      // the type the Save As dialog offers
    std::string_view help;          // after the extension in the command line's help
    std::string_view text;          // before the extension in the man pages and after it in docs
    // It may be written to a stream (--export -.csv): written front to back, never
    // gone over again (a workbook is not: its archive is finished at the end).
    bool streams;
    // Writes the rows on show of g to file, in the current order, for people and
    // other programs; the old file stays as it was on failure.
    export_result (*write)(const grid& g, const std::filesystem::path& file,
                           const export_progress& progress);
    // Whether this build can write it; nullptr: always.
    bool (*available)() = nullptr;
};

// Every format, in the order the Save As dialog offers them.
[[nodiscard]] std::span<const export_format_row> export_formats();
// The format a name's extension chooses (any letter case); nullptr for another
// extension or none. A name that is only the extension (".csv") has none.
[[nodiscard]] const export_format_row* export_format_of(std::u16string_view name);
// The extensions, for a message: ".xlsx, .txt, .tsv, .csv".
[[nodiscard]] std::u16string export_extension_list();

}  // namespace ds
