// Moving a name aside without replacing anything, and deleting a name only while
// it leads to the file that was checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fs/platform.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::temp_tree;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Looks at the name itself without following it, so a dangling link counts as there. Errors other
// than a missing name also count as there.
bool there(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// The target can be free, a file or a folder, and the source a file, a folder or missing. Only a
// free target with an existing source may succeed.
TEST(RenameNoReplace, NeverReplacesAName) {
    const struct {
        const char* name;
        const char* to;  // made before the rename: "" nothing, "file", "folder"
        const char* from_kind;
        bool moved;
    } cases[] = {
        {"to a free name", "", "file", true},
        {"onto a file", "file", "file", false},
        {"onto a folder", "folder", "file", false},
        {"from a missing name", "", "missing", false},
        {"a folder to a free name", "", "folder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_tree t;
        if (std::string(c.from_kind) == "file") t.file("from", "moving");
        if (std::string(c.from_kind) == "folder") t.dir("from");
        if (std::string(c.to) == "file") t.file("to", "staying");
        if (std::string(c.to) == "folder") t.dir("to");
        EXPECT_EQ(
            static_cast<bool>(plat::rename_noreplace(t.u16("from").c_str(), t.u16("to").c_str())),
            c.moved);
        if (c.moved) {
            EXPECT_FALSE(there(t.path("from")));
            if (std::string(c.from_kind) == "file") {
                EXPECT_EQ(slurp(t.path("to")), "moving");
            }
        } else if (std::string(c.to) == "file") {
            // A refused rename must leave both sides as they were, so the contents are read and
            // not just the names.
            EXPECT_EQ(slurp(t.path("from")), "moving");
            EXPECT_EQ(slurp(t.path("to")), "staying");
        }
    }
    // Empty and null names are to be refused like any other failure, not to crash.
    EXPECT_FALSE(plat::rename_noreplace(u"", u"x"));
    EXPECT_FALSE(plat::rename_noreplace(nullptr, u"x"));
}

// What the name leads to when the deletion comes, against what was checked.
TEST(DeleteIfSame, DeletesOnlyTheFileThatWasChecked) {
    const struct {
        const char* name;
        void (*change)(temp_tree&);
        bool deleted;
    } cases[] = {
        {"unchanged", [](temp_tree&) {}, true},
        {"grown", [](temp_tree& t) { std::ofstream(t.path("f"), std::ios::app) << "more"; }, false},
        {"another file under the name",
         [](temp_tree& t) {
             // Made while f still exists, so the two cannot share a file number. Size and content
             // equal those of the checked file, which leaves the identity to tell them apart.
             t.file("other", "content");
             fs::remove(t.path("f"));
             fs::rename(t.path("other"), t.path("f"));
         },
         false},
        {"gone", [](temp_tree& t) { fs::remove(t.path("f")); }, false},
        {"made read-only", [](temp_tree& t) { t.set_readonly("f"); }, false},
#ifndef _WIN32
        {"a link to the file now",
         [](temp_tree& t) {
             fs::rename(t.path("f"), t.path("real"));
             t.symlink("f", t.path("real"));
         },
         false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_tree t;
        t.file("f", "content");
        // Records the file before the change, as the state the deletion has to find again.
        const auto checked = plat::stat_file(t.u16("f").c_str());
        ASSERT_TRUE(checked);
        c.change(t);
        EXPECT_EQ(static_cast<bool>(plat::delete_if_same(t.u16("f").c_str(), *checked)), c.deleted);
        // The name must remain after a refusal, except in the case where the change itself removed
        // it.
        EXPECT_EQ(there(t.path("f")), !c.deleted && std::string(c.name) != "gone");
        // Present only in the link case, where neither the link nor the file behind it may be
        // deleted.
        if (there(t.path("real"))) {
            EXPECT_EQ(slurp(t.path("real")), "content");
        }
    }
}

TEST(FileIdentity, RealPathResolvesThePathItself) {
    temp_tree t;
    t.file("real/f.txt", "x");
    // The expected paths build on the resolved folder, because the temporary folder may itself be
    // reached through a link.
    const auto real = plat::real_path(t.u16("real").c_str());
    ASSERT_TRUE(real);
#ifdef _WIN32
    const std::u16string sep = u"\\";
#else
    const std::u16string sep = u"/";
#endif
    EXPECT_EQ(plat::real_path(t.u16("real/f.txt").c_str()), *real + sep + u"f.txt");
    EXPECT_FALSE(plat::real_path(t.u16("missing").c_str()));
    EXPECT_FALSE(plat::real_path(u""));
#ifndef _WIN32
    t.symlink("alias", t.path("real"));
    EXPECT_EQ(plat::real_path(t.u16("alias").c_str()), real);
    // Here alias leads to real, ".." goes up to the root of the tree, and the last part comes back
    // to real.
    EXPECT_EQ(plat::real_path((t.u16("alias") + u"/../real").c_str()), real);
#endif
}

}  // namespace
}  // namespace ds
