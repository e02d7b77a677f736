// The fixture of the walker's tests: a temporary tree, a file list, a scripted
// host and a walker object, with the rows read back as relative paths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "grid/definitions.h"
#include "grid/grid.h"
#include "scan/n_filetouch.h"
#include "scan_fixture.h"
#include "support/scripted_host.h"
#include "support/temp_tree.h"

namespace ds::testing {

class walker : public ::testing::Test {
  protected:
    scan_globals saved;
    temp_tree tree;
    grid list{d_rename_file()};
    scripted_host host;
    n_filetouch ft;

    std::int16_t walk(const std::u16string& folder, std::int16_t level = 1) {
        return ft.of_directory(folder, u"*.*", list, level, host);
    }
    // Rows as paths relative to rel's folder, sorted.
    std::vector<std::string> sorted_rows(std::string_view rel) const {
        auto v = row_paths(list, tree.u16(rel) + path_sep);
        std::sort(v.begin(), v.end());
        return v;
    }
    long row_of(std::string_view rel) const {
        const std::u16string p = tree.u16(rel);
        for (long r = 1; r <= list.rowcount(); ++r)
            if (list.itemview(r, icol_filepath) == p) return r;
        return 0;
    }
};

}  // namespace ds::testing
