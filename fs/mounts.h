// The mount table of POSIX systems: where a path lies in its file system, so that
// a folder reached through a bind mount is known as the folder it is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ds::plat {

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
};

class mount_table {
  public:
    // Reads the text of /proc/self/mountinfo (octal escapes decoded). nullopt when a
    // line cannot be read or no mount is at "/": a table that is not understood
    // cannot tell where anything lies.
    [[nodiscard]] static std::optional<mount_table> parse(std::string_view text);

    // The mount that shows the resolved absolute path (the longest mount point
    // that holds it; of mounts stacked on one point the top one). nullptr for a
    // path that is not absolute or still holds "." or "..".
    [[nodiscard]] const mount_entry* mount_of(std::u16string_view resolved) const;
    // The place of a resolved absolute path in its file system; nullopt as above.
    [[nodiscard]] std::optional<fs_location> locate(std::u16string_view resolved) const;
    // The mounts whose mount point is `folder` or lies below it.
    [[nodiscard]] std::vector<const mount_entry*> mounts_within(std::u16string_view folder) const;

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

}  // namespace ds::plat
