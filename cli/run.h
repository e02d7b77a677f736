// One run of dupsweeper-cli: the window's state, the host and what the phases
// found, shared by the phases in the files beside main.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "app/main_state.h"
#include "cli/cli_host.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "dedup/folder_groups.h"
#include "delete/delete_all.h"
#include "grid/export_formats.h"
#include "scan/scan_driver.h"
#include "view/views.h"

namespace ds::cli {

// Exit status: 1 alone, or the sum of the bits below (0 = everything done).
inline constexpr int exit_done = 0;
inline constexpr int exit_usage = 1;
inline constexpr int exit_unread = 2;  // a folder, subfolder or file could not be read
inline constexpr int exit_not_done =
    4;  // a copy stayed, or the export, results file or output failed
inline constexpr int exit_stopped = 8;

// One run of the command line: the window's state, the host and what the
// phases found, from the scan to the deletion.
struct cli_run {
    explicit cli_run(const options& o) : opt(o), h(!o.quiet && is_terminal(2)) {}

    const options& opt;
    main_state w;
    cli_host h;
    int status = exit_done;
    bool stopped = false;
    scan_result scanned;
    bool checked = false;
    view_result duplicates;
    stdout_writer out;
    std::unordered_set<std::int64_t> hard_links;     // -H: rows listed as hard links
    lint_lists lint;                                 // --empty-folders, --broken-links
    std::vector<std::u16string> lint_removal_order;  // the empty folders, the deepest first
    plat::scanned_folders lint_seen;                 // the folders the lint's walk read
    std::vector<stayed_copy> plan_changed;  // --apply: the copies that changed since the plan
    std::vector<folder_group> folders;      // --folders: the groups of folders
    std::vector<std::u16string> folders_to_empty;  // their copies' folders, the deepest first
};

// ---- run.cpp: the texts the phases share ----
// The reason on stderr with "try 'dupsweeper-cli --help'"; exit_usage.
int usage_error(const std::string& why);
void error_line(const std::string& what);
const char* folder_reason(plat::folder_error why);
// "1 file", "2 files".
std::string count(long long n, const char* one, const char* many);
// The answer to the question just asked on stderr: false for anything but y /
// yes, and on Ctrl-C.
[[nodiscard]] bool answered_yes();
// The status once stdout is flushed: a closed stdout (a reader that went away)
// is output not written (exit_not_done, with a line), not a signal.
[[nodiscard]] int with_output_written(int status);
// "; 3 folders not entered (depth limit)" and the like, for what the scan passed over.
std::string passed_over(const scan_result& rep);
// "12.1 KiB (12345 bytes)", "15 bytes".
std::string bytes_text(std::uint64_t n);

// ---- targets.cpp: the files to write, judged before the scan ----
// Where --export writes and in which format: "-" and the names of
// stdout_export_names ("-.csv") are standard output; any other name in the
// format its extension names. Empty why when it may be written, as far as can be told
// before the scan.
struct export_place {
    std::u16string target;
    const export_format_row* format = nullptr;
    std::string why;
};
[[nodiscard]] export_place export_place_of(const std::string& given);
// What can be judged of the files to write before anything is scanned: a run
// that could not write them ends here (exit_usage, with a line), before it
// does anything; exit_done otherwise.
[[nodiscard]] int refuse_before_scan(const options& opt);

// ---- listing.cpp ----
// 显示重复文件: the groups on stdout or in files, and the summary on stderr.
void groups_phase(cli_run& r);

// ---- lint_phase.cpp ----
// --empty-folders, --broken-links: what the walk finds, into r.lint.
void lint_phase(cli_run& r);
// Their removal after --delete, with what stayed on stderr; the exit bit.
void remove_lint_phase(cli_run& r);

// ---- folders_phase.cpp ----
// --folders: the groups of folders on stdout, and for an action the copies'
// files marked against their counterparts in the kept folders.
void folders_phase(cli_run& r);
// After the action: the copies' folders left empty removed.
void remove_emptied_folders(cli_run& r);

// ---- plan_phase.cpp: review, then apply ----
// --plan FILE: the decision written, nothing done.
void plan_phase(cli_run& r);
// --apply FILE: the plan's copies through the proof (or its dry run); the exit status.
int apply_run(const options& opt);

// ---- report.cpp: the actions, their dry run and what they did ----
// Why a copy stayed, after its note in the report.
const char* reason_text(delete_reason r);
// One copy that stayed: its note, the path and why, with the system's cause.
void stayed_line(std::u16string_view note, std::u16string_view path, delete_reason why,
                 const std::error_code& cause = {});
// The copies that stayed with their notes and why, and the count line; the exit bit.
int report_deletion(const cli_run& r, const deletion_result& d);
// --dry-run: what --delete or --action would do.
void dry_run_phase(cli_run& r);
// 删除所有重复文件 after one question; false when the run ends at the question.
bool delete_phase(cli_run& r);

// ---- undo_phase.cpp ----
// --undo LOG: what it would bring back listed and asked for, then each copy and
// what became of it. exit_done, or exit_not_done when a copy could not be
// brought back or the log is not one to undo.
[[nodiscard]] int undo_phase(const options& opt);

}  // namespace ds::cli
