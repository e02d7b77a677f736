// The directory walker of n_filetouch: one folder tree into the file list, depth
// first in the order the directory search delivers, with progress and Stop.
#include <cstdint>
#include <memory>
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
#include "scan/folder_prefetch.h"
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
// walk's shared path buffer: every deeper folder extends its parent's path. Its
// entries come from its search, or from its listing made ahead.
struct level {
    search_handle handle;
    std::size_t dir_len;
    int li_layers;
    std::unique_ptr<folder_listing> listing;
    std::size_t next = 0;        // the listing's entry delivered last
    std::size_t next_below = 0;  // its subfolder the walk enters next
};

// What the walk passes over, one rule each, the same for the walk and for the
// helpers that list folders ahead of it.
struct walk_rules {
    const walk_filter& filter;
    std::size_t below_at;  // where the path below the scan folder starts
    std::optional<std::uint64_t> top_device;

    // Hidden or system entries (links, devices ...) of `folder` that the filter
    // does not list.
    [[nodiscard]] bool skipped(std::uint32_t attributes, std::u16string_view folder) const {
        return !filter.lists(attributes, folder);
    }
    [[nodiscard]] bool excluded(std::u16string_view path, std::u16string_view name,
                                bool folder) const {
        return filter.any_exclusion() && filter.excluded(path, below_at, name, folder);
    }
    // Rule 2 enters only the folders whose path holds "##" beyond its start.
    [[nodiscard]] static bool refused_by_rule(std::u16string_view path) {
        if (ii_dir_type != 2) return false;
        const auto pos = path.find(u"##");
        return pos == std::u16string_view::npos || pos + 1 < 3;
    }
    [[nodiscard]] static bool beyond_depth(int layers) {
        return !(gi_scan_levels > 0 ? layers < gi_scan_levels
                                    : ii_scan_layers == all_levels || layers <= ii_scan_layers);
    }
    [[nodiscard]] bool other_device(const std::u16string& path) const {
        if (!top_device) return false;
        const auto device = plat::folder_device(path.c_str());
        return device && *device != *top_device;
    }
    // Whether the walk enters the subfolder `name` of `folder` (ending in a separator).
    [[nodiscard]] bool enters(const std::u16string& folder, std::u16string_view name,
                              std::uint32_t attributes, int layers) const {
        if (skipped(attributes, folder)) return false;
        std::u16string path = folder;
        path.append(name);
        return !excluded(path, name, true) && !refused_by_rule(path) && !beyond_depth(layers) &&
               !other_device(path);
    }
};

}  // namespace

// One walk of a folder tree. The recursion of the folder walk is kept in an
// explicit stack of levels, so a tree as deep as the platform's path limit
// allows cannot exhaust the thread's stack. Order, texts, counts and results are
// those of the recursive walk: a subfolder is walked to its end when its entry
// comes up, a stopped level returns -100 and its parent reads its next entry
// before it stops in turn.
class folder_walk {
  public:
    folder_walk(n_filetouch& ft, std::u16string folder, std::u16string_view pattern, grid& dw,
                host& h)
        : ft_(ft),
          dw_(dw),
          h_(h),
          pattern_(pattern),
          path_(folder_path(std::move(folder))),
          rules_{ft.filter, path_.size(), std::nullopt} {
        if (ft.filter.one_file_system()) rules_.top_device = plat::folder_device(path_.c_str());
        // On several threads, helpers list the folders the walk will enter ahead of
        // it, each judging with a filter of its own (a filter counts what it
        // excluded and keeps the paths it looked at last; only the walk's counts).
        if (ft.walk_threads > 1) {
            ahead_filters_.assign(ft.walk_threads + 1, ft.filter);
            for (const walk_filter& f : ahead_filters_)
                ahead_rules_.push_back({f, rules_.below_at, rules_.top_device});
            ahead_ = std::make_unique<folder_prefetch>(
                ft.walk_threads, pattern_,
                [this](unsigned lister, const std::u16string& up, std::u16string_view name,
                       const win32_find_data& fd, int layers) {
                    return ahead_rules_[lister].enters(up, name, fd.dwfileattributes, layers);
                });
        }
    }

    std::int16_t run(int layers) {
        if (!open_level(layers)) return -1;
        while (!stack_.empty()) step();
        return result_;
    }

  private:
    // ls_directory of every level lives in path[0, dir_len); file paths and
    // subfolder paths are built behind it in place. Separators at the end
    // ("dir//", "D:\x/") become the one the names are joined with, so no path
    // holds two in a row; a path of separators alone (the root "/", the "\\" of a
    // network name) is kept as given.
    static std::u16string folder_path(std::u16string path) {
        std::size_t kept = path.size();
        while (kept > 0 && is_path_sep(path[kept - 1])) --kept;
        if (kept > 0) {
            path.resize(kept);
            path.push_back(path_sep);
        } else if (path.empty() || !is_path_sep(path.back())) {
            path.push_back(path_sep);
        }
        return path;
    }

    // The subfolder at path_ as its folder's listing made ahead holds it (its
    // path tells it is the one); a folder that the helper's look and the walk's
    // judged apart (its device looked at twice) is passed over.
    folder_node* listed_ahead() {
        if (stack_.empty()) return nullptr;
        level& up = stack_.back();
        auto& below = up.listing->below;
        for (std::size_t i = up.next_below; i < below.size() && i < up.next_below + 16; ++i) {
            if (below[i]->path != path_) continue;
            up.next_below = i + 1;
            return below[i].get();
        }
        return nullptr;
    }

    // Opens the search of the folder path_ and pushes its level, with its first
    // entry in fd_; false when the search cannot start (the level's result -1).
    bool open_level(int layers) {
        if (ahead_) {
            folder_node* node = listed_ahead();
            auto listing = node ? ahead_->take(*node) : ahead_->list_here(path_, layers);
            // A helper's searches count on its own thread: the walk takes them over.
            if (listing->ahead) ft_.unnamable_listed_ahead += listing->unnamable;
            if (!listing->opened) return false;
            listed(listing->folder);
            listing->deliver(0, fd_);
            stack_.push_back(
                {search_handle(ft_, -1), path_.size(), layers, std::move(listing), 0, 0});
            return true;
        }
        search_spec_.assign(path_);
        search_spec_.append(pattern_);
        const std::int32_t handle = ft_.findfirstfile(search_spec_, fd_);
        if (handle < 1) return false;
        listed(plat::search_folder_id(static_cast<std::uint32_t>(handle)));
        stack_.push_back({search_handle(ft_, handle), path_.size(), layers, nullptr, 0, 0});
        return true;
    }

    // Where each folder searched is recorded with what its search saw of it, so
    // the actions later open exactly those folders.
    void listed(const std::optional<plat::folder_id>& id) {
        if (!ft_.seen) return;
        search_spec_.assign(path_);
        search_spec_.append(pattern_);
        const std::size_t below_at = rules_.below_at;
        ft_.seen->add(plat::folder_part(search_spec_), below_at > 1 ? below_at - 1 : below_at, id);
    }

    // The level's next entry into fd_; false at its end.
    bool next_entry(level& lv) {
        if (!lv.listing) return ft_.findnextfile(lv.handle.get(), fd_);
        if (lv.next + 1 >= lv.listing->entries.size()) return false;
        lv.listing->deliver(++lv.next, fd_);
        return true;
    }

    // One entry of the deepest level, or its end.
    void step() {
        level& lv = stack_.back();
        if (!at_entry_) {
            if (!next_entry(lv)) {
                lv.handle.close();
                stack_.pop_back();
                result_ = 1;
                return;  // the parent goes on with its next entry
            }
        }
        at_entry_ = false;
        h_.yield();
        if (h_.ib_stop()) {
            h_.of_setmessage(stop_text);
            if (ahead_) ahead_->stop();
            lv.handle.close();
            stack_.pop_back();
            result_ = -100;
            return;
        }
        std::size_t name_len = 0;
        while (name_len < std::size(fd_.cfilename) && fd_.cfilename[name_len] != 0) ++name_len;
        const std::u16string_view name(fd_.cfilename, name_len);
        count_entry(std::u16string_view(path_.data(), lv.dir_len), name);
        if (name == u"." || name == u"..") return;
        take_entry(lv.dir_len, lv.li_layers, name);
    }

    // Every entry counts, with the progress and every 1000th a text and a repaint.
    void count_entry(std::u16string_view directory, std::u16string_view name) {
        const std::uint32_t n = ++ft_.lul_find_qty;
        h_.set_progress({work_phase::scan, n, 0, static_cast<std::uint64_t>(dw_.rowcount())});
        if (n % 1000 != 0) return;
        msg_.assign(u"扫描: ");
        msg_.append(to_u16(n));
        msg_.append(u"次  ");
        msg_.append(directory.substr(0, 15));
        msg_.append(u"...");
        msg_.append(name.substr(name.size() > 15 ? name.size() - 15 : 0));
        h_.of_setmessage(msg_);
        (void)dw_.setredraw(true);
        (void)dw_.setredraw(false);
    }

    // What becomes of an entry: passed over (and counted why), entered, or listed.
    void take_entry(std::size_t dir_len, int layers, std::u16string_view name) {
        if (rules_.skipped(fd_.dwfileattributes, std::u16string_view(path_.data(), dir_len))) {
            ++ft_.hidden_or_system_skipped;
            return;
        }
        const bool subdir = (fd_.dwfileattributes & file_attribute_directory) != 0;
        path_.resize(dir_len);
        path_.append(name);  // the entry's full path, used by both branches
        if (rules_.excluded(path_, name, subdir)) {
            ++ft_.excluded;
            return;
        }
        if (subdir) {
            enter_subfolder(layers);
        } else {
            list_file(name);
        }
    }

    void enter_subfolder(int layers) {
        if (walk_rules::refused_by_rule(path_)) return;
        if (walk_rules::beyond_depth(layers)) {
            ++ft_.folders_beyond_depth;
            return;
        }
        if (rules_.other_device(path_)) {
            ++ft_.folders_other_device;
            return;
        }
        path_.push_back(path_sep);
        // A subfolder whose search cannot start contributes nothing.
        if (open_level(layers + 1)) {
            at_entry_ = true;
            return;
        }
        ++ft_.subfolders_unsearchable;
        path_.pop_back();
        const plat::folder_error why = plat::folder_problem(path_.c_str());
        ft_.unsearchable_subfolders.push_back(
            {path_, why == plat::folder_error::none ? plat::folder_error::other : why});
    }

    void list_file(std::u16string_view name) {
        main_ = ft_.of_get_filename_part(name, ext_);
        lower_in_place(ext_);
        if (gi_filetype_upperbound > 0 &&
            !ft_.of_str_in_array(ext_, gs_filetype, gi_filetype_upperbound))
            return;
        if (!ft_.filter.size_ok((std::uint64_t{fd_.nfilesizehigh} << 32) | fd_.nfilesizelow)) {
            ++ft_.outside_sizes;
            return;
        }
        ft_.append_file_row(fd_, main_, ext_, path_, dw_);
    }

    n_filetouch& ft_;
    grid& dw_;
    host& h_;
    const std::u16string pattern_;
    std::u16string path_;
    walk_rules rules_;
    std::vector<walk_filter> ahead_filters_;
    std::vector<walk_rules> ahead_rules_;
    std::unique_ptr<folder_prefetch> ahead_;
    std::vector<level> stack_;
    std::u16string search_spec_, ext_, main_, msg_;
    win32_find_data fd_;
    std::int16_t result_ = 1;  // result of the level that returned last
    bool at_entry_ = true;     // fd_ holds an entry of the deepest level not yet handled
};

std::int16_t n_filetouch::of_directory(std::u16string as_filespec, std::u16string as_ext,
                                       grid& dw_1, std::int16_t li_layers, host& h) {
    return folder_walk(*this, std::move(as_filespec), as_ext, dw_1, h).run(li_layers);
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
