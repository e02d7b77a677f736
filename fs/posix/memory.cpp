// Freed memory given back to the system.
#include <cstdlib>  // tells whether the C library is glibc
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "fs/platform.h"

namespace ds::plat {

void give_back_freed_memory() {
#if defined(__GLIBC__)
    (void)::malloc_trim(0);
#endif
}

}  // namespace ds::plat
