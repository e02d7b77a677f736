// Shared pieces of the scan tests: the globals a scan reads, restored after each
// test, the rows of a file list as relative paths, and a plain recursive lister
// that reads folders in the platform's delivery order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "fs/platform.h"
#include "grid/grid.h"

namespace ds::testing {

// Saves the scan globals and puts them back when the test ends.
class scan_globals {
  public:
    scan_globals()
        : layers_(ii_scan_layers),
          levels_(gi_scan_levels),
          rule_(ii_dir_type),
          program_(is_program_path),
          types_(gs_filetype),
          upper_(gi_filetype_upperbound) {}
    ~scan_globals() {
        ii_scan_layers = layers_;
        gi_scan_levels = levels_;
        ii_dir_type = rule_;
        is_program_path = program_;
        gs_filetype = types_;
        gi_filetype_upperbound = upper_;
    }
    scan_globals(const scan_globals&) = delete;
    scan_globals& operator=(const scan_globals&) = delete;

    // Rule, depth and an extension filter ("" = none) for a direct walker call.
    static void set(std::int16_t rule, std::int16_t layers, std::u16string ext = {}) {
        ii_dir_type = rule;
        ii_scan_layers = layers;
        gi_scan_levels = 0;
        gs_filetype = {std::move(ext)};
        gi_filetype_upperbound = gs_filetype[0]->empty() ? 0 : 1;
    }

  private:
    std::int16_t layers_;
    std::int32_t levels_;
    std::int16_t rule_;
    std::u16string program_;
    std::vector<std::optional<std::u16string>> types_;
    std::int16_t upper_;
};

// The path column of every row, in row order, with `prefix` cut off, UTF-8 with
// "/" between the names.
inline std::vector<std::string> row_paths(const grid& g, const std::u16string& prefix) {
    std::vector<std::string> out;
    for (long r = 1; r <= g.rowcount(); ++r) {
        std::u16string p = g.getitemstring(r, icol_filepath).value_or(u"<none>");
        if (p.compare(0, prefix.size(), prefix) == 0) p.erase(0, prefix.size());
        for (auto& c : p)
            if (c == path_sep) c = u'/';
        out.push_back(to_utf8(p));
    }
    return out;
}

// Names of a folder's entries in delivery order, "." and ".." included.
struct listed_entry {
    std::u16string name;
    std::uint32_t attributes;
};
inline std::vector<listed_entry> list_folder(const std::u16string& folder_with_sep) {
    std::vector<listed_entry> out;
    win32_find_data fd;
    const std::u16string search_spec = folder_with_sep + u"*.*";
    const std::int32_t h = plat::FindFirstFileW(search_spec.c_str(), &fd);
    if (h < 1) return out;
    do {
        out.push_back({std::u16string(fd.cfilename), fd.dwfileattributes});
    } while (plat::FindNextFileW(static_cast<std::uint32_t>(h), &fd));
    (void)plat::FindClose(static_cast<std::uint32_t>(h));
    return out;
}

// Number of search handles still open among the first `probe` handle numbers
// (closing them on the way, so one leak does not spoil the next test).
inline int open_search_handles(std::uint32_t probe = 256) {
    int open = 0;
    for (std::uint32_t h = 1; h <= probe; ++h)
        if (plat::FindClose(h)) ++open;
    return open;
}

}  // namespace ds::testing
