// The two list definitions: the file list d_rename_file and the scan-folder list
// d_disk_area, with their columns, initial values and headings.
#pragma once

#include <string_view>

#include "grid/grid.h"

namespace ds {

std::vector<column_def> d_rename_file();
std::vector<column_def> d_disk_area();
// The scan-folder list as the window keeps it: d_disk_area, then our mark of a
// reference folder (1), whose files are always kept.
std::vector<column_def> d_disk_area_with_reference();

// The extension choices of the scan-folder list, in their order.
inline constexpr std::u16string_view disk_area_extensions[] = {
    u".*",   u".mp3", u".mp4", u".avi",  u".3gp", u".mid", u".wav",
    u".ra",  u".ram", u".rm",  u".rmvb", u".jpg", u".gif", u".bmp",
    u".png", u".swf", u".jar", u".rar",  u".zip", u".nes", u".sis"};

// File names in is_program_path.
inline constexpr std::u16string_view scanpath_file_name = u"dupsweeper_scanpath.dll";
inline constexpr std::u16string_view results_file_name = u"dupsweeper.dat";

}  // namespace ds
