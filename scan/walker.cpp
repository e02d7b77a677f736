// The directory walker of n_filetouch: one folder tree into the file list, depth
// first in the order the directory search delivers, with progress and Stop.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/globals.h"
#include "app/host.h"
#include "base/text.h"
#include "fs/platform.h"
#include "grid/grid.h"
#include "scan/n_filetouch.h"

namespace ds {

namespace {

constexpr std::u16string_view stop_text = u"正从递归扫描中退出,请稍候...";
// "6.所有层" promises every level, so its digit lifts the level limit.
constexpr std::int16_t all_levels = 6;

// A search handle of one folder level; closes itself however the walk ends.
class search_handle {
  public:
    search_handle(n_filetouch& owner, std::int32_t handle) : owner_(&owner), handle_(handle) {}
    search_handle(search_handle&& o) noexcept
        : owner_(o.owner_), handle_(std::exchange(o.handle_, -1)) {}
    search_handle& operator=(search_handle&&) = delete;
    search_handle(const search_handle&) = delete;
    search_handle& operator=(const search_handle&) = delete;
    ~search_handle() { close(); }

    [[nodiscard]] std::uint32_t get() const { return static_cast<std::uint32_t>(handle_); }
    void close() {
        if (handle_ >= 1) (void)owner_->findclose(static_cast<std::uint32_t>(handle_));
        handle_ = -1;
    }

  private:
    n_filetouch* owner_;
    std::int32_t handle_;
};

// One folder being walked. Its folder path is the first dir_len units of the
// walk's shared path buffer: every deeper folder extends its parent's path.
struct level {
    search_handle handle;
    std::size_t dir_len;
    int li_layers;
};

}  // namespace

// The recursion of the folder walk is kept in an explicit stack of levels, so a
// tree as deep as the platform's path limit allows cannot exhaust the thread's
// stack. Order, texts, counts and results are those of the recursive walk: a
// subfolder is walked to its end when its entry comes up, a stopped level
// returns -100 and its parent reads its next entry before it stops in turn.
std::int16_t n_filetouch::of_directory(std::u16string as_filespec, std::u16string as_ext,
                                       grid& dw_1, std::int16_t li_layers, host& h) {
    // ls_directory of every level lives in path[0, dir_len); file paths and
    // subfolder paths are built behind it in place.
    // Separators at the end ("dir//", "D:\x/") become the one the names are
    // joined with, so no path holds two in a row; a path of separators alone
    // (the root "/", the "\\" of a network name) is kept as given.
    std::u16string path = std::move(as_filespec);
    std::size_t kept = path.size();
    while (kept > 0 && is_path_sep(path[kept - 1])) --kept;
    if (kept > 0) {
        path.resize(kept);
        path.push_back(path_sep);
    } else if (path.empty() || !is_path_sep(path.back())) {
        path.push_back(path_sep);
    }

    std::u16string search_spec;
    win32_find_data lstr_fd;
    std::vector<level> stack;
    // Where the path below the scan folder starts (for exclusions), and the
    // scan folder's device (for one file system).
    const std::size_t below_at = path.size();
    std::optional<std::uint64_t> top_device;
    if (filter.one_file_system()) top_device = plat::folder_device(path.c_str());

    // Opens the search of the folder path[0, path.size()) and pushes its level;
    // false when the search cannot start (the level's result -1).
    auto open_level = [&](int layers) {
        search_spec.assign(path);
        search_spec.append(as_ext);
        const std::int32_t ll_handle = findfirstfile(search_spec, lstr_fd);
        if (ll_handle < 1) return false;
        if (seen)
            seen->add(plat::folder_part(search_spec), below_at > 1 ? below_at - 1 : below_at,
                      plat::search_folder_id(static_cast<std::uint32_t>(ll_handle)));
        stack.push_back({search_handle(*this, ll_handle), path.size(), layers});
        return true;
    };

    if (!open_level(li_layers)) return -1;

    std::u16string ls_ext;
    std::u16string ls_filenamemain;
    std::u16string msg;
    std::int16_t result = 1;  // result of the level that returned last
    bool at_entry = true;     // lstr_fd holds an entry of the top level not yet handled

    while (!stack.empty()) {
        level& lv = stack.back();
        if (!at_entry) {
            if (findnextfile(lv.handle.get(), lstr_fd)) {
                at_entry = true;
            } else {
                lv.handle.close();
                stack.pop_back();
                result = 1;
                continue;  // the parent goes on with its next entry
            }
        }
        at_entry = false;

        h.yield();
        if (h.ib_stop()) {
            h.of_setmessage(stop_text);
            lv.handle.close();
            stack.pop_back();
            result = -100;
            continue;
        }

        std::size_t name_len = 0;
        while (name_len < std::size(lstr_fd.cfilename) && lstr_fd.cfilename[name_len] != 0)
            ++name_len;
        const std::u16string_view ls_filename(lstr_fd.cfilename, name_len);
        const std::u16string_view ls_directory(path.data(), lv.dir_len);

        ++lul_find_qty;
        h.set_progress(
            {work_phase::scan, lul_find_qty, 0, static_cast<std::uint64_t>(dw_1.rowcount())});
        if (lul_find_qty % 1000 == 0) {
            msg.assign(u"扫描: ");
            msg.append(to_u16(lul_find_qty));
            msg.append(u"次  ");
            msg.append(ls_directory.substr(0, 15));
            msg.append(u"...");
            msg.append(ls_filename.substr(ls_filename.size() > 15 ? ls_filename.size() - 15 : 0));
            h.of_setmessage(msg);
            (void)dw_1.setredraw(true);
            (void)dw_1.setredraw(false);
        }

        if (ls_filename == u"." || ls_filename == u"..") continue;

        const auto attributes = static_cast<std::int32_t>(lstr_fd.dwfileattributes);
        if (!filter.lists(lstr_fd.dwfileattributes, ls_directory)) {
            ++hidden_or_system_skipped;
            continue;
        }

        const bool lb_subdir = of_checkbit(attributes, 5);
        path.resize(lv.dir_len);
        path.append(ls_filename);  // the entry's full path, used by both branches
        if (filter.any_exclusion() && filter.excluded(path, below_at, ls_filename, lb_subdir)) {
            ++excluded;
            continue;
        }

        if (lb_subdir) {
            if (ii_dir_type == 2) {
                const auto pos = path.find(u"##");
                if (pos == std::u16string::npos || pos + 1 < 3) continue;
            }
            const bool within =
                gi_scan_levels > 0 ? lv.li_layers < gi_scan_levels
                                   : ii_scan_layers == all_levels || lv.li_layers <= ii_scan_layers;
            if (!within) {
                ++folders_beyond_depth;
                continue;
            }
            if (top_device) {
                const auto device = plat::folder_device(path.c_str());
                if (device && *device != *top_device) {
                    ++folders_other_device;
                    continue;
                }
            }
            const int child_layers = lv.li_layers + 1;
            path.push_back(path_sep);
            // lv is not used after this: the push may move the levels.
            // A subfolder whose search cannot start contributes nothing.
            if (open_level(child_layers)) {
                at_entry = true;
            } else {
                ++subfolders_unsearchable;
                path.pop_back();
                const plat::folder_error why = plat::folder_problem(path.c_str());
                unsearchable_subfolders.push_back(
                    {path, why == plat::folder_error::none ? plat::folder_error::other : why});
            }
            continue;
        }

        ls_filenamemain = of_get_filename_part(ls_filename, ls_ext);
        lower_in_place(ls_ext);
        if (gi_filetype_upperbound > 0 &&
            !of_str_in_array(ls_ext, gs_filetype, gi_filetype_upperbound))
            continue;
        if (!filter.size_ok((std::uint64_t{lstr_fd.nfilesizehigh} << 32) | lstr_fd.nfilesizelow)) {
            ++outside_sizes;
            continue;
        }
        append_file_row(lstr_fd, ls_filenamemain, ls_ext, path, dw_1);
    }
    return result;
}

void n_filetouch::append_file_row(const win32_find_data& lstr_fd,
                                  std::u16string_view ls_filenamemain, std::u16string_view ls_ext,
                                  std::u16string_view path, grid& dw_1) {
    const long ll_insertrow = dw_1.insertrow(0);
    const std::uint64_t sizebytes =
        (std::uint64_t{lstr_fd.nfilesizehigh} << 32) | lstr_fd.nfilesizelow;
    // The high half is scaled in 32 bits before widening, exact below 4 PiB.
    const double sizes =
        static_cast<double>(lstr_fd.nfilesizehigh * 4096u) + lstr_fd.nfilesizelow / 1048576.0;
    (void)dw_1.setitem(ll_insertrow, icol_machineid, ll_insertrow);
    (void)dw_1.setitem(ll_insertrow, icol_filename, ls_filenamemain);
    (void)dw_1.setitem(ll_insertrow, icol_fileext, ls_ext);
    (void)dw_1.setitem(ll_insertrow, icol_filesizebyte, static_cast<std::int64_t>(sizebytes));
    (void)dw_1.setitem(ll_insertrow, icol_filesizedec, sizes);
    (void)dw_1.setitem(ll_insertrow, icol_filepath, path);

    std::optional<datetime> ldt_create;
    (void)of_filedatetimetopb(lstr_fd.ftcreationtime, ldt_create);
    if (ldt_create) (void)dw_1.setitem(ll_insertrow, icol_createdate, *ldt_create);
}

std::int16_t n_filetouch::of_file(const std::u16string& as_path, grid& dw_1) {
    win32_find_data lstr_fd;
    if (!plat::find_entry(as_path.c_str(), &lstr_fd)) return -1;
    return of_file(as_path, lstr_fd, dw_1);
}

std::int16_t n_filetouch::of_file(const std::u16string& as_path, const win32_find_data& lstr_fd,
                                  grid& dw_1) {
    const auto attributes = static_cast<std::int32_t>(lstr_fd.dwfileattributes);
    // Links, devices and the like (system) and folders are no files to list.
    if (of_checkbit(attributes, 3) || of_checkbit(attributes, 5)) return -1;
    std::size_t name_len = 0;
    while (name_len < std::size(lstr_fd.cfilename) && lstr_fd.cfilename[name_len] != 0) ++name_len;
    std::u16string ls_ext;
    const std::u16string ls_filenamemain =
        of_get_filename_part(std::u16string_view(lstr_fd.cfilename, name_len), ls_ext);
    lower_in_place(ls_ext);
    if (seen) {
        // A file given by name: its folder is reached as given.
        const std::u16string_view folder = plat::folder_part(as_path);
        seen->add(folder, folder.size(), plat::folder_id_of(folder));
    }
    append_file_row(lstr_fd, ls_filenamemain, ls_ext, as_path, dw_1);
    return 1;
}

}  // namespace ds
