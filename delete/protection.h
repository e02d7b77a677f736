// The protected system area and the checks made before a marked file is deleted;
// both deletion commands delete only through delete_checked (delete/protocol.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fs/mounts.h"
#include "fs/platform.h"
#include "grid/grid.h"

namespace ds {

// Folders of the operating system and installed programs on POSIX systems.
// Nothing at or below them, and nothing directly in "/", is deleted.
// The README carries the same list.
inline constexpr std::array<std::u16string_view, 16> protected_folders = {
    u"/bin", u"/boot", u"/dev", u"/etc",  u"/lib",  u"/lib32", u"/lib64", u"/libx32",
    u"/opt", u"/proc", u"/run", u"/sbin", u"/snap", u"/sys",   u"/usr",   u"/var"};

inline constexpr std::u16string_view note_drive_c = u"C:\\盘不删除";
inline constexpr std::u16string_view note_delete_failed = u"删除失败";

// The OS calls take C strings: a path with a NUL inside would name another file.
[[nodiscard]] bool usable_path(std::u16string_view path);

// True when the first three characters of the path are "c:\" in any letter case.
[[nodiscard]] bool is_drive_c_path(std::u16string_view path);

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
    ok,              // safe to delete now
    protected_area,  // drive C or the system area: note_drive_c
    unsafe,          // changed, gone, unresolvable or without a surviving copy: note_delete_failed
};

// Decides, from the file system as it is now, whether the file `path` of file-list
// row `row` may go on to the deletion: not on drive C (on Windows, neither as
// written nor with its folder resolved); on POSIX outside the system area, by its
// resolved path and through the mounts (posix_area_now); the file a regular,
// writable file of the row's size (sizebytes); and a reference row of the row's
// group (filegroup > 0) whose file is a regular file of the same size and not the
// same file (plat::same_file). On ok, *reference (when given) is that row's path
// and *copy (when given) what the file was. Touches nothing.
[[nodiscard]] delete_check check_before_delete(const grid& dw_2, const reference_rows& refs,
                                               long row, std::u16string_view path,
                                               std::u16string* reference = nullptr,
                                               plat::file_info* copy = nullptr);

}  // namespace ds
