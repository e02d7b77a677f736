// --undo LOG on the command line: what it would bring back listed and asked
// for, then each copy and what became of it.
#pragma once

#include "cli/options.h"

namespace ds::cli {

// The exit status: exit_done, or exit_not_done when a copy could not be
// brought back or the log is not one to undo.
[[nodiscard]] int undo_phase(const options& opt);

}  // namespace ds::cli
