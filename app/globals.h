// Program-wide settings shared by the window, the scan driver and the walker,
// and the fixed column numbers of the two lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/path_rules.h"

namespace ds {

// Scan depth choice 1..6 (leading digit of the depth list entry); 0 until a scan sets it.
inline std::int16_t ii_scan_layers = 0;
// Levels the walker lists when above 0 (1 = the scan folder alone), in place
// of the depth choice; set by the scan driver from main_state::scan_levels, which
// only the command line fills. 0 leaves ii_scan_layers in charge.
inline std::int32_t gi_scan_levels = 0;
// Folder rule 1 or 2 (leading digit of the folder-rule list entry); 0 until a scan sets it.
inline std::int16_t ii_dir_type = 0;
// Folder for the program's own files: working directory + separator; empty when
// the working directory no longer exists, and then those files are neither read
// nor written.
inline std::u16string is_program_path;
// Extension filter of the scan-folder row being walked; element 1 is gs_filetype[0].
// An element without value comes from a row whose extension cell holds no value.
inline std::vector<std::optional<std::u16string>> gs_filetype;
// How many entries of gs_filetype are in force (0 = no filter).
inline std::int16_t gi_filetype_upperbound = 0;

// Column numbers of the file list d_rename_file.
inline constexpr int icol_machineid = 1;
inline constexpr int icol_filename = 2;
inline constexpr int icol_filesizedec = 3;
inline constexpr int icol_filepath = 4;
inline constexpr int icol_createdate = 5;
inline constexpr int icol_fileext = 6;
inline constexpr int icol_filesizebyte = 7;
inline constexpr int icol_dupsweeper = 8;
inline constexpr int icol_filegroup = 9;
inline constexpr int icol_note = 10;
// Column numbers of the scan-folder list d_disk_area.
inline constexpr int icol_diskarea = 1;
inline constexpr int icol_2fileext = 2;
// Ours: 1 marks a reference folder ("设为参照文件夹").
inline constexpr int icol_2reference = 3;

// Sets is_program_path from the process's working directory. A drive root
// ("C:\") gets a second backslash, as the working directory is not looked at.
void init_program_path();
// The same rule for a given directory text (for tests and the Windows build); an
// empty text gives the empty path.
std::u16string program_path_from(std::u16string_view cwd);

}  // namespace ds
