/*
 * Edits the scan-folder grid dw_1, reads its rows out as path lists, and loads and saves it as a
 * text file under is_program_path. That path must be set before a load or save, since an empty one
 * makes both skip the file. Loading also records in scanpath_refused whether the file was too
 * large, and saving obeys that flag.
 */
#include "app/scan_folders.h"

#include "app/globals.h"
#include "base/text.h"
#include "fs/path_rules.h"
#include "grid/definitions.h"
#include "grid/text_import.h"
#include "grid/textfile.h"

namespace ds {
namespace {

std::filesystem::path scanpath_file() {
    return to_fs_path(is_program_path + std::u16string(scanpath_file_name));
}

}  // namespace

void cb_add_clicked(main_state& w) { (void)w.dw_1.insertrow(0); }

void cb_del_clicked(main_state& w) {
    const long row = w.dw_1.getrow();
    if (row < 1) return;
    (void)w.dw_1.deleterow(row);
}

void dw_1_clicked(main_state& w, host& h, long row, std::string_view dwo_name) {
    if (row < 1) return;
    if (dwo_name != "b_path") return;
    if (w.is_last_forder.empty()) w.is_last_forder = default_picker_folder();
    std::optional<std::u16string> chosen = h.pick_folder(u"请选择磁盘或文件夹", w.is_last_forder);
    // Cancelling leaves the row alone and keeps the remembered folder, so the next picker opens
    // there again.
    if (!chosen) return;
    w.is_last_forder = *chosen;
    (void)w.dw_1.setitem(row, icol_diskarea, std::u16string_view(w.is_last_forder));
}

std::u16string default_picker_folder() { return plat::default_pick_folder(); }

bool set_reference_folder(main_state& w, long row, bool on) {
    return w.dw_1.setitem(row, icol_2reference, on ? 1 : 0) == 1;
}

bool is_reference_folder(const main_state& w, long row) {
    // A mark cell without a value counts as 0, so such a row is an ordinary folder.
    return w.dw_1.getitemint(row, icol_2reference).value_or(0) == 1;
}

namespace {

std::vector<std::u16string> paths_where(const main_state& w, bool references_only) {
    std::vector<std::u16string> out;
    for (long r = 1; r <= w.dw_1.rowcount(); ++r) {
        if (references_only && !is_reference_folder(w, r)) continue;
        std::u16string path = w.dw_1.itemview(r, icol_diskarea).str();
        if (!path.empty()) out.push_back(std::move(path));
    }
    return out;
}

}  // namespace

std::vector<std::u16string> reference_folders(const main_state& w) { return paths_where(w, true); }

std::vector<std::u16string> scan_folder_paths(const main_state& w) { return paths_where(w, false); }

bool load_scan_folders(main_state& w) {
    if (is_program_path.empty()) return true;
    // Only too_large is a refusal: any other import result, a missing file's included, returns
    // true and leaves saving allowed.
    w.scanpath_refused =
        importfile_text(w.dw_1, scanpath_file(), 2, max_scanpath_bytes) == too_large;
    return !w.scanpath_refused;
}

std::u16string scanpath_refused_text() {
    return u"扫描文件夹列表文件 " + is_program_path + std::u16string(scanpath_file_name) +
           u" 超过 16 MB, 不是扫描文件夹列表, 没有读取, 关闭时也不会改写它。";
}

bool save_scan_folders(const main_state& w) {
    if (is_program_path.empty()) return false;  // never a file in some other folder
    if (w.scanpath_refused) return false;       // not ours to write over
    // dw_1 has the mark column, so saving it directly writes the third field.
    if (!reference_folders(w).empty()) return saveas_text(w.dw_1, scanpath_file(), true) == 1;
    // No reference folder: the two fields of every line, as the file always was.
    grid out(d_disk_area());
    // Rows without a path are copied too, unlike in paths_where; insertrow's result is the row to
    // fill.
    for (long r = 1; r <= w.dw_1.rowcount(); ++r) {
        const long row = out.insertrow(0);
        for (const int c : {icol_diskarea, icol_2fileext})
            (void)out.setitem(row, c, w.dw_1.getitem(r, c));
    }
    return saveas_text(out, scanpath_file(), true) == 1;
}

}  // namespace ds
