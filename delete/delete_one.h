// Deleting the file of one row from its "删除" button.
#pragma once

#include <string_view>

#include "app/host.h"
#include "app/main_state.h"
#include "delete/delete_all.h"

namespace ds {

// The work of a row's "删除" once the user said Yes: the file `ls_filepath` of
// row `row` deleted when it passes delete_checked, and its row removed;
// otherwise the row noted "C:\盘不删除" (drive C, system area) or "删除失败". A row
// below 1 or beyond the rows on show, or one whose mark is 0, does nothing
// (marked stays 0 in the result). The window's controls are locked while the
// file is proved (its comparison yields).
deletion_result delete_row(main_state& w, host& h, long row, std::u16string_view ls_filepath);

// The b_delfile branch of the file list's click; ls_filepath is the row's path.
// A row below 1 or beyond the rows on show does nothing. Mark 0 gets the "提示"
// refusal; any other mark the "警告" question, and on Yes delete_row.
void b_delfile_clicked(main_state& w, host& h, long row, std::u16string_view ls_filepath);

}  // namespace ds
