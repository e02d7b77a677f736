// The view commands of the file list: show all, show the duplicate groups, export.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "app/host.h"
#include "grid/grid.h"

namespace ds {

// What a view shows.
struct view_result {
    long rows = 0;    // rows on show
    long groups = 0;  // duplicate groups among them
    long copies = 0;  // rows marked as copies (repeat 1) among them
};

// No filter; sorted by extension, size, creation date, group.
void cb_showall_clicked(grid& dw_2);
// cb_showall_clicked, with what it shows.
view_result show_all(grid& dw_2);
// Only rows with filegroup > 0; sorted by group, mark, creation date.
void cb_repeat_clicked(grid& dw_2);
// The filter of that view: the list shows the duplicate groups while it is set.
inline constexpr const char* repeat_filter = "filegroup > 0";
// cb_repeat_clicked, with what it shows.
view_result show_duplicates(grid& dw_2);

// What one export did.
struct export_outcome {
    bool written = false;
    bool stopped = false;   // Stop abandoned it: the old file stays as it was
    std::u16string target;  // the file, with the extension added when it had none
    std::u16string reason;  // why it failed (empty when written or stopped)
    long rows = 0;          // rows on show, one line or sheet row each
};

// How long an export runs quietly before it locks the controls and shows its progress.
inline constexpr std::chrono::milliseconds export_quiet_time{250};
// The file types the Save As dialog offers, the workbook first when this build writes one.
std::vector<file_type> export_types();
// The export's work for a chosen name: the name's own extension decides the
// format (.xlsx a workbook, .txt the UTF-16 text), a name without one gets the
// chosen type's; an export that outlasts quiet locks the controls and shows the
// rows written in the progress window, whose Stop abandons it.
export_outcome export_list(const grid& dw_2, host& h, const save_choice& choice,
                           std::chrono::milliseconds quiet = export_quiet_time);
// The message of a failed export.
std::u16string export_failure_text(const export_outcome& r);
// Save As through the host, then export_list; a failure is reported in one
// message box.
void cb_saveas_clicked(const grid& dw_2, host& h,
                       std::chrono::milliseconds quiet = export_quiet_time);

}  // namespace ds
