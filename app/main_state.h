// What w_main owns that the commands use: both lists, the comparison's buffers
// and handles, the option controls' values and the window's flags. The Qt window
// keeps one; tests make their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/copy_action.h"
#include "base/byte_buffer.h"
#include "base/text.h"
#include "fs/folders.h"
#include "grid/definitions.h"
#include "grid/grid.h"

namespace ds {

inline constexpr std::u16string_view ddlb_1_entries[] = {
    u"1.任何文件夹(隐藏的和系统的除外)", u"2.##开头的文件夹(推荐!,减少不必要的扫描)"};
inline constexpr std::u16string_view ddlb_2_entries[] = {u"1.二层", u"2.三层", u"3.四层",
                                                         u"4.五层", u"5.六层", u"6.所有层"};

// Block size of the content comparison.
inline constexpr std::size_t compare_block_size = 2048000;

// What the command line's walk lists beyond the window's rules (the window
// keeps these defaults, so its walk is the one it always was).
struct walk_options {
    // Hidden entries are listed and entered (system entries never, but for files
    // with the system attribute on Windows: scan/walk_filter.h).
    bool hidden = false;
    // Files outside [min_size, max_size] bytes are not listed.
    std::uint64_t min_size = 0;
    std::uint64_t max_size = UINT64_MAX;
    // Glob patterns of entries not listed nor entered (scan/walk_filter.h).
    std::vector<std::u16string> excludes{};
    bool one_file_system = false;  // no folder on another device than its scan folder
    // A scan-folder row that names a regular file lists that file.
    bool file_rows = false;
};

// "另有 M 个文件夹超出扫描深度, 未扫描"; empty for 0.
inline std::u16string beyond_depth_text(std::uint32_t folders) {
    if (folders == 0) return {};
    return u"另有 " + to_u16(static_cast<long long>(folders)) + u" 个文件夹超出扫描深度, 未扫描";
}

struct main_state {
    grid dw_1{d_disk_area_with_reference()};
    grid dw_2{d_rename_file()};
    // The folders the last scan listed files of, as it saw them: every action
    // opens a file's folder only as one of these.
    plat::scanned_folders scanned;

    std::u16string is_last_forder;
    bool ib_dw2_fullscreen = true;
    std::int32_t il_fileopen1 = 0;
    std::int32_t il_fileopen2 = 0;
    byte_buffer ibb_buffer256_1{compare_block_size};
    byte_buffer ibb_buffer256_2{compare_block_size};
    // The comparison's cycle within its pair. Wider than the 16 bits of old, so
    // that the cycle shown past 32,767 (a pair of about 67 GB) does not wrap.
    std::int64_t ii_read_times = 0;
    bool ib_checked_repeat = false;
    // Folders the last scan did not enter for the depth: the list it left is
    // partial, and the check's summary says so too.
    std::uint32_t scan_beyond_depth = 0;
    // The last scan's outcome in a line, for the window's status line.
    std::u16string scan_status;

    // Values of the option controls, kept current by the window.
    std::u16string ddlb_1_text{ddlb_1_entries[0]};
    std::u16string ddlb_2_text{ddlb_2_entries[3]};
    bool cbx_sizecheckonly = false;
    // Our own check box "完整排重" (ticked at open): every file of a run of equal
    // size (and extension) is compared with every other, not only neighbours.
    bool cbx_complete = true;
    // Threads of the complete check; 0 = the machine's logical processors.
    std::uint32_t check_threads = 0;
    // The threads the last complete check ran on: fewer than asked where no
    // more could start.
    std::uint32_t check_threads_started = 0;
    // What "删除所有重复文件" and a row's "删除" do to a marked copy (ours).
    copy_action action = copy_action::remove;
    // The action log of the last run in this window, for its undo; empty when none.
    std::u16string last_action_log;
    // The scan-folder file was too large to be one and was not read (nor is it
    // written over at close).
    bool scanpath_refused = false;

    // What only the command line sets; the window keeps these defaults.
    // Levels to walk (1 = the scan folder alone) instead of the depth list; 0 = the list.
    std::int32_t scan_levels = 0;
    // Wanted extensions (stored form: ".mp3") for every row, walked in one pass;
    // empty = each row's own extension cell.
    std::vector<std::u16string> filetypes;
    // Whether a scan that was not stopped saves the results file, and where:
    // an empty path is is_program_path + "dupsweeper.dat".
    bool save_results = true;
    std::u16string results_path;
    walk_options walk;
    // Whether the check groups empty files too (they are never grouped otherwise).
    bool group_empty = false;
};

}  // namespace ds
