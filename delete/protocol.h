// The one way a marked file is deleted: the checks, then its name moved aside,
// a byte-for-byte comparison with its reference, and only then the unlink.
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
};

struct delete_result {
    delete_outcome outcome = delete_outcome::failed;
    std::u16string moved_to;  // failed_moved: the name the file has now
};

// Deletes the file `path` of file-list row `row` only when, from the file system
// as it is at that moment, nothing can be lost: check_before_delete passes; the
// copy's name is moved aside in its own folder without replacing anything; the
// group's reference, opened by its path, and the copy, opened by its new name,
// are both regular files, two files, the copy the one checked, and equal byte for
// byte in full; and the reference is still there under its name. Otherwise the
// copy gets its name back and stays. Compares in w's buffers and yields to h
// before every block after the first. The grid is not changed.
[[nodiscard]] delete_result delete_checked(main_state& w, host& h, const reference_rows& refs,
                                           long row, std::u16string_view path);

// The note for a file that stayed: note_drive_c, note_delete_failed, or for a
// file left under another name note_delete_failed with that name; empty for
// deleted.
[[nodiscard]] std::u16string note_for(const delete_result& result);

// Test hook: runs at each step of a deletion with the copy's name at that step
// (its temporary name from moved_aside on), so tests can change files between
// the steps. Empty in the program.
enum class delete_step { checked, moved_aside, compared };
inline std::function<void(delete_step, std::u16string_view copy_name)> delete_step_hook;

}  // namespace ds
