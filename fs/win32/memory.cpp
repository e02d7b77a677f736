// Freed memory given back to the system: the process heap returns what it can.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "fs/platform.h"

namespace ds::plat {

void give_back_freed_memory() { (void)::HeapCompact(::GetProcessHeap(), 0); }

}  // namespace ds::plat
