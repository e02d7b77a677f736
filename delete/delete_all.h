// Deleting every marked duplicate after two warnings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/host.h"
#include "app/main_state.h"
#include "delete/action_log.h"
#include "delete/protocol.h"
#include "delete/stay_reasons.h"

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

// A row's "警告" for an action: for the deletion the specified text; the other
// actions name themselves in the head and in the last line.
[[nodiscard]] std::u16string action_row_warning(copy_action action, std::u16string_view path);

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
    long marked = 0;                  // marked copies on show when it began
    long deleted = 0;                 // copies the action was done to
    std::uint64_t bytes_freed = 0;    // listed sizes of the deleted (or linked) copies
    std::vector<stayed_copy> stayed;  // in the order visited
    bool stopped = false;             // it ended before its last row
    copy_action action = copy_action::remove;
    std::uint64_t bytes_acted = 0;  // listed sizes of the copies acted on
    // What the disk got back, as its file systems count it: the space the copies
    // took once their last name went, or for shared extents the free space
    // measured before and after the run; 0 for the trash.
    std::uint64_t disk_freed = 0;
    // Of the deleted: moved into the trash without a guard against writers (on
    // a FUSE, network or overlay file system).
    long without_guard = 0;
    std::u16string log_path{};    // the action log; empty when nothing was done
    bool log_failed = false;      // a line of the log could not be written
    std::error_code log_error{};  // the system's error of that, where it gave one
    // Marked copies no file had the name of any more (another program deleted
    // them first): not deleted here, and not left on disk either. Their rows
    // keep the note "删除失败" as any copy that was not deleted.
    std::vector<stayed_copy> gone{};
    // The run did not start: its action log or its journal could not be
    // opened for writing (start_error: the system's error), so nothing was done.
    enum class refusal { none, action_log, journal };
    refusal not_started = refusal::none;
    std::error_code start_error{};
};

// Opens the run's action log and the journal for writing, as a run must before
// it acts on a copy; false (r.not_started and r.start_error set) when either
// cannot be.
[[nodiscard]] bool ready_to_act(action_log& log, deletion_result& r);

// The marked copies a deletion would visit: the rows on show with a group and
// mark 1, and their listed sizes. Both views show every row of a group, so the
// rows on show are enough.
// The marked copies the run may act on, and those it will not touch for where
// their paths lie (drive C, the system area), named apart in the warnings.
struct marked_copies {
    long count = 0;
    std::uint64_t bytes = 0;
    long protected_count = 0;
};
[[nodiscard]] marked_copies count_marked(const grid& dw_2);

// "警告1" and "警告2": the warning's head, a line with the number of files and
// their size (and one with those that stay for where they lie: "C:\盘不删除:
// 3个"), then the tail.
// Another action than the deletion names itself in the head and the last line.
[[nodiscard]] std::u16string delete_all_warning(const marked_copies& m,
                                                copy_action action = copy_action::remove);

// Why a copy stayed, as the summary counts it (delete/stay_reasons.h).
[[nodiscard]] stay_reason stay_reason_of(const delete_result& r);

// The message after a deletion run: finished or stopped; deleted with the
// space freed; stayed with their counts by reason; the copies not reached.
// After another action than the deletion, action_summary_text; a run that wrote
// an action log ends with action_summary_lines.
[[nodiscard]] std::u16string deletion_summary_text(const deletion_result& r);
// The summary of another action: what was done to how many copies and how many
// bytes, the copies that stayed counted by their notes, those not reached, the
// space and the log.
[[nodiscard]] std::u16string action_summary_text(const deletion_result& r);

// One marked row through delete_checked, recorded in r: true when its file was
// deleted and its row removed; otherwise the row gets its note, but for a file
// whose proof was stopped (it has its name back): then r.stopped.
// With w.action, and each copy acted on noted in the log.
bool delete_and_record(main_state& w, host& h, const reference_rows& refs, long row,
                       std::u16string_view path, deletion_result& r, action_log& log,
                       fs_abilities* abilities = nullptr);

// The lines of the summary that name the action and its log (and what the disk
// got back), for the message after a run.
[[nodiscard]] std::u16string action_summary_lines(const deletion_result& r);

// The deletion's work after the warnings, as ue_del_all does it: the duplicate
// groups shown, and every row marked 1 visited top to bottom under the progress
// window; its file deleted and its row removed when it passes the checks of
// delete_checked, otherwise the row noted "C:\盘不删除" or "删除失败". Stop (the
// progress window's, Ctrl-C and the like on the command line) ends it after the
// current file, which is deleted or gets its name back; the rows not reached
// keep their marks. Fills r.
void delete_marked(main_state& w, host& h, deletion_result& r);

// What a deletion would do with one marked copy, judged with nothing changed.
struct planned_copy {
    std::u16string path;
    std::uint64_t size = 0;  // as listed
    // The file that would stay in its group: the one the proof would compare it with.
    std::u16string reference;
    // none: it would go on to the proof (and go, unless the proof finds a
    // reason to keep it); otherwise why it would stay.
    delete_reason reason = delete_reason::none;
    std::u16string note;  // the note it would get; empty for none
};
struct deletion_plan {
    std::vector<planned_copy> copies;  // every marked copy on show, in the deletion's order
    bool stopped = false;
};

// A dry run of delete_marked with main_state::action: the duplicate groups
// shown, and every row marked 1 judged by the checks the action makes before
// its proof (check_copy: the protected area, the opened folder, the file and a
// surviving reference; then refusal_before_proof), under the progress window;
// nothing on disk, no mark and no note changes. Stop ends it after the current
// row.
[[nodiscard]] deletion_plan plan_deletion(main_state& w, host& h);
// The same on the rows on show as they are: no view is shown first.
[[nodiscard]] deletion_plan plan_rows_on_show(main_state& w, host& h);
// What a plan says before the warnings.
struct plan_verdict {
    long copies = 0;   // the marked copies judged (0 for a stopped plan)
    long staying = 0;  // those that would stay for a reason known before the proof
    // "无法<action>: ..." when none can be dealt with, otherwise "其中 M 个..."
    // with the copies that would stay counted by their notes; empty when none stays.
    std::u16string text;
    // Some would stay only because no writer can be held off on their file
    // system: the trash would take them.
    bool trash_would = false;
    [[nodiscard]] bool none_possible() const { return copies > 0 && staying == copies; }
};
// Where the copies stay because no writer can be held off (FUSE, network,
// overlay), what the window says: the trash would take them.
inline constexpr std::u16string_view trash_hint =
    u"在 FUSE/网络文件系统上只有\"移到回收站\"可以处理重复文件(回收站保留文件的内容): "
    u"请在\"删除所有重复文件\"右边选择它。";
[[nodiscard]] plan_verdict verdict_of(const deletion_plan& plan, copy_action action);

// Click of cb_delall: locks the window's controls, runs ue_del_all, unlocks.
void cb_delall_clicked(main_state& w, host& h);
// For another action than the deletion, first the dry run on the rows on show:
// when the file systems allow no copy to be dealt with, one message says so and
// nothing is asked; when they allow some, the warnings count those that would
// stay. Asks "警告1" and "警告2" (Yes/No, each with the number and size of the
// marked copies); any answer but Yes ends with nothing changed. Then
// delete_marked, and deletion_summary_text in a message box.
void ue_del_all(main_state& w, host& h);

}  // namespace ds
