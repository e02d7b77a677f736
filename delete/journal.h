// The journal of names moved aside: before a copy is renamed to its temporary
// name, a line with its folder, that name and its own name is on the disk; the
// line is settled once the copy is gone or has its name back. A run that is
// killed, or a machine that loses power, leaves the line, and the next start of
// the window or the command line gives the name back (restore_interrupted).
//
// Each running program keeps its own journal file in the state folder
// ("aside-<16 hex digits>.journal", locked while the program runs), so one
// program never restores what another is still proving.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fs/os_error.h"

namespace ds {

// The temporary name for the file `original` of the folder `folder` (its
// resolved text), noted durably in the journal before it is used: one reserved
// by journal_reserve, or a new one noted now. nullopt when the note cannot be
// made (no state folder, a full disk; *why: the system's error): then nothing
// may be moved aside.
[[nodiscard]] std::optional<std::u16string> journal_moving_aside(std::u16string_view folder,
                                                                 std::u16string_view original,
                                                                 std::error_code* why = nullptr);
// The journal is open for writing (made in the state folder when missing), so
// a deletion can start; otherwise why not.
[[nodiscard]] plat::result journal_ready();
// The file under `temp` is gone or has its name back (or was never moved there):
// its line is settled. A file that keeps its temporary name stays in the
// journal, so later starts go on reporting it until it can be given its name.
void journal_settled(std::u16string_view temp);
// Notes temporary names for the files `paths` in one flush to the disk, for a run
// that will move them aside one after another (a flush costs milliseconds on many
// disks). A name noted and never used leaves nothing to restore.
void journal_reserve(const std::vector<std::u16string>& paths);
// Settles the names reserved and not used.
void journal_release_reserved();

struct journal_entry {
    std::u16string folder, temp, original;
};

struct restore_report {
    long restored = 0;
    // Hidden names removed because their own names hold the same file or the
    // same bytes by now (a hard link made in the copy's place, the run killed
    // before the copy went): their paths.
    std::vector<std::u16string> finished;
    // Files still under a temporary name, with why they could not be given back.
    struct stuck_file {
        journal_entry entry;
        std::u16string why;  // for people: "原名已被占用" and the like
    };
    std::vector<stuck_file> stuck;
};

// Gives back their names to the files that an interrupted run of any program left
// under a temporary name: for every journal of a program no longer running, each
// unsettled line whose temporary file is still there (a regular file) and whose
// own name is free is renamed back, in its folder opened without following links
// (the folder as it was, not something put in its place). A line whose temporary
// file is gone is settled; one whose own name now holds the same file, or the
// same bytes (compared in full, guarded from writers), was an act cut short
// after its link: the hidden name goes. One that cannot be restored is
// reported and kept.
[[nodiscard]] restore_report restore_interrupted();

// The window's message for a report; empty when there is nothing to say.
[[nodiscard]] std::u16string restore_message(const restore_report& report);

}  // namespace ds
