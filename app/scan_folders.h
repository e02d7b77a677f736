// Editing the scan-folder list and keeping it in "dupsweeper_scanpath.dll".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// Appends an empty row (extension ".*").
void cb_add_clicked(main_state& w);
// Deletes the current row of dw_1, if any.
void cb_del_clicked(main_state& w);
// Click in dw_1: the folder picker for the b_path button of a row.
void dw_1_clicked(main_state& w, host& h, long row, std::string_view dwo_name);
// The picker's first start folder: "D:\" on Windows, the home folder elsewhere.
std::u16string default_picker_folder();

// "设为参照文件夹" on row `row` of dw_1, or off; false for a bad row.
bool set_reference_folder(main_state& w, long row, bool on);
[[nodiscard]] bool is_reference_folder(const main_state& w, long row);
// The paths of the reference folders, and of every scan folder, in list order
// (rows without a path left out).
[[nodiscard]] std::vector<std::u16string> reference_folders(const main_state& w);
[[nodiscard]] std::vector<std::u16string> scan_folder_paths(const main_state& w);

// A scan-folder file is never longer: a longer one is no list of folders, and
// is neither read nor written over.
inline constexpr std::uint64_t max_scanpath_bytes = 16u << 20;

// Loads the scan-folder file from is_program_path (line 1 skipped); a missing or
// unreadable file, or no program folder, leaves the list empty. A line's third
// field, when there is one, is the reference mark. False (and
// w.scanpath_refused set) for a file over max_scanpath_bytes, which stays as it is.
bool load_scan_folders(main_state& w);
// Saves the list (atomically where a file can be made beside it); returns false
// when the write failed, there is no program folder or the file was refused at
// the start, and then writes nothing. Path and extension a line, as the file
// always held; only a list with a reference folder gives each line a third
// field, its mark, which programs that read two fields pass over.
bool save_scan_folders(const main_state& w);
// The window's message for a scan-folder file refused at the start.
[[nodiscard]] std::u16string scanpath_refused_text();

}  // namespace ds
