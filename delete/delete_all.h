// Deleting every marked duplicate after two warnings.
#pragma once

#include <cstdint>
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

// A marked copy that a deletion visited and did not delete.
struct stayed_copy {
    std::u16string path;
    std::uint64_t size = 0;  // as listed
    delete_result result;    // why it stayed
    std::u16string note;     // the note its row got
};

// What a deletion did, filled in as it goes (what stands in it at a yield is
// what was done so far).
struct deletion_result {
    long marked = 0;  // marked copies on show when it began
    long deleted = 0;
    std::uint64_t bytes_freed = 0;    // listed sizes of the deleted copies
    std::vector<stayed_copy> stayed;  // in the order visited
    bool stopped = false;             // it ended before its last row
};

// One marked row through delete_checked, recorded in r: true when its file was
// deleted and its row removed; otherwise the row gets its note.
bool delete_and_record(main_state& w, host& h, const reference_rows& refs, long row,
                       std::u16string_view path, deletion_result& r);

// The deletion's work after the warnings, as ue_del_all does it: the duplicate
// groups shown, and every row marked 1 visited top to bottom under the progress
// window; its file deleted and its row removed when it passes the checks of
// delete_checked, otherwise the row noted "C:\盘不删除" or "删除失败". Fills r.
void delete_marked(main_state& w, host& h, deletion_result& r);

// Click of cb_delall: locks the window's controls, runs ue_del_all, unlocks.
void cb_delall_clicked(main_state& w, host& h);
// Asks "警告1" and "警告2" (Yes/No); any answer but Yes ends with nothing changed.
// Then delete_marked. The run is not stoppable; it never ends before the last row.
void ue_del_all(main_state& w, host& h);

}  // namespace ds
