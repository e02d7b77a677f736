// The scan command: the scan-folder list into a fresh file list and the results file.
#pragma once

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// Click of cb_scandisk: lock, ue_scan_files, unlock.
void cb_scandisk_clicked(main_state& w, host& h);
// The scan driver. Writes is_program_path + "dupsweeper.dat" unless stopped.
void ue_scan_files(main_state& w, host& h);

}  // namespace ds
