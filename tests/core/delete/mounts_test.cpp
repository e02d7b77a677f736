// Deletion through mounts (root only, skipped otherwise): one file seen through an
// overlay is not two files, a bind mount of a protected folder is protected, a
// bind mount of a data folder is not.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "delete/protocol.h"
#include "delete_fixture.h"
#include "support/scoped_mount.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;
using testing::scoped_mount;
using testing::temp_tree;

struct mount_case {
    const char* name;
    // Makes the files and mounts below the fixture's tree (and `outside`, a
    // folder of the protected area); returns the reference's and the copy's path.
    std::optional<scoped_mount> (*setup)(delete_fixture&, const temp_tree& outside);
    const char* ref;
    const char* copy;
    delete_outcome outcome;
};

// One file, lower/only.bin, also seen as merged/only.bin through an overlay.
std::optional<scoped_mount> overlay_of_one_file(delete_fixture& f, const temp_tree&) {
    f.tree.file("lower/only.bin", "only copy");
    f.tree.dir("upper");
    f.tree.dir("work");
    f.tree.dir("merged");
    return std::optional(scoped_mount::overlay(f.tree.path("lower"), f.tree.path("upper"),
                                               f.tree.path("work"), f.tree.path("merged")));
}

// Two equal files in data/, also seen through the bind mount databind/.
std::optional<scoped_mount> data_bind(delete_fixture& f, const temp_tree&) {
    f.tree.file("data/ref.bin", "data copy");
    f.tree.file("data/copy.bin", "data copy");
    f.tree.dir("databind");
    return std::optional(scoped_mount::bind(f.tree.path("data"), f.tree.path("databind")));
}

const mount_case mount_cases[] = {
    {"overlay: the lower file is the merged file", overlay_of_one_file, "merged/only.bin",
     "lower/only.bin", delete_outcome::failed},
    {"overlay: the merged file is the lower file", overlay_of_one_file, "lower/only.bin",
     "merged/only.bin", delete_outcome::failed},
    {"bind mount of a protected folder",
     [](delete_fixture& f, const temp_tree& outside) {
         f.tree.dir("sysbind");
         return std::optional(scoped_mount::bind(outside.root(), f.tree.path("sysbind")));
     },
     "sysbind/ref.bin", "sysbind/copy.bin", delete_outcome::protected_area},
    {"bind mount of a data folder", data_bind, "data/ref.bin", "databind/copy.bin",
     delete_outcome::deleted},
    {"bind mount of a data folder: the reference through it", data_bind, "databind/ref.bin",
     "data/ref.bin", delete_outcome::failed},
    {"a file mounted onto the copy's name",
     [](delete_fixture& f, const temp_tree&) {
         f.tree.file("data/ref.bin", "data copy");
         f.tree.file("data/other.bin", "data copy");
         f.tree.file("onto/copy.bin", "data copy");
         return std::optional(
             scoped_mount::bind(f.tree.path("data/other.bin"), f.tree.path("onto/copy.bin")));
     },
     "data/ref.bin", "onto/copy.bin", delete_outcome::failed},
};

TEST(DeleteThroughMounts, OneFileIsNeverDeletedForItselfNorTheSystemThroughABind) {
    for (const auto& c : mount_cases) {
        SCOPED_TRACE(c.name);
        // /var/tmp is in the protected area and open to everyone.
        temp_tree outside("/var/tmp");
        outside.file("ref.bin", "system copy");
        outside.file("copy.bin", "system copy");
        delete_fixture f;
        const std::optional<scoped_mount> m = c.setup(f, outside);
        if (!m->error().empty()) GTEST_SKIP() << m->error();
        const std::string bytes = [&] {
            std::ifstream in(f.tree.path(c.copy), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        f.add_row(f.tree.u16(c.ref), static_cast<std::int64_t>(bytes.size()), 0, 1);
        const long marked =
            f.add_row(f.tree.u16(c.copy), static_cast<std::int64_t>(bytes.size()), 1, 1);
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16(c.copy));
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_TRUE(f.exists(c.ref));
        EXPECT_EQ(f.exists(c.copy), c.outcome != delete_outcome::deleted);
        EXPECT_TRUE(fs::exists(outside.path("copy.bin")));
    }
}

}  // namespace
}  // namespace ds

#endif
