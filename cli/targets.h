// The files the command line writes, judged before the scan: --export's place
// and format, and whether --export and --results can be written at all.
#pragma once

#include <string>

#include "cli/options.h"
#include "grid/export_formats.h"

namespace ds::cli {

// Where --export writes and in which format: "-" (the .tsv format) and "-.tsv",
// "-.txt", "-.csv" are standard output; any other name in the format its
// extension names. Empty why when it may be written, as far as can be told
// before the scan.
struct export_place {
    std::u16string target;
    const export_format_row* format = nullptr;
    std::string why;
};
[[nodiscard]] export_place export_place_of(const std::string& given);

// What can be judged of the files to write before anything is scanned: a run
// that could not write them ends here (exit_usage, with a line), before it
// does anything; exit_done otherwise.
[[nodiscard]] int refuse_before_scan(const options& opt);

}  // namespace ds::cli
