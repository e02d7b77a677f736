// The mount table of POSIX systems: where a path lies in its file system, so that
// a folder reached through a bind mount is known as the folder it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ds::plat {

// A path text without its trailing slashes ("/" itself stays "/").
[[nodiscard]] std::u16string_view without_trailing_slashes(std::u16string_view p);

// A place in one file system: the device of its mounts (major and minor number)
// and the path from that file system's own root.
struct fs_location {
    std::uint64_t device = 0;
    std::u16string inside;  // absolute; "/" is the file system's root
    bool operator==(const fs_location&) const = default;
    // True when `other` is this place or lies below it.
    [[nodiscard]] bool holds(const fs_location& other) const;
};

struct mount_entry {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;
    std::uint64_t device = 0;  // major << 32 | minor
    std::u16string root;       // the folder of the file system shown at the mount point
    std::u16string point;      // the mount point, absolute
    std::u16string type;       // the file system's type ("ext4", "fuse.bindfs"); may be empty
};

// What is known of "/" for a table that shows no mount there. In a chroot the
// kernel leaves out every mount that lies outside the process's root, the one
// that holds the root itself among them.
struct hidden_root {
    std::uint64_t device = 0;  // of "/", major << 32 | minor
    // True when two absolute paths lead to one folder (device and inode).
    std::function<bool(std::u16string_view, std::u16string_view)> same_folder;
};

class mount_table {
  public:
    // Reads the text of /proc/self/mountinfo (octal escapes decoded). nullopt when a
    // line cannot be read, or no mount is at "/" and `root` cannot stand in for it:
    // a table that is not understood cannot tell where anything lies.
    //
    // With `root`, a table without a mount at "/" gets one for the root's device.
    // Where the root lies in that file system only matters when the table shows
    // other mounts of it (a bind mount into the chroot): then it is read off one of
    // them, as the split of its folder whose tail, taken from "/", is the very
    // folder mounted; when none tells, or two tell different places, nullopt.
    [[nodiscard]] static std::optional<mount_table> parse(std::string_view text,
                                                          const hidden_root* root = nullptr);

    // The mount that shows the resolved absolute path (the longest mount point
    // that holds it; of mounts stacked on one point the top one). nullptr for a
    // path that is not absolute or still holds "." or "..".
    [[nodiscard]] const mount_entry* mount_of(std::u16string_view resolved) const;
    // The place of a resolved absolute path in its file system; nullopt as above.
    [[nodiscard]] std::optional<fs_location> locate(std::u16string_view resolved) const;
    // The mounts whose mount point is `folder` or lies below it.
    [[nodiscard]] std::vector<const mount_entry*> mounts_within(std::u16string_view folder) const;
    // The mount with this id (the first field of its line); nullptr if none.
    [[nodiscard]] const mount_entry* by_id(std::uint64_t id) const;

    [[nodiscard]] const std::vector<mount_entry>& mounts() const { return mounts_; }

  private:
    std::vector<mount_entry> mounts_;
};

// This process's mount table (/proc/self/mountinfo); nullopt where it cannot be
// read, and always on Windows, which has none.
[[nodiscard]] std::optional<mount_table> read_mount_table();

// The same table as it is now, read again only when a mount or unmount changed it
// (the kernel flags that on an open mountinfo file), so asking before every
// deletion costs one poll. The same pointer until the table changes; nullptr
// where it cannot be read, and always on Windows.
[[nodiscard]] std::shared_ptr<const mount_table> current_mount_table();
// Drops the table current_mount_table keeps, and the open file behind it, which
// goes on showing the mounts of the root and namespace it was opened in: the next
// call reads the table anew. The program never changes either; a test that does
// (a chroot) calls this afterwards.
void forget_current_mount_table();

}  // namespace ds::plat
