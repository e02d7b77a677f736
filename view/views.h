// The view commands of the file list: show all, show the duplicate groups, export.
#pragma once

#include "app/host.h"
#include "grid/grid.h"

namespace ds {

// No filter; sorted by extension, size, creation date, group.
void cb_showall_clicked(grid& dw_2);
// Only rows with filegroup > 0; sorted by group, mark, creation date.
void cb_repeat_clicked(grid& dw_2);
// Save As through the host, then an .xlsx workbook or the UTF-16 text; a failure
// is reported in one message box.
void cb_saveas_clicked(const grid& dw_2, host& h);

}  // namespace ds
