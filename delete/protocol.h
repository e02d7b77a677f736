// The one way a marked file is deleted, in three parts: the proof (on the opened
// folders of the copy and its reference, with both files guarded from writers),
// the act (the unlink) and the journal that covers the copy while its name is
// moved aside. Another act on a proved copy (a move to the trash, a hard link in
// its place) would take the unlink's place inside the same proof.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/host.h"
#include "app/main_state.h"
#include "delete/protection.h"

namespace ds {

enum class delete_outcome {
    deleted,
    protected_area,  // note_drive_c
    failed,          // note_delete_failed; the file is where it was
    failed_moved,    // like failed, but its name could not be given back
    stopped,         // the run was stopped during its proof: the file is where it was, no note
};

struct delete_result {
    delete_outcome outcome = delete_outcome::failed;
    std::u16string moved_to;  // failed_moved: the name the file has now
    delete_reason reason = delete_reason::none;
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
[[nodiscard]] delete_result delete_checked(main_state& w, host& h, const reference_rows& refs,
                                           long row, std::u16string_view path);

// The note for a file that stayed: note_drive_c, note_delete_failed, or for a
// file left under another name note_delete_failed with that name; empty for
// deleted and stopped.
[[nodiscard]] std::u16string note_for(const delete_result& result);

// Test hook: runs at each step of a deletion with the copy's name at that step
// (its temporary name from moved_aside on), so tests can change files between
// the steps. `opened`: both files are open and guarded, before the comparison.
// Empty in the program.
enum class delete_step { checked, moved_aside, opened, compared };
inline std::function<void(delete_step, std::u16string_view copy_name)> delete_step_hook;

}  // namespace ds
