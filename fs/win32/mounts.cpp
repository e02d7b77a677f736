// Windows has no mount table of this kind: drive C is judged by its letter.
#include "fs/mounts.h"

namespace ds::plat {

std::optional<mount_table> read_mount_table() { return std::nullopt; }

std::shared_ptr<const mount_table> current_mount_table() { return nullptr; }

void forget_current_mount_table() {}

}  // namespace ds::plat
