// Rows as a check leaves them, for the view tests.
#pragma once

#include <string>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "core/dedup/dedup_fixture.h"

namespace ds::testing {

// Rows with marks as a check leaves them, appended out of order.
inline void fill_marked(dedup_fixture& f) {
    struct r {
        const char* path;
        const char16_t* ext;
        std::uint64_t size;
        int minute, group, repeat;
    } rows[] = {
        {"/d/g2-copy.txt", u".txt", 10, 5, 2, 1}, {"/d/solo.bin", u".bin", 7, 1, 0, 0},
        {"/d/g1-ref.bin", u".bin", 3, 2, 1, 0},   {"/d/g2-ref.txt", u".txt", 10, 4, 2, 0},
        {"/d/g1-copy.bin", u".bin", 3, 3, 1, 1},  {"/d/g1-copy2.bin", u".bin", 3, 1, 1, 1},
        {"/d/solo.txt", u".txt", 1, 9, 0, 0},
    };
    for (const auto& x : rows) {
        const long n = f.add_row(from_utf8(x.path), x.ext, x.size, at_minute(x.minute));
        (void)f.w.dw_2.setitem(n, icol_filegroup, x.group);
        (void)f.w.dw_2.setitem(n, icol_dupsweeper, x.repeat);
    }
}

inline std::vector<std::string> shown_paths(const dedup_fixture& f) {
    std::vector<std::string> out;
    for (long r = 1; r <= f.w.dw_2.rowcount(); ++r) out.push_back(to_utf8(f.path(r)));
    return out;
}

}  // namespace ds::testing
