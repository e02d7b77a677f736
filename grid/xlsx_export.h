// The Excel workbook (.xlsx) export of a grid: one sheet, a heading row, the rows
// on show in the current order, each cell in its column's own type.
#pragma once

#include <filesystem>
#include <string>

#include "grid/export_formats.h"
#include "grid/grid.h"
#include "grid/textfile.h"

namespace ds {

// Writes the rows on show of g to file as a workbook with one sheet: first the
// column headings, then one row per grid row, columns in number order; numbers
// as numbers, date-times as Excel date-times shown yyyy-mm-dd hh:mm, no value as
// an empty cell. The workbook is built beside the target (its temporary file and
// the library's scratch files in the target's folder) and put in place by the
// file writer, so on failure the old file (if any) stays as it was and no partial
// file is left; the result then carries the reason. Without the library (not
// loadable on this machine) nothing is written and the reason says so. progress,
// when given, is called every few hundred rows and while the workbook is packed;
// false abandons the export.
[[nodiscard]] export_result saveas_xlsx(const grid& g, const std::filesystem::path& file,
                                        const export_progress& progress = {});

// Whether this build can write workbooks at all.
[[nodiscard]] bool xlsx_available();

}  // namespace ds
