// Deleting the file of one row from its "删除" button.
#pragma once

#include <string_view>

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// The b_delfile branch of the file list's click; ls_filepath is the row's path.
void b_delfile_clicked(main_state& w, host& h, long row, std::u16string_view ls_filepath);

}  // namespace ds
