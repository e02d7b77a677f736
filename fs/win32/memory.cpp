// Freed memory given back to the system: the process heap returns what it can.
#include "fs/platform.h"
#include "fs/win32/windows_api.h"

namespace ds::plat {

void give_back_freed_memory() { (void)::HeapCompact(::GetProcessHeap(), 0); }

}  // namespace ds::plat
