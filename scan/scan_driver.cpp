// The scan driver: every scan-folder row walked into a fresh file list, then the
// list saved as the results file unless the user stopped.
#include "scan/scan_driver.h"

#include <filesystem>
#include <optional>
#include <string>

#include "app/globals.h"
#include "base/text.h"
#include "grid/definitions.h"
#include "grid/textfile.h"
#include "scan/n_filetouch.h"

namespace ds {

namespace {

// The integer value of the first character of an option text; 0 when it is no digit.
std::int16_t leading_digit(std::u16string_view text) {
    if (text.empty() || text[0] < u'0' || text[0] > u'9') return 0;
    return static_cast<std::int16_t>(text[0] - u'0');
}

std::optional<std::u16string> trim_blanks(std::optional<std::u16string> s) {
    if (!s) return s;
    const auto first = s->find_first_not_of(u' ');
    if (first == std::u16string::npos) return std::u16string();
    const auto last = s->find_last_not_of(u' ');
    return s->substr(first, last - first + 1);
}

// Reads the two option lists into the globals, once for all rows.
void read_scan_options(const main_state& w) {
    ii_dir_type = leading_digit(w.ddlb_1_text);
    ii_scan_layers = leading_digit(w.ddlb_2_text);
    gi_scan_levels = w.scan_levels;
}

// Sets the extension filter of scan-folder row i; false when the row has no
// path to walk.
bool set_row_filter(const main_state& w, long i, const std::optional<std::u16string>& path) {
    if (gs_filetype.empty()) gs_filetype.resize(1);
    gs_filetype[0] = trim_blanks(w.dw_1.getitemstring(i, icol_2fileext));
    if (!path || path->empty()) return false;
    if (!w.filetypes.empty()) {
        // Several extensions in one walk: each file is listed once.
        gs_filetype.assign(w.filetypes.begin(), w.filetypes.end());
        gi_filetype_upperbound = static_cast<std::int16_t>(gs_filetype.size());
    } else {
        if (gs_filetype[0] && gs_filetype[0]->empty()) gs_filetype[0] = u".*";
        gi_filetype_upperbound = (gs_filetype[0] && *gs_filetype[0] == u".*") ? 0 : 1;
    }
    return true;
}

// Every row of the scan-folder list into dw_2 with one walker object.
void walk_rows(main_state& w, host& h, scan_result& r) {
    n_filetouch fsearch;
    (void)w.dw_2.setredraw(false);
    const long rows = w.dw_1.rowcount();
    for (long i = 1; i <= rows; ++i) {
        const std::optional<std::u16string> path = w.dw_1.getitemstring(i, icol_diskarea);
        if (!set_row_filter(w, i, path)) {
            r.walk_results.push_back(0);
            continue;
        }
        r.walk_results.push_back(fsearch.of_directory(*path, u"*.*", w.dw_2, 1, h));
    }
    (void)w.dw_2.setredraw(true);
    r.entries = fsearch.lul_find_qty;
    r.hidden_or_system_skipped = fsearch.hidden_or_system_skipped;
    r.folders_beyond_depth = fsearch.folders_beyond_depth;
    r.subfolders_unsearchable = fsearch.subfolders_unsearchable;
}

// The results file, unless stopped: is_program_path + "dupsweeper.dat", or the
// path of its own the command line gives.
void save_results(const main_state& w, scan_result& r) {
    // Without a program folder (the working folder was removed) the results file
    // goes nowhere, unless it was given a path of its own.
    const std::u16string file = !w.results_path.empty() ? w.results_path
                                : is_program_path.empty()
                                    ? std::u16string()
                                    : is_program_path + std::u16string(results_file_name);
    if (r.stopped || !w.save_results || file.empty()) return;
    // A failed save keeps the previous results file whole; the window does
    // not report it, the command line does.
    r.save_tried = true;
    r.saved = saveas_text(w.dw_2, to_fs_path(file)) == 1;
}

}  // namespace

scan_result scan_files(main_state& w, host& h) {
    scan_result r;
    (void)w.dw_2.reset();
    w.ib_checked_repeat = false;
    h.progress_open();
    h.of_setmessage(u"搜索指定文件夹内的所有文件");
    h.set_progress({work_phase::scan});
    read_scan_options(w);
    walk_rows(w, h, r);

    r.rows = w.dw_2.rowcount();
    h.set_progress({work_phase::scan, r.entries, 0, static_cast<std::uint64_t>(r.rows)});
    h.of_setmessage(u"共找到符合的文件: " + to_u16(r.rows) + u"个,保存结果...");
    h.paint_now();  // the save takes a while and does not yield
    r.stopped = h.ib_stop();
    save_results(w, r);
    h.progress_close();
    return r;
}

void cb_scandisk_clicked(main_state& w, host& h) {
    h.ue_lock_buttom(1);
    ue_scan_files(w, h);
    h.ue_lock_buttom(0);
}

void ue_scan_files(main_state& w, host& h) { (void)scan_files(w, h); }

}  // namespace ds
