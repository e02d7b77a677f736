// A copy that stays because the system refused names the system's cause after
// the note's own text: a folder that takes no change, a file system mounted
// read-only, a full disk under the trash.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "delete/protocol.h"
#include "delete_fixture.h"
#include "fs/os_error.h"
#include "support/scoped_mount.h"
#include "support/write_faults.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;
using testing::scoped_mount;

const std::string content = "the content of both files";

// Fills the file system of `folder` to its last byte.
void fill(const fs::path& folder) {
    // The loop ends when a write fails, so the folder must lie on a small file system of its own;
    // elsewhere this would fill the real disk. The filler file stays behind and keeps the space
    // taken.
    std::ofstream out(folder / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
}

struct cause_case {
    const char* name;
    // For the read-only case this is the bind of b, so the file written as b/copy.bin is listed
    // and acted on as robind/copy.bin.
    const char* copy_folder;  // where the marked copy is listed
    copy_action action;
    std::u16string_view note;
    const char* english;
};

// The names also select the setup in the test below, so a renamed case needs the same change
// there; a name that matches neither comparison gets the full disk.
const cause_case cause_cases[] = {
    {"a folder that takes no change", "b", copy_action::remove, u"删除失败 (权限不足)",
     "permission denied"},
    {"a read-only file system", "robind", copy_action::remove, u"删除失败 (只读文件系统)",
     "read-only file system"},
    {"a full disk under the trash", "full", copy_action::trash,
     u"移到回收站失败: 该文件系统上没有可用的回收站 (磁盘空间不足)", "no space left on device"},
};

TEST(DeleteCauses, ACopyThatStaysNamesTheSystemsCause) {
    std::string skipped;
    for (const cause_case& c : cause_cases) {
        SCOPED_TRACE(c.name);
        delete_fixture f;
        f.tree.file("a/ref.bin", content);
        f.tree.file("b/copy.bin", content);
        f.tree.dir("robind");
        f.tree.dir("full");
        std::optional<scoped_mount> mount;
        // Both guards are declared after the fixture and are destroyed before it, which lifts the
        // mount or the lock before the tree goes.
        std::optional<testing::no_new_files> locked;
        const std::string name = c.name;
        if (name == "a folder that takes no change") {
            locked.emplace(f.tree.path("b"));
            if (!locked->holds()) {
                skipped += std::string(c.name) + ": the folder still takes new files; ";
                continue;
            }
        } else if (name == "a read-only file system") {
            mount.emplace(scoped_mount::read_only_bind(f.tree.path("b"), f.tree.path("robind")));
        } else {
            mount.emplace(scoped_mount::tmpfs(f.tree.path("full"), "size=64k"));
            if (mount->error().empty()) {
                // The copy has to be written before the file system is filled, as there is no room
                // for it afterwards. Its limit of 64 KiB keeps the filling short.
                std::ofstream(f.tree.path("full/copy.bin"), std::ios::binary) << content;
                fill(f.tree.path("full"));
            }
        }
        if (mount && !mount->error().empty()) {
            skipped += std::string(c.name) + ": " + mount->error() + "; ";
            continue;
        }

        f.add_row(f.tree.u16("a/ref.bin"), static_cast<std::int64_t>(content.size()), 0, 1);
        const std::string copy = std::string(c.copy_folder) + "/copy.bin";
        const long marked =
            f.add_row(f.tree.u16(copy), static_cast<std::int64_t>(content.size()), 1, 1);
        const reference_rows refs(f.w.dw_2);
        const delete_result r = act_checked(f.w, f.h, refs, marked, f.tree.u16(copy), c.action);

        EXPECT_EQ(r.outcome, delete_outcome::failed);
        EXPECT_TRUE(f.exists(copy));
        EXPECT_EQ(note_for(r, c.action), c.note);
        // The cause is checked apart from the note, so the Chinese and the English wording must
        // both name the same system error.
        EXPECT_EQ(plat::cause_english(r.cause), c.english);
    }
    // Skipping waits until the end so that one case that can't be set up does not keep the others
    // from running.
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace ds

#endif
