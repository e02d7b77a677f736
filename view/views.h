// The view commands of the file list: show all, show the duplicate groups, export.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "fs/file_writer.h"
#include "grid/export_formats.h"
#include "grid/grid.h"

namespace ds {

// What a view shows.
struct view_result {
    long rows = 0;    // rows on show
    long groups = 0;  // duplicate groups among them
    long copies = 0;  // rows marked as copies (repeat 1) among them
};

// What the rows on show hold.
view_result what_is_shown(const grid& dw_2);
// No filter; sorted by extension, size, creation date, group.
void cb_showall_clicked(grid& dw_2);
// Only rows with filegroup > 0; sorted by group, mark, creation date.
void cb_repeat_clicked(grid& dw_2);
// The filter of that view: the list shows the duplicate groups while it is set.
inline constexpr const char* repeat_filter = "filegroup > 0";
// cb_repeat_clicked, with what it shows.
view_result show_duplicates(grid& dw_2);

// A click on a heading of the file list: the rows on show sorted by grid column
// `column`, each duplicate group kept together (the groups ordered by their
// least value of the column, or their greatest when descending; rows of no
// group by their own value), within a group its kept rows first, then its
// copies by the column. The sizes sort by the bytes.
void sort_by_column(grid& dw_2, int column, bool descending);
// The sort keys of that.
std::string column_sort_keys(int column, bool descending);
// The direction of a heading's first click: the sizes largest first, the rest
// ascending.
bool descending_first(int column);

// The search field: the rows on show narrowed to those whose path holds `text`
// (letters in either case) and every row of their duplicate groups; ""
// shows what the view shows. Both views keep it; a new scan or check clears it.
void search_paths(grid& dw_2, std::u16string_view text);

// What one export did.
struct export_outcome {
    bool written = false;
    bool stopped = false;        // Stop abandoned it: the old file stays as it was
    std::u16string target;       // the file, with the extension added when it had none
    std::u16string reason;       // why it failed (empty when written or stopped)
    long rows = 0;               // rows on show, one line or sheet row each
    std::string reason_english;  // the same for the command line
    // Refused for the name alone, before anything was written: another name may do.
    bool name_refused = false;
    write_error error = write_error::none;  // the file writer's part in a failure
};

// How long an export runs quietly before it locks the controls and shows its progress.
inline constexpr std::chrono::milliseconds export_quiet_time{250};
// The file types the Save As dialog offers: the export formats this build writes
// (grid/export_formats.h).
std::vector<file_type> export_types();
// The export of the rows on show to target, in the format its extension names.
// Refused, with nothing written, for a name with another extension or none, and
// for what the file writer refuses (a folder, a read-only file ...). An export
// that outlasts quiet locks the controls and shows the rows written in the
// progress window, whose Stop abandons it.
export_outcome export_file(const grid& dw_2, host& h, std::u16string_view target,
                           std::chrono::milliseconds quiet = export_quiet_time);
// The same in the format given, whatever the name ("-": standard output).
export_outcome export_as(const grid& dw_2, host& h, std::u16string_view target,
                         const export_format_row& format,
                         std::chrono::milliseconds quiet = export_quiet_time);
// The same for a name chosen in the Save As dialog: a name without an extension
// gets the chosen type's.
export_outcome export_list(const grid& dw_2, host& h, const save_choice& choice,
                           std::chrono::milliseconds quiet = export_quiet_time);
// The message of a failed export.
std::u16string export_failure_text(const export_outcome& r);
// The message of one that was written: "导出完毕!共 N 行" and the file.
std::u16string export_done_text(const export_outcome& r);
// Save As through the host, then export_list; the rows and the file written,
// or a failure, are told in one message box. When the name itself was refused
// (a read-only file, another extension, a folder), the dialog comes again for
// another name.
void cb_saveas_clicked(const grid& dw_2, host& h,
                       std::chrono::milliseconds quiet = export_quiet_time);

}  // namespace ds
