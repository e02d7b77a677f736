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

// Loads the scan-folder file from is_program_path (line 1 skipped); a missing or
// unreadable file, or no program folder, leaves the list empty.
void load_scan_folders(main_state& w);
// Saves the list (atomically where a file can be made beside it); returns false
// when the write failed or there is no program folder, and then writes nothing.
bool save_scan_folders(const main_state& w);

}  // namespace ds
