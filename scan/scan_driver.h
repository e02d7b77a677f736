// The scan command: the scan-folder list into a fresh file list and the results file.
#pragma once

#include <cstdint>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "fs/file_writer.h"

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

// What one scan did beyond the rows it listed, for the command line's summary.
struct scan_report {
    std::vector<std::int16_t> walk_results;  // as above
    std::uint32_t entries = 0;               // directory entries read
    std::uint32_t hidden_or_system_skipped = 0;
    std::uint32_t folders_beyond_depth = 0;
    std::uint32_t subfolders_unsearchable = 0;
    // Whether the results file was written; false also when the scan was
    // stopped or main_state::save_results is off (save_tried tells them apart).
    bool saved = false;
    bool save_tried = false;
    write_status save_status;  // why the results file was not written
};
void ue_scan_files(main_state& w, host& h, scan_report& report);

}  // namespace ds
