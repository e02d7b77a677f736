// The view commands of the file list: show all, show the duplicate groups, export.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "app/host.h"
#include "grid/grid.h"
#include "grid/xlsx_export.h"

namespace ds {

// No filter; sorted by extension, size, creation date, group.
void cb_showall_clicked(grid& dw_2);
// Only rows with filegroup > 0; sorted by group, mark, creation date.
void cb_repeat_clicked(grid& dw_2);
// How long an export runs quietly before it locks the controls and shows its progress.
inline constexpr std::chrono::milliseconds export_quiet_time{250};
// The export formats, each chosen by the extension of the name (any letter case):
// .xlsx a workbook, .txt the UTF-16 tab-separated text, .tsv the same in UTF-8,
// .csv RFC 4180 CSV in UTF-8.
enum class export_format { xlsx, txt, tsv, csv };
std::optional<export_format> export_format_of(std::u16string_view name);
// The extensions above, for a message.
inline constexpr std::u16string_view export_extensions = u".xlsx, .txt, .tsv, .csv";

// Writes the rows on show to target in the format its extension names. Refused,
// with nothing written, for a name with another extension or none, and for what
// the file writer refuses (a folder, a read-only file ...). An export that
// outlasts quiet locks the controls and shows the rows written in the progress
// window, and its Stop abandons the export (abandoned in the result).
export_result export_list(const grid& dw_2, std::u16string_view target, host& h,
                          std::chrono::milliseconds quiet = export_quiet_time);
// Save As through the host, then export_list; a failure is reported in one
// message box. When the name itself was refused (a read-only file, another
// extension, a folder), the dialog comes again for another name.
void cb_saveas_clicked(const grid& dw_2, host& h,
                       std::chrono::milliseconds quiet = export_quiet_time);

}  // namespace ds
