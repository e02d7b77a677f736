// Deleting the file of one row from its "删除" button.
#pragma once

#include <string_view>

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

// The b_delfile branch of the file list's click; ls_filepath is the row's path.
// A row below 1 or beyond the rows on show does nothing. Mark 0 gets the "提示"
// refusal; any other mark the "警告" question, and on Yes the file is deleted
// when it passes check_before_delete and its row removed. Otherwise the row stays
// with the note "C:\盘不删除" (drive C, system area) or "删除失败". The window's
// controls are locked while the file is proved (it yields while it compares).
void b_delfile_clicked(main_state& w, host& h, long row, std::u16string_view ls_filepath);

}  // namespace ds
