#include "app/globals.h"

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
    is_program_path = program_path_from(plat::working_folder().value_or(std::u16string()));
}

}  // namespace ds
