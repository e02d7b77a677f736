// A window state, a scripted host and a temp folder for the duplicate-check tests,
// with file-list rows filled the way a scan writes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "app/globals.h"
#include "app/main_state.h"
#include "app/scripted_host.h"
#include "base/text.h"
#include "support/temp_tree.h"

namespace ds::testing {

inline datetime at_minute(int minute) {
    datetime t;
    EXPECT_TRUE(datetime::from_fields({2021, 3, 4, 10, minute, 0, 0}, &t));
    return t;
}

struct dedup_fixture {
    temp_tree tree;
    main_state w;
    scripted_host h;

    // Appends a row for a path (which need not exist), as the walker would.
    long add_row(const std::u16string& path, std::u16string_view ext, std::uint64_t size,
                 datetime created) {
        grid& g = w.dw_2;
        const long r = g.insertrow(0);
        EXPECT_EQ(g.setitem(r, icol_machineid, r), 1);
        const std::size_t slash = path.find_last_of(u'/');
        std::u16string name = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
        if (ext != u".无" && name.size() >= ext.size()) name.resize(name.size() - ext.size());
        EXPECT_EQ(g.setitem(r, icol_filename, name), 1);
        EXPECT_EQ(g.setitem(r, icol_filesizedec, static_cast<double>(size) / 1048576.0), 1);
        EXPECT_EQ(g.setitem(r, icol_filepath, path), 1);
        EXPECT_EQ(g.setitem(r, icol_createdate, created), 1);
        EXPECT_EQ(g.setitem(r, icol_fileext, ext), 1);
        EXPECT_EQ(g.setitem(r, icol_filesizebyte, static_cast<std::int64_t>(size)), 1);
        return r;
    }

    // Writes a file below the temp root and appends its row.
    long add_file(std::string_view rel, std::string_view bytes, std::u16string_view ext,
                  int minute) {
        tree.file(rel, bytes);
        return add_row(tree.u16(rel), ext, bytes.size(), at_minute(minute));
    }

    // Column values of every row on show, in the current order.
    std::vector<std::int64_t> column(int col) const {
        std::vector<std::int64_t> v;
        for (long r = 1; r <= w.dw_2.rowcount(); ++r)
            v.push_back(w.dw_2.getitemint(r, col).value_or(-1));
        return v;
    }
    std::u16string path(long row) const {
        return w.dw_2.getitemstring(row, icol_filepath).value_or(u"");
    }
    std::u16string note(long row) const {
        return w.dw_2.getitemstring(row, icol_note).value_or(u"");
    }
    // Row on show of a path below the temp root, 0 when absent.
    long row_of(std::string_view rel) const {
        const std::u16string p = tree.u16(rel);
        for (long r = 1; r <= w.dw_2.rowcount(); ++r)
            if (path(r) == p) return r;
        return 0;
    }
    // Comparisons made: progress texts of a first cycle.
    std::size_t comparisons() const {
        std::size_t n = 0;
        for (const auto& t : h.progress_texts)
            if (t.find(u" 比较: 1...") != std::u16string::npos) ++n;
        return n;
    }
};

// File descriptors the process holds open (to see that nothing is left open).
inline std::size_t open_fds() {
#ifdef _WIN32
    return open_handle_count();  // kernel handles; no /proc there
#else
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
#endif
}

}  // namespace ds::testing
