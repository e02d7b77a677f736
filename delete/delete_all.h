// Deleting every marked duplicate after two warnings.
#pragma once

#include "app/host.h"
#include "app/main_state.h"

namespace ds {

void cb_delall_clicked(main_state& w, host& h);
void ue_del_all(main_state& w, host& h);

}  // namespace ds
