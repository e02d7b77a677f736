// The protected system area and the checks made before a marked file is deleted;
// both deletion commands delete only through delete_checked (delete/protocol.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "delete/stay_reasons.h"
#include "fs/folders.h"
#include "fs/mounts.h"
#include "fs/path_rules.h"
#include "fs/platform.h"
#include "grid/grid.h"

namespace ds {

// Folders of the operating system and installed programs on POSIX systems.
// Nothing at or below them, and nothing directly in "/", is deleted.
// The lists of the README and docs/deletion.md are made from it (tools/cli_docs.sh).
inline constexpr std::u16string_view protected_folders[] = {
    u"/bin", u"/boot", u"/dev", u"/etc",  u"/lib",  u"/lib32", u"/lib64", u"/libx32",
    u"/opt", u"/proc", u"/run", u"/sbin", u"/snap", u"/sys",   u"/usr",   u"/var"};

// The OS calls take C strings: a path with a NUL inside would name another file.
[[nodiscard]] bool usable_path(std::u16string_view path);

enum class posix_area { free, system, unknown };
// Judges a resolved absolute POSIX path (links and ".." already resolved). system:
// the file lies directly in "/" or at or below one of protected_folders. unknown:
// the text is not absolute or still holds a "." or ".." component, so it cannot be
// judged. Pure: looks at the text only.
[[nodiscard]] posix_area posix_area_of(std::u16string_view resolved);

// Judges a resolved absolute POSIX path by where it lies in its file system, so
// that a bind mount of a protected folder is protected wherever it is mounted.
// system: its place is at or below the place of one of `folders` (the protected
// folders as they resolve now), or of a mount whose mount point is in one of
// them, or the file lies directly in the root folder's place. unknown: the table
// does not show the path, or the path is a mount point itself. Pure.
[[nodiscard]] posix_area posix_area_in(const plat::mount_table& mounts,
                                       std::u16string_view resolved,
                                       std::span<const std::u16string> folders);
// Both judgements on the system as it is now: the text, then the mount table of
// this process with the protected folders resolved. unknown when the table
// cannot be read.
[[nodiscard]] posix_area posix_area_now(std::u16string_view resolved);

// True when the path as written lies where nothing is deleted: drive C, the
// POSIX system area by its text, under Wine the Linux system area on the drive
// that maps "/". The check before each deletion judges more (the resolved
// folder, the mounts); this is what a count before the run can tell.
[[nodiscard]] bool protected_by_path(std::u16string_view path);

// The reference rows (repeat 0) of every duplicate group among the rows on show,
// by group number: the copies that must survive a deletion in their group. The
// commands never remove such a row, so one index serves a whole run.
class reference_rows {
  public:
    explicit reference_rows(const grid& dw_2);
    // Paths of the group's reference rows; empty when the group has none.
    [[nodiscard]] std::span<const std::u16string> paths(std::int64_t group) const;

  private:
    std::unordered_map<std::int64_t, std::vector<std::u16string>> paths_;
};

enum class delete_check {
    ok,              // safe to go on to the proof
    protected_area,  // drive C or the system area: note_drive_c
    unsafe,          // changed, gone, unresolvable or without a surviving copy: note_delete_failed
};

// Whether the file `name` of the opened folder lies in the protected area, as
// check_copy judges it: protected_area, cannot_judge, or none when it may be
// acted on.
[[nodiscard]] delete_reason area_refusal(const plat::held_folder& dir, std::u16string_view name);

// The folder of `path` held open as one the scan listed (plat::hold_scanned_folder_of
// with `seen`: below the scan folder through no link, the folder the scan saw;
// refused when the path and its resolved text lead to different folders) with
// the name in it, when that folder lies outside the protected area
// (area_refusal). Otherwise nullopt and *why; *cause the system's error where
// the folder could not be opened. What every removal judges first.
[[nodiscard]] std::optional<plat::held_folder> hold_judged_folder(const plat::scanned_folders& seen,
                                                                  std::u16string_view path,
                                                                  std::u16string* name,
                                                                  delete_reason* why,
                                                                  std::error_code* cause = nullptr);

// What check_copy found, for the proof: the copy's folder held open, its name
// there and what it was; the reference's path, folder, name and what it was.
struct checked_pair {
    plat::held_folder copy_dir;
    std::u16string copy_name;
    plat::file_info copy;
    std::u16string ref_path;
    plat::held_folder ref_dir;
    std::u16string ref_name;
    plat::file_info ref;
};

// Decides, from the file system as it is now, whether the file `path` of file-list
// row `row` may go on to the proof. Its folder is held and judged as
// hold_judged_folder does (below the scan folder through no link, the folder the
// scan saw; then the area judged on what was opened: not on drive C (on Windows,
// neither as written nor as the opened folder's final path); on POSIX outside the
// system area, by the folder's resolved text and through the mounts
// (posix_area_now), with the opened folder on the mount that the table places
// that text on), the reference's folder held likewise. Then the file,
// in that folder, is a regular, writable file of the row's size (sizebytes) and
// no mount of its own, and a reference row of the row's group (filegroup > 0) is
// a regular file of the same size that is not the same file (plat::same_file:
// across devices only between two local file systems). Touches nothing; *why
// tells why not, and *cause the system's error where the copy's folder could
// not be opened.
[[nodiscard]] delete_check check_copy(const grid& dw_2, const plat::scanned_folders& seen,
                                      const reference_rows& refs, long row,
                                      std::u16string_view path, checked_pair* out,
                                      delete_reason* why, std::error_code* cause = nullptr);
// The same, for callers that only want the verdict.
[[nodiscard]] delete_check check_before_delete(const grid& dw_2, const plat::scanned_folders& seen,
                                               const reference_rows& refs, long row,
                                               std::u16string_view path);

}  // namespace ds
