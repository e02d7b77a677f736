// Deleting every marked duplicate after two warnings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "delete/protocol.h"

namespace ds {

// The seven pieces that end both deletion warnings.
inline constexpr std::u16string_view delete_warning_tail =
    u"\n\n注意请只删除你的文件!!!"
    u"\n操作系统或其他程序的文件总是一定程度存在重复,如:"
    u"\n动态链接库,图片,压缩包等"
    u"\n某些文件虽然字节码完全一样,但因其各自解析后的意义不一样."
    u"\n字节码相同的文件不一定是意义上的重复文件,只是物理上是重复的"
    u"\n\n仔细甄别,千万不可以删错!!!"
    u"\n\n确定删除请点[yes],取消删除请点[no]";
inline constexpr std::u16string_view delete_all_warning_head =
    u"你将把所有重复的文件从磁盘上删除: ";

// What a deletion run did: how many copies went, which stayed and why, and
// whether it was stopped before its last row (the rows not reached keep their
// marks and notes).
struct delete_run {
    bool started = false;  // both warnings answered Yes and rows to visit
    long deleted = 0;
    struct stayed_file {
        std::u16string path;
        delete_result result;
    };
    std::vector<stayed_file> stayed;
    bool stopped = false;
};

// Click of cb_delall: locks the window's controls, runs ue_del_all, unlocks.
delete_run cb_delall_clicked(main_state& w, host& h);
// Asks "警告1" and "警告2" (Yes/No); any answer but Yes ends with nothing changed.
// Then shows the duplicate groups and walks their rows top to bottom under the
// progress window, deleting the file of every row marked 1 through
// delete_checked and removing its row. A file that stays keeps its row, with
// the note "C:\盘不删除" (drive C, system area) or "删除失败" (any other reason).
// Stop (the progress window's, Ctrl-C and the like on the command line) ends the
// run after the current file, which is deleted or gets its name back.
delete_run ue_del_all(main_state& w, host& h);

}  // namespace ds
