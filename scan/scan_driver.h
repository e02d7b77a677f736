// The scan command: the scan-folder list into a fresh file list and the results file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "fs/file_writer.h"
#include "fs/platform.h"
#include "scan/n_filetouch.h"

namespace ds {

// A scan folder whose search could not start, and why, as it was during the scan.
struct unsearchable_folder {
    long row = 0;  // in the scan-folder list
    std::u16string path;
    plat::folder_error why = plat::folder_error::other;
};

// What one scan did.
struct scan_result {
    // Per scan-folder row, in row order: the walker's result (1, -1 the folder
    // could not be searched, -100 stopped), or 0 for a row skipped for its empty
    // path. A row naming a file (walk_options::file_rows) gives 1 when the file
    // was listed, -1 when it is neither a folder nor a regular file.
    std::vector<std::int16_t> walk_results;
    // The rows whose result is -1, in row order.
    std::vector<unsearchable_folder> unsearchable;
    long rows = 0;              // files listed
    std::uint32_t entries = 0;  // directory entries read
    // What the walks passed over.
    std::uint32_t hidden_or_system_skipped = 0;
    // Entries no path can name (under Wine, Linux names holding "\" or ":").
    std::uint32_t unnamable_skipped = 0;
    std::uint32_t folders_beyond_depth = 0;
    std::uint32_t subfolders_unsearchable = 0;
    std::vector<unsearchable_subfolder> unsearchable_subfolders;  // those, in walk order
    // What the command line's filters passed over (walk_options).
    std::uint32_t excluded = 0;
    std::uint32_t outside_sizes = 0;
    std::uint32_t folders_other_device = 0;
    // How many entries each exclusion pattern (walk_options::excludes) excluded.
    std::vector<std::uint64_t> exclusion_hits;
    bool stopped = false;
    // Whether the results file was written; false also when the scan was
    // stopped or main_state::save_results is off (save_tried tells them apart).
    bool saved = false;
    bool save_tried = false;
    write_status save_status;  // why the results file was not written
};

// The scan's work, as ue_scan_files does it, with what it did: the list
// emptied, every usable scan-folder row walked under the progress window, and
// the results file written unless stopped or there is no program folder.
scan_result scan_files(main_state& w, host& h);

// The scan's closing count text in the progress window: "共找到符合的文件: N个,保存结果..."
// after a scan that ran to its end, the stopped form after Stop.
std::u16string scan_count_text(const scan_result& r);
// The reason a scan folder could not be searched, as the window names it.
std::u16string_view folder_problem_text(plat::folder_error why);
// What the window tells after a scan that was stopped, left folders beyond the
// depth unentered (with their count) or met a scan folder it could not search
// (each named with its reason); empty after a scan that went well and whole,
// which ends without a message as it always did.
std::u16string scan_closing_text(const scan_result& r);
// The scan's outcome in one line for the window's status line: the count, and
// the folders the depth left out.
std::u16string scan_status_text(const scan_result& r);

// Click of cb_scandisk: lock, ue_scan_files, unlock.
void cb_scandisk_clicked(main_state& w, host& h);
// The scan driver, and scan_closing_text in a message box when it is not empty.
void ue_scan_files(main_state& w, host& h);

}  // namespace ds
