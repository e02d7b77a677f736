#include "app/globals.h"

#include <filesystem>
#include <system_error>

#include "base/text.h"

namespace ds {

std::u16string program_path_from(std::u16string_view cwd) {
    // No working folder (it was removed): no folder for the program's files, not
    // the root that a lone separator would name.
    if (cwd.empty()) return {};
    // The separator is appended without looking, as the program always did:
    // a drive root "C:\" becomes "C:\\" and still names that root.
    std::u16string p(cwd);
    p.push_back(path_sep);
    return p;
}

void init_program_path() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
#ifdef _WIN32
    std::u16string text = ec ? std::u16string() : cwd.u16string();
#else
    std::u16string text = ec ? std::u16string() : from_utf8(cwd.native());
#endif
    is_program_path = program_path_from(text);
}

}  // namespace ds
