// What a file system can do for the actions on a copy, found out without
// changing anything a user sees: whether it shares extents (a probe on two
// unnamed scratch files in the folder), whether it has hard links (its type),
// whether a trash can be used or made on it. POSIX: O_TMPFILE and
// FIDEDUPERANGE, statfs, the trash's folders looked at (posix/abilities.cpp);
// Windows: no shared extents, the volume's file system name, the Recycle Bin
// (win32/abilities.cpp).
#pragma once

#include <cstdint>

#include "fs/folders.h"

namespace ds::plat {

enum class ability : std::uint8_t { yes, no, unknown };

// Two unnamed files (gone when closed) made in the folder with one block of the
// same bytes each, and the kernel asked to share the second's extent with the
// first's. unknown when no scratch file can be made there (no right to write
// the folder).
[[nodiscard]] ability probe_shared_extents(const held_folder& dir);

// Whether the file system of the folder has hard links: no for FAT and exFAT
// (also through FUSE, by the mount table's type), yes for the others it knows,
// unknown otherwise.
[[nodiscard]] ability hard_links_on(const held_folder& dir);

// Whether the trash that trash_prepare would use for a file of the folder is
// there, or could be made, for this user, on the folder's own file system
// (nothing is made).
[[nodiscard]] ability trash_usable(const held_folder& dir);

}  // namespace ds::plat
