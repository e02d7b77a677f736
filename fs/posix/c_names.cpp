// Names for C libraries (POSIX): the narrow name is the name's own bytes.
#include "base/text.h"
#include "fs/platform.h"

namespace ds::plat {

std::optional<std::string> c_runtime_path(const char16_t* path) {
    if (!path || !*path) return std::nullopt;
    return to_utf8(path);  // lone surrogates turn back into the name's bytes
}

std::optional<std::u16string> wine_host_path(std::u16string_view) { return std::nullopt; }

}  // namespace ds::plat
