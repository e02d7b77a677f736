// Editing the scan-folder list and keeping it in "dupsweeper_scanpath.dll".
#pragma once

#include <string_view>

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

// A scan-folder file is never longer: a longer one is no list of folders, and
// is neither read nor written over.
inline constexpr std::uint64_t max_scanpath_bytes = 16u << 20;

// Loads the scan-folder file from is_program_path (line 1 skipped); a missing or
// unreadable file, or no program folder, leaves the list empty. False (and
// w.scanpath_refused set) for a file over max_scanpath_bytes, which stays as it is.
bool load_scan_folders(main_state& w);
// Saves the list (atomically where a file can be made beside it); returns false
// when the write failed, there is no program folder or the file was refused at
// the start, and then writes nothing.
bool save_scan_folders(const main_state& w);
// The window's message for a scan-folder file refused at the start.
[[nodiscard]] std::u16string scanpath_refused_text();

}  // namespace ds
