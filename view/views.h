// The view commands of the file list: show all, show the duplicate groups, export.
#pragma once

#include <chrono>

#include "app/host.h"
#include "grid/grid.h"

namespace ds {

// No filter; sorted by extension, size, creation date, group.
void cb_showall_clicked(grid& dw_2);
// Only rows with filegroup > 0; sorted by group, mark, creation date.
void cb_repeat_clicked(grid& dw_2);
// The filter of that view: the list shows the duplicate groups while it is set.
inline constexpr const char* repeat_filter = "filegroup > 0";
// How long an export runs quietly before it locks the controls and shows its progress.
inline constexpr std::chrono::milliseconds export_quiet_time{250};
// Save As through the host, then an .xlsx workbook or the UTF-16 text; a failure
// is reported in one message box. An export that outlasts quiet shows the rows
// written in the progress window, and its Stop abandons the export.
void cb_saveas_clicked(const grid& dw_2, host& h,
                       std::chrono::milliseconds quiet = export_quiet_time);

}  // namespace ds
