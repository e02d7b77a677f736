// What w_main owns that the commands use: both lists, the comparison's buffers
// and handles, the option controls' values and the window's flags. The Qt window
// keeps one; tests make their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "grid/definitions.h"
#include "grid/grid.h"

namespace ds {

inline constexpr std::u16string_view ddlb_1_entries[] = {
    u"1.任何文件夹(隐藏的和系统的除外)", u"2.##开头的文件夹(推荐!,减少不必要的扫描)"};
inline constexpr std::u16string_view ddlb_2_entries[] = {u"1.二层", u"2.三层", u"3.四层",
                                                         u"4.五层", u"5.六层", u"6.所有层"};

// Block size of the content comparison.
inline constexpr std::size_t compare_block_size = 2048000;

struct main_state {
    grid dw_1{d_disk_area()};
    grid dw_2{d_rename_file()};

    std::u16string is_last_forder;
    bool ib_dw2_fullscreen = true;
    std::int32_t il_fileopen1 = 0;
    std::int32_t il_fileopen2 = 0;
    std::vector<std::byte> ibb_buffer256_1 = std::vector<std::byte>(compare_block_size);
    std::vector<std::byte> ibb_buffer256_2 = std::vector<std::byte>(compare_block_size);
    std::int16_t ii_read_times = 0;
    bool ib_checked_repeat = false;

    // Values of the option controls, kept current by the window.
    std::u16string ddlb_1_text{ddlb_1_entries[0]};
    std::u16string ddlb_2_text{ddlb_2_entries[3]};
    bool cbx_sizecheckonly = false;
};

}  // namespace ds
