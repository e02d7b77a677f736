// Bringing back what an action log says was done, at no cost in space beyond
// the copies themselves: a trashed copy from the trash where it still is; any
// other deleted or linked copy by writing the kept file's bytes to the copy's
// path, only while they still hash as logged and never over another file, with
// the copy's permissions, owner (where the program may set it) and times.
//
// A log is undone only for the user who acted: it must be the user's own file
// (root: root's) that no one else may write, and each line passes the rules of
// an action: the copy's place outside the protected area and not the kept
// file's, both folders opened through no link, a trashed copy only from a
// trash of the user's own whose info file names it, with its bytes as logged;
// set-user-ID, set-group-ID and sticky bits are never given back, an owner
// only by root.
#pragma once

#include <string>
#include <vector>

#include "delete/action_log.h"

namespace ds {

enum class undo_outcome {
    from_trash,     // renamed back from the trash
    rewritten,      // written anew from the kept file's bytes
    already_there,  // the copy's path holds its bytes already (an undo run before)
    in_place,       // shared extents: the copy never left its place
    failed,         // could not be brought back; why says why
};

struct undo_item {
    action_record record;
    undo_outcome outcome = undo_outcome::failed;
    std::string why;  // for failed: in English, for the command line
};

struct undo_report {
    std::vector<undo_item> items;  // in the log's order
    long restored = 0;             // from_trash + rewritten
    long failed = 0;
    std::string error;  // the log itself could not be read, or is not trusted (items empty)
};

// What undo_actions would do with each line, judged with nothing changed: the
// outcome it would have (from_trash, rewritten, already_there, in_place), or
// failed with why; restored counts the copies it would bring back.
[[nodiscard]] undo_report plan_undo(const std::u16string& log_path);

// Undoes the log's lines one by one; a line that fails does not stop the rest.
[[nodiscard]] undo_report undo_actions(const std::u16string& log_path);

// The window's message for a report.
[[nodiscard]] std::u16string undo_message(const undo_report& r);

}  // namespace ds
