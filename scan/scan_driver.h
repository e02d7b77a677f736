// The scan command: the scan-folder list into a fresh file list and the results file.
#pragma once

#include <cstdint>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// What one scan did.
struct scan_result {
    // Per scan-folder row, in row order: the walker's result (1, -1 the folder
    // could not be searched, -100 stopped), or 0 for a row skipped for its empty path.
    std::vector<std::int16_t> walk_results;
    long rows = 0;              // files listed
    std::uint32_t entries = 0;  // directory entries read
    // What the walks passed over.
    std::uint32_t hidden_or_system_skipped = 0;
    std::uint32_t folders_beyond_depth = 0;
    std::uint32_t subfolders_unsearchable = 0;
    bool stopped = false;
    // Whether the results file was written; false also when the scan was
    // stopped or main_state::save_results is off (save_tried tells them apart).
    bool saved = false;
    bool save_tried = false;
};

// The scan's work, as ue_scan_files does it, with what it did: the list
// emptied, every usable scan-folder row walked under the progress window, and
// the results file written unless stopped or there is no program folder.
scan_result scan_files(main_state& w, host& h);

// Click of cb_scandisk: lock, ue_scan_files, unlock.
void cb_scandisk_clicked(main_state& w, host& h);
// The scan driver (the window reads nothing of its result).
void ue_scan_files(main_state& w, host& h);

}  // namespace ds
