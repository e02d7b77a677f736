// The one way a marked file is dealt with, in three parts: the proof (on the
// opened folders of the copy and its reference, with both files guarded from
// writers), the act (the unlink, a move into the trash, a hard link to the
// reference in its place, or extents shared with the reference) and the journal
// that covers the copy while its name is moved aside.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/copy_action.h"
#include "app/host.h"
#include "app/main_state.h"
#include "delete/abilities.h"
#include "delete/action_log.h"
#include "delete/protection.h"

namespace ds {

enum class delete_outcome {
    deleted,         // the act is done (deleted, trashed, linked or sharing extents)
    protected_area,  // note_drive_c
    failed,          // note_delete_failed; the file is where it was
    failed_moved,    // like failed, but its name could not be given back
    stopped,         // the run was stopped during its proof: the file is where it was, no note
};

struct delete_result {
    delete_result() = default;
    delete_result(delete_outcome o, std::u16string moved = {},
                  delete_reason why = delete_reason::none)
        : outcome(o), moved_to(std::move(moved)), reason(why) {}

    delete_outcome outcome = delete_outcome::failed;
    std::u16string moved_to;  // failed_moved: the name the file has now
    delete_reason reason = delete_reason::none;
    // What the system said when a step failed (plat::cause_note names it); none
    // when it did not fail or the program refused on its own.
    std::error_code cause;
    // When done: what the action log notes of the copy, and the bytes the disk
    // got back (what the copy took when its last name went; 0 for the trash and
    // for shared extents, which the run measures on the file system).
    action_record record;
    std::uint64_t disk_freed = 0;
    // Done without a guard against writers: moved into the trash on a FUSE,
    // network or overlay file system, where none can be held (the trash keeps
    // the copy's content whatever another program does).
    bool without_guard = false;
};

// Deletes the file `path` of file-list row `row` only when, from the file system
// as it is at that moment, nothing can be lost:
//  - check_before_delete passes, judged on the copy's folder as opened (and that
//    folder must be the one its resolved text leads to here); the reference's
//    folder is held open as well;
//  - a pair on two devices lies on two local file systems (plat::fs_kind);
//  - the copy's name is noted in the journal and moved aside in its folder
//    without replacing anything;
//  - the reference and the copy, opened in their folders, are regular files, two
//    files, the copy the one checked, no one has either open for writing (a read
//    lease on each, from here to after the unlink; a pair on two devices whose
//    file systems give no lease stays), and they are equal byte for byte in full;
//  - the reference is still there under its name, unchanged, and neither lease
//    was broken.
// Otherwise the copy gets its name back and stays. Compares in w's buffers and
// yields to h before every block after the first; when h's Stop is set there,
// the comparison ends and the copy gets its name back (outcome stopped). The
// grid is not changed.
//
// The other actions go through the same proof and take the unlink's place:
//  - trash: a place in the trash of the copy's own file system is claimed (its
//    info file written) before the proof; the copy is renamed into it, never
//    across file systems;
//  - hardlink: refused unless both lie on one file system and mount and the
//    copy's owner, group, permissions and ACL are the reference's; the
//    reference's file (by its open handle) gets the copy's name, then the copy
//    moved aside goes;
//  - reflink: the copy keeps its name (nothing is moved aside or removed); the
//    kernel shares the copy's extents with the reference's where it finds the
//    bytes equal.
// What the file systems can do is asked of `abilities`, when given, once per
// file system for a whole run.
[[nodiscard]] delete_result act_checked(main_state& w, host& h, const reference_rows& refs,
                                        long row, std::u16string_view path, copy_action action,
                                        fs_abilities* abilities = nullptr);
[[nodiscard]] inline delete_result delete_checked(main_state& w, host& h,
                                                  const reference_rows& refs, long row,
                                                  std::u16string_view path) {
    return act_checked(w, h, refs, row, path, copy_action::remove);
}

// What the act refuses of a pair check_copy passed, known before a byte is
// compared (what the copy's file system cannot do: share extents, hard links, a
// trash; a hard link across file systems or mounts, or to a file of another
// owner, mode or ACL; shared extents across devices), with both files only
// opened for reading in their folders: what a dry run can tell, and what the
// act refuses before its comparison. none when the act would go on to the
// proof.
[[nodiscard]] delete_reason refusal_before_proof(const checked_pair& p, copy_action action,
                                                 fs_abilities& abilities);

// The note for a file that stayed: note_drive_c, note_delete_failed, or for a
// file left under another name note_delete_failed with that name; empty for
// deleted and stopped. For the other actions the failure's note names the
// action and, for a refusal of its own, why ("硬链接失败: 所有者不同"). A
// failure the system gave a cause for names it after the note's own text
// ("删除失败 (权限不足)"), before the name the file has now.
[[nodiscard]] std::u16string note_for(const delete_result& result,
                                      copy_action action = copy_action::remove);

// Test hook: runs at each step of a deletion with the copy's name at that step
// (its temporary name from moved_aside on), so tests can change files between
// the steps. `opened`: both files are open and guarded, before the comparison.
// `acting`: writers are held back and the checks after the comparison passed,
// just before the act re-checks the guards and the kept file (the place of a
// stall past the lease break); `acted`: the act is done, before the guards are
// looked at again (a break there undoes it). Empty in the program.
enum class delete_step { checked, moved_aside, opened, compared, acting, acted };
inline std::function<void(delete_step, std::u16string_view copy_name)> delete_step_hook;

}  // namespace ds
