// n_filetouch: the file-system object of a scan. Holds the entry counter of its
// walks and offers the bindings, the time conversions, the path helpers and the
// directory walker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/datetime.h"
#include "fs/folders.h"
#include "fs/platform.h"
#include "fs/records.h"
#include "scan/walk_filter.h"

namespace ds {

class grid;
class host;

struct strc_file_base_info {
    std::u16string ls_filename;
    std::u16string ls_ext;
    std::u16string ls_path;
    std::u16string ls_directory;
    double ld_size = 0;
    std::optional<datetime> ldt_create;
    std::optional<datetime> ldt_access;
    std::optional<datetime> ldt_write;
    std::u16string ls_path_disk;
    std::u16string ls_layer1;
    std::u16string ls_layer2;
    std::u16string ls_layer3;
    std::u16string ls_layer4;
    std::int32_t ll_sizebytes = 0;
};

// A subfolder whose search could not start.
struct unsearchable_subfolder {
    std::u16string path;
    plat::folder_error why = plat::folder_error::other;
};

class n_filetouch {
  public:
    // Directory entries read by every walk made with this object.
    std::uint32_t lul_find_qty = 0;
    // What the walks passed over, counted for the command line's summary: hidden
    // or system entries, subfolders beyond the level limit, and subfolders
    // whose search could not start (a scan folder's own failure is its result).
    std::uint32_t hidden_or_system_skipped = 0;
    std::uint32_t folders_beyond_depth = 0;
    std::uint32_t subfolders_unsearchable = 0;
    // Those subfolders (paths without a trailing separator) with why, as it
    // was when the walk met them, in walk order.
    std::vector<unsearchable_subfolder> unsearchable_subfolders;
    // What the command line's filters passed over: entries matching an
    // exclusion, files outside the size range, folders on another device.
    std::uint32_t excluded = 0;
    std::uint32_t outside_sizes = 0;
    std::uint32_t folders_other_device = 0;
    // The command line's filters (the default lists what the window lists).
    walk_filter filter;
    // Threads that list folders ahead of a walk (1: the walk alone). The list,
    // its order and every count are the same for every number.
    unsigned walk_threads = 1;
    // Entries the helpers' searches left out as unnamable (Wine): the walk's
    // own thread counts its own (plat::unnamable_entries_skipped).
    std::uint64_t unnamable_listed_ahead = 0;
    // Where each folder searched is recorded with what the search saw of it,
    // so the actions later open exactly those folders; none when null.
    plat::scanned_folders* seen = nullptr;

    // ---- Bindings (arguments and results passed through unchanged) ----
    // Each calls the platform function of the same name (fs/platform.h) and
    // returns its result: a handle of 1 or more, or -1 / invalid_handle_value / false.
    std::int32_t findfirstfile(std::u16string& filename, win32_find_data& findfiledata);
    bool findnextfile(std::uint32_t handle, win32_find_data& findfiledata);
    bool findclose(std::uint32_t handle);
    bool filetimetolocalfiletime(const filetime& lpfiletime, filetime& lplocalfiletime);
    bool filetimetosystemtime(const filetime& lpfiletime, systemtime& lpsystemtime);
    bool systemtimetofiletime(const systemtime& lpsystemtime, filetime& lpfiletime);
    bool localfiletimetofiletime(filetime& lplocalfiletime, filetime& lpfiletime);
    bool setfiletime(std::uint32_t hfile, const filetime& lpcreationtime,
                     const filetime& lplastaccesstime, const filetime& lplastwritetime);
    std::uint32_t createfile(const std::u16string& lpfilename, std::uint32_t dwdesiredaccess,
                             std::uint32_t dwsharemode, std::uint32_t lpsecurityattributes,
                             std::uint32_t dwcreationdisposition,
                             std::uint32_t dwflagsandattributes, std::uint32_t htemplatefile);
    bool closehandle(std::uint32_t hobject);

    // ---- File times ----
    // UTC stamp -> local date-time. 1, or -1 with adt_filetime empty.
    [[nodiscard]] std::int16_t of_filedatetimetopb(filetime astr_filetime,
                                                   std::optional<datetime>& adt_filetime);
    // Local date-time -> UTC stamp. 1 or -1.
    [[nodiscard]] std::int16_t of_pbdatetimetofile(datetime adt_filetime, filetime& astr_filetime);

    // True when bit aui_bit (from 1) of al_number is set; false outside 1..31.
    [[nodiscard]] bool of_checkbit(std::int32_t al_number, std::uint16_t aui_bit) const;

    // Sets the three times of a file (local date-times). 1, or -1 when a time cannot
    // be converted or the file cannot be opened for writing or its times set.
    // The creation time cannot be set on POSIX and is left as it is there.
    [[nodiscard]] std::int16_t of_setfiletime(const std::u16string& as_filename,
                                              datetime adt_createtime, datetime adt_accesstime,
                                              datetime adt_writetime);
    // Sets the times of every plain file directly in a folder (not hidden, system
    // or folders; subfolders are not entered). 1, also when some files refused,
    // or -1 when the folder cannot be searched (an empty path included). Yields
    // once per entry.
    [[nodiscard]] std::int16_t of_touchdirectory(std::u16string as_filespec,
                                                 datetime adt_createtime, datetime adt_accesstime,
                                                 datetime adt_writetime, host& h);

    // ---- Path helpers (ds::path_sep is the separator) ----
    // The last folder name of a path with its leading separator, or empty.
    [[nodiscard]] std::u16string of_get_parentsub(std::u16string_view as_dir) const;
    // Works on element arrar_index (from 1); an index outside the array changes nothing.
    void of_set_filelayer(std::vector<strc_file_base_info>& strc_filebase,
                          std::int32_t arrar_index) const;
    // Exact search in the first li_upperbound elements (clamped to the array's size).
    [[nodiscard]] bool of_str_in_array(std::u16string_view ls_str,
                                       const std::vector<std::optional<std::u16string>>& ls_array,
                                       std::int16_t li_upperbound) const;
    // The main name of a bare file name; as_fileext gets the extension from the last
    // dot on, or ".无" when there is no dot.
    [[nodiscard]] std::u16string of_get_filename_part(std::u16string_view as_filenamefull,
                                                      std::u16string& as_fileext) const;

    // ---- Directory walker ----
    // Walks one folder into the file list. 1 walked to its end, -1 the search could
    // not start, -100 stopped by the user.
    [[nodiscard]] std::int16_t of_directory(std::u16string as_filespec, std::u16string as_ext,
                                            grid& dw_1, std::int16_t li_layers, host& h);
    // Lists the regular file at as_path as one row of the file list, with the
    // path as given, whatever the filters. 1 listed, -1 it is no regular file
    // (a folder, a link, a device ...) or cannot be looked at.
    [[nodiscard]] std::int16_t of_file(const std::u16string& as_path, grid& dw_1);
    // The same with the entry already looked up (plat::find_entry).
    [[nodiscard]] std::int16_t of_file(const std::u16string& as_path,
                                       const win32_find_data& lstr_fd, grid& dw_1);

  private:
    friend class folder_walk;
    // Appends the row of a file entry: columns 1, 2, 6, 7, 3, 4 and 5.
    void append_file_row(const win32_find_data& lstr_fd, std::u16string_view ls_filenamemain,
                         std::u16string_view ls_ext, std::u16string_view path, grid& dw_1);
};

}  // namespace ds
