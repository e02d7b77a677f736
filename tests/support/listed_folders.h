// For tests that fill the file list by hand: the folders of its rows recorded
// as a scan of each folder by itself would record them, so the actions may
// open them.
#pragma once

#include "app/globals.h"
#include "app/main_state.h"
#include "fs/folders.h"

namespace ds::testing {

inline void record_listed_folder(main_state& w, std::u16string_view path) {
    const std::u16string_view folder = plat::folder_part(path);
    w.scanned.add(folder, folder.size(), plat::folder_id_of(folder));
}

inline void record_listed_folders(main_state& w) {
    for (long r = 1; r <= w.dw_2.rowcount(); ++r)
        record_listed_folder(w, w.dw_2.itemview(r, icol_filepath).str());
}

}  // namespace ds::testing
