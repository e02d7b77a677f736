// The scan command: the scan-folder list into a fresh file list and the results file.
#pragma once

#include <cstdint>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// Click of cb_scandisk: lock, ue_scan_files, unlock.
void cb_scandisk_clicked(main_state& w, host& h);
// The scan driver. Writes is_program_path + "dupsweeper.dat" unless stopped or
// there is no program folder.
void ue_scan_files(main_state& w, host& h);
// The same scan; walk_results receives, per scan-folder row in row order, the
// walker's result (1, -1 the folder could not be searched, -100 stopped) or 0
// for a row skipped for its empty path. A failed save is not reported.
void ue_scan_files(main_state& w, host& h, std::vector<std::int16_t>& walk_results);

}  // namespace ds
