// The scan driver: every scan-folder row walked into a fresh file list, then the
// list saved as the results file unless the user stopped.
#include "scan/scan_driver.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/globals.h"
#include "base/text.h"
#include "fs/platform.h"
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

// Whether a scan-folder path names something that is not a folder (a file, a
// link, a device), with its entry: such a row is listed as one file, or
// refused, not walked. A link given here is followed, as find -H does: a link
// to a folder is walked as the folder, a link to a regular file is that file
// listed under the link's name.
bool names_file(const std::u16string& path, win32_find_data& fd) {
    if (!plat::find_entry(path.c_str(), &fd)) return false;
    if ((fd.dwfileattributes & file_attribute_directory) != 0) return false;
    if ((fd.dwfileattributes & file_attribute_system) == 0) return true;
    if (plat::folder_device(path.c_str())) return false;
    win32_find_data target;
    if (plat::find_entry_followed(path.c_str(), &target) &&
        (target.dwfileattributes & (file_attribute_system | file_attribute_directory)) == 0)
        fd = target;
    return true;
}

// Threads that list folders ahead of the walk: the check's (0: the machine's),
// at most those that pay for it.
unsigned walk_threads(const main_state& w) {
    constexpr unsigned most = 4;
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    return std::min(most, w.check_threads > 0 ? w.check_threads : machine);
}

// Every row of the scan-folder list into dw_2 with one walker object.
void walk_rows(main_state& w, host& h, scan_result& r) {
    n_filetouch fsearch;
    fsearch.filter = walk_filter(w.walk);
    fsearch.walk_threads = walk_threads(w);
    fsearch.seen = &w.scanned;
    win32_find_data entry;
    const std::uint64_t unnamable_before = plat::unnamable_entries_skipped();
    (void)w.dw_2.setredraw(false);
    const long rows = w.dw_1.rowcount();
    for (long i = 1; i <= rows; ++i) {
        const std::optional<std::u16string> path = w.dw_1.getitemstring(i, icol_diskarea);
        if (!set_row_filter(w, i, path)) {
            r.walk_results.push_back(0);
            continue;
        }
        std::int16_t walked;
        if (w.walk.file_rows && names_file(*path, entry)) {
            // Stop ends the scan here as it ends a walk.
            h.yield();
            walked = h.ib_stop() ? std::int16_t{-100} : fsearch.of_file(*path, entry, w.dw_2);
            ++fsearch.lul_find_qty;
            h.set_progress({work_phase::scan, fsearch.lul_find_qty, 0,
                            static_cast<std::uint64_t>(w.dw_2.rowcount())});
        } else {
            walked = fsearch.of_directory(*path, u"*.*", w.dw_2, 1, h);
        }
        r.walk_results.push_back(walked);
        if (walked == -1) {
            // Asked at once, while the reason is still the one the walk met.
            const plat::folder_error why = plat::folder_problem(path->c_str());
            r.unsearchable.push_back(
                {i, *path, why == plat::folder_error::none ? plat::folder_error::other : why});
        }
    }
    (void)w.dw_2.setredraw(true);
    r.entries = fsearch.lul_find_qty;
    r.hidden_or_system_skipped = fsearch.hidden_or_system_skipped;
    r.unnamable_skipped = static_cast<std::uint32_t>(
        plat::unnamable_entries_skipped() - unnamable_before + fsearch.unnamable_listed_ahead);
    r.folders_beyond_depth = fsearch.folders_beyond_depth;
    r.subfolders_unsearchable = fsearch.subfolders_unsearchable;
    r.unsearchable_subfolders = std::move(fsearch.unsearchable_subfolders);
    r.excluded = fsearch.excluded;
    r.outside_sizes = fsearch.outside_sizes;
    r.folders_other_device = fsearch.folders_other_device;
    r.exclusion_hits = fsearch.filter.exclusion_hits();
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
    r.saved = saveas_text(w.dw_2, to_fs_path(file), true, {}, text_for::program,
                          text_format::utf16_tab, &r.save_status) == 1;
}

}  // namespace

scan_result scan_files(main_state& w, host& h) {
    scan_result r;
    (void)w.dw_2.reset();
    (void)w.dw_2.setsearch(icol_filepath, u"");  // a new list: no search narrows it
    w.scanned.clear();
    w.ib_checked_repeat = false;
    h.progress_open();
    h.of_setmessage(u"搜索指定文件夹内的所有文件");
    h.set_progress({work_phase::scan});
    read_scan_options(w);
    walk_rows(w, h, r);
    // The walk's helpers listed into heaps of their own, freed by now.
    plat::give_back_freed_memory();

    r.rows = w.dw_2.rowcount();
    r.stopped = h.ib_stop();
    w.scan_beyond_depth = r.folders_beyond_depth;
    w.scan_status = scan_status_text(r);
    h.set_progress({work_phase::scan, r.entries, 0, static_cast<std::uint64_t>(r.rows)});
    h.of_setmessage(scan_count_text(r));
    h.paint_now();  // the save takes a while and does not yield
    save_results(w, r);
    h.progress_close();
    return r;
}

void cb_scandisk_clicked(main_state& w, host& h) {
    h.ue_lock_buttom(1);
    ue_scan_files(w, h);
    h.ue_lock_buttom(0);
}

std::u16string scan_count_text(const scan_result& r) {
    if (r.stopped)
        return u"扫描已停止!到停止时找到符合的文件: " + to_u16(r.rows) + u"个,未保存结果";
    return u"共找到符合的文件: " + to_u16(r.rows) + u"个,保存结果...";
}

std::u16string_view folder_problem_text(plat::folder_error why) {
    switch (why) {
        case plat::folder_error::missing:
            return u"文件夹不存在";
        case plat::folder_error::not_folder:
            return u"不是文件夹";
        case plat::folder_error::no_access:
            return u"没有访问权限";
        case plat::folder_error::none:
        case plat::folder_error::other:
            break;
    }
    return u"无法读取";
}

std::u16string scan_status_text(const scan_result& r) {
    std::u16string text = r.stopped
                              ? u"扫描已停止!到停止时找到符合的文件: " + to_u16(r.rows) + u"个"
                              : u"扫描完毕!共找到符合的文件: " + to_u16(r.rows) + u"个";
    if (r.folders_beyond_depth > 0) text += u", " + beyond_depth_text(r.folders_beyond_depth);
    return text;
}

std::u16string scan_closing_text(const scan_result& r) {
    if (!r.stopped && r.unsearchable.empty() && r.folders_beyond_depth == 0) return {};
    std::u16string text = r.stopped ? u"扫描已停止!到停止时找到符合的文件: " + to_u16(r.rows) +
                                          u"个\n文件列表不完整, 没有保存结果。"
                                    : u"扫描完毕!共找到符合的文件: " + to_u16(r.rows) + u"个";
    // A depth that cut the walk short makes a partial list look whole: say so.
    if (r.folders_beyond_depth > 0) text += u"\n" + beyond_depth_text(r.folders_beyond_depth);
    if (r.unsearchable.empty()) return text;
    text += u"\n\n以下扫描文件夹无法搜索:";
    // A list of hundreds of bad rows would not fit the screen; their count does.
    constexpr std::size_t shown = 20;
    for (std::size_t i = 0; i < r.unsearchable.size() && i < shown; ++i) {
        const unsearchable_folder& f = r.unsearchable[i];
        text += u"\n" + f.path + u" (" + std::u16string(folder_problem_text(f.why)) + u")";
    }
    if (r.unsearchable.size() > shown)
        text += u"\n……共 " + to_u16(static_cast<long>(r.unsearchable.size())) + u" 个";
    return text;
}

void ue_scan_files(main_state& w, host& h) {
    const scan_result r = scan_files(w, h);
    const std::u16string text = scan_closing_text(r);
    if (!text.empty()) (void)h.messagebox(u"提示", text, mb_icon::information, mb_buttons::ok);
}

}  // namespace ds
