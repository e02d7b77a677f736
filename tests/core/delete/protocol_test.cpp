// The deletion protocol against files that change between the checks and the
// unlink: at every step the copy stays unless deleting it loses nothing.
#include "delete/protocol.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "delete_fixture.h"
#include "fs/platform.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;

// Both texts have 25 characters. A rewrite from one to the other leaves the size as it was, so
// only reading the bytes can reveal it.
const std::string content = "the content of both files";
const std::string other = "OTHER content, same size!";
static_assert(sizeof("the content of both files") == sizeof("OTHER content, same size!"));

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every content held by a regular file of the tree.
std::set<std::string> contents(const delete_fixture& f) {
    // Equal contents merge into one entry, so deleting one of two copies leaves the set as it was,
    // while deleting the last holder takes an entry away. Links are skipped because
    // is_regular_file follows them, and a link to the copy would otherwise pass for a second
    // holder.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(f.tree.root()))
        if (e.is_regular_file() && !e.is_symlink()) out.insert(slurp(e.path()));
    return out;
}

// Names the protocol left behind in the copy's folder.
std::size_t aside_names(const delete_fixture& f) {
    // rfind with position 0 can match only at the start, so this counts a prefix. The folder b
    // must exist, or the iterator throws.
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(f.tree.path("b")))
        if (e.path().filename().string().rfind(".dupsweeper-", 0) == 0) ++n;
    return n;
}

// Opening for both reading and writing neither truncates nor creates. Bytes beyond the new text
// would stay, so callers pass a text of the same length.
void rewrite(const fs::path& p, const std::string& bytes) {
    // In place, as `dd conv=notrunc` does: the same file, other bytes.
    std::fstream out(p, std::ios::in | std::ios::out | std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

fs::path native(std::u16string_view p) { return fs::path(std::u16string(p)); }

// The change runs when the protocol reports step "at", and it gets the name the copy has at that
// moment. After the rename that is no longer b/copy.bin, so changes to the copy must go through
// this name.
struct race_case {
    const char* name;
    delete_step at;
    void (*change)(delete_fixture&, std::u16string_view copy_name);
    delete_outcome outcome;
};

// The steps come in the order checked, moved_aside, compared, and then the unlink. A result of
// failed means that the copy is back under its old name, failed_moved that it had to stay under
// the new one.
const race_case race_cases[] = {
    {"nothing changes", delete_step::checked, [](delete_fixture&, std::u16string_view) {},
     delete_outcome::deleted},
    {"reference rewritten before the rename", delete_step::checked,
     [](delete_fixture& f, std::u16string_view) { rewrite(f.tree.path("a/ref.bin"), other); },
     delete_outcome::failed},
    {"reference rewritten after the rename", delete_step::moved_aside,
     [](delete_fixture& f, std::u16string_view) { rewrite(f.tree.path("a/ref.bin"), other); },
     delete_outcome::failed},
    {"copy rewritten before the rename", delete_step::checked,
     [](delete_fixture& f, std::u16string_view) { rewrite(f.tree.path("b/copy.bin"), other); },
     delete_outcome::failed},
    {"copy rewritten under its new name", delete_step::moved_aside,
     [](delete_fixture&, std::u16string_view name) { rewrite(native(name), other); },
     delete_outcome::failed},
    {"reference deleted before the rename", delete_step::checked,
     [](delete_fixture& f, std::u16string_view) { fs::remove(f.tree.path("a/ref.bin")); },
     delete_outcome::failed},
    {"reference deleted after the rename", delete_step::moved_aside,
     [](delete_fixture& f, std::u16string_view) { fs::remove(f.tree.path("a/ref.bin")); },
     delete_outcome::failed},
    {"reference deleted after the comparison", delete_step::compared,
     [](delete_fixture& f, std::u16string_view) { fs::remove(f.tree.path("a/ref.bin")); },
     delete_outcome::failed},
    {"reference rewritten after the comparison", delete_step::compared,
     [](delete_fixture& f, std::u16string_view) { f.tree.file("a/ref.bin", "new"); },
     delete_outcome::failed},
    {"reference replaced by another file after the comparison", delete_step::compared,
     [](delete_fixture& f, std::u16string_view) {
         // The new file has the same bytes but is not the one that was compared, so the comparison
         // proves nothing about it. The deletion must be refused although the contents agree.
         f.tree.file("a/new.bin", content);
         fs::rename(f.tree.path("a/new.bin"), f.tree.path("a/ref.bin"));
     },
     delete_outcome::failed},
    {"copy grown after the comparison", delete_step::compared,
     [](delete_fixture&, std::u16string_view name) {
         std::ofstream(native(name), std::ios::app | std::ios::binary) << "more";
     },
     delete_outcome::failed},
    {"reference replaced by a hard link of the copy", delete_step::moved_aside,
     [](delete_fixture& f, std::u16string_view name) {
         // Both names now lead to one file, which matches itself byte for byte. The refusal has to
         // come from the identity of the files, not from their contents.
         fs::remove(f.tree.path("a/ref.bin"));
         fs::create_hard_link(native(name), f.tree.path("a/ref.bin"));
     },
     delete_outcome::failed},
#ifndef _WIN32
    {"reference replaced by a link to the copy", delete_step::checked,
     [](delete_fixture& f, std::u16string_view) {
         // The link points to the copy's old name, so it leads nowhere once the copy has been
         // moved aside, and it holds no content of its own.
         fs::remove(f.tree.path("a/ref.bin"));
         f.tree.symlink("a/ref.bin", f.tree.path("b/copy.bin"));
     },
     delete_outcome::failed},
    {"reference replaced by a link to the copy's new name", delete_step::moved_aside,
     [](delete_fixture& f, std::u16string_view name) {
         fs::remove(f.tree.path("a/ref.bin"));
         // Followed, this link reads the very copy that is about to go. The comparison would find
         // equal bytes, and the unlink would leave a dangling link and no content.
         f.tree.symlink("a/ref.bin", native(name));
     },
     delete_outcome::failed},
#endif
    {"a new file under the copy's old name stays", delete_step::moved_aside,
     [](delete_fixture& f, std::u16string_view) { f.tree.file("b/copy.bin", "newcomer"); },
     delete_outcome::deleted},
    {"a new file under the old name and the copy rewritten", delete_step::moved_aside,
     [](delete_fixture& f, std::u16string_view name) {
         // The newcomer takes the old name, so the copy cannot go back without replacing it. With
         // the copy's bytes changed as well, it may not be deleted either, and it stays under its
         // new name.
         f.tree.file("b/copy.bin", "newcomer");
         rewrite(native(name), other);
     },
     delete_outcome::failed_moved},
};

TEST(DeleteProtocol, FilesChangedBetweenTheStepsNeverLoseContent) {
    for (const auto& c : race_cases) {
        SCOPED_TRACE(c.name);
        delete_fixture f;
        f.add_file("a/ref.bin", content, 0, 1);
        const long marked = f.add_file("b/copy.bin", content, 1, 1);
        std::set<std::string> before;
        std::u16string last_name;
        // On Windows both files are held shared for reading only from their
        // opening to the unlink: no program can change or remove them then.
        bool refused = false;
        // Called from within delete_checked at its steps. The name is recorded before the filter,
        // so last_name ends as the last one reported, which the failed_moved case compares with
        // moved_to.
        delete_step_hook = [&](delete_step s, std::u16string_view name) {
            last_name = name;
            if (s != c.at) return;
#ifdef _WIN32
            // An exception means that the system blocked the change. The files are then as they
            // were, and the run is judged like one without interference: the copy should be
            // deleted.
            try {
                c.change(f, name);
            } catch (const std::exception&) {
                refused = true;
            }
            // Held for the proof, the files cannot be read by others either.
            if (c.at == delete_step::compared) refused = true;
            if (refused) return;
#else
            c.change(f, name);
#endif
            // Taken after the change, so the protocol answers only for what existed from then on.
            // With the reference rewritten, the set is {content, other}; deleting the copy now
            // would drop content from the tree and fail the loop below.
            before = contents(f);
        };
        const std::set<std::string> at_start = contents(f);
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"));
        // The hook outlives this round but refers to its local variables, so it must be cleared
        // before they go out of scope.
        delete_step_hook = nullptr;

        if (refused) before = at_start;
        const delete_outcome want = refused ? delete_outcome::deleted : c.outcome;
        EXPECT_EQ(r.outcome, want);
        if (before.empty()) before = contents(f);  // the step never came
        // The set counts 0 or 1, so this asks whether at least one regular file still holds the
        // content, under whatever name.
        for (const auto& kept : before) EXPECT_EQ(contents(f).count(kept), 1u) << kept;
        switch (want) {
            case delete_outcome::deleted:
                EXPECT_EQ(aside_names(f), 0u);
                break;
            case delete_outcome::failed:
                EXPECT_TRUE(f.exists("b/copy.bin"));
                EXPECT_EQ(aside_names(f), 0u);
                EXPECT_EQ(note_for(r), u"删除失败");
                break;
            case delete_outcome::failed_moved:
                // The result must name the place where the copy really is, because the note built
                // from it tells the user where to find the file.
                EXPECT_EQ(r.moved_to, last_name);
                EXPECT_TRUE(fs::exists(native(r.moved_to)));
                EXPECT_EQ(note_for(r), u"删除失败 (文件现名: " + r.moved_to + u")");
                break;
            case delete_outcome::protected_area:
            case delete_outcome::stopped:
                ADD_FAILURE();
        }
    }
}

// A read that fails during the comparison is never "equal".
TEST(DeleteProtocol, AReadErrorKeepsTheCopy) {
    // One round for each side of the comparison, since a failed read of either file must stop the
    // deletion.
    for (const char* faulty : {"a/ref.bin", "b/copy.bin"}) {
        SCOPED_TRACE(faulty);
        delete_fixture f;
        // Three full blocks and 17 bytes. The fault sits 5 bytes into the second block, so the
        // first block compares equal before the read fails.
        const std::string big(3 * compare_block_size + 17, 'x');
        f.add_file("a/ref.bin", big, 0, 1);
        const long marked = f.add_file("b/copy.bin", big, 1, 1);
        plat::inject_read_fault(f.tree.u16(faulty), compare_block_size + 5);
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"));
        // Cleared right after the call, so that the fault does not reach the next round or another
        // test.
        plat::inject_read_fault(u"", 0);
        EXPECT_EQ(r.outcome, delete_outcome::failed);
        EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), big);
        EXPECT_EQ(aside_names(f), 0u);
    }
}

// Large files are compared in full, block by block, with a yield between blocks;
// a difference in the last byte keeps the copy.
TEST(DeleteProtocol, ComparesInFullWithAYieldPerBlock) {
    for (const bool last_byte_differs : {false, true}) {
        SCOPED_TRACE(last_byte_differs);
        delete_fixture f;
        // Two full blocks and 3 bytes make three blocks with two gaps between them, hence the two
        // yields expected below. The last byte lies in the short third block, so the round with a
        // difference has to read just as far.
        std::string ref(2 * compare_block_size + 3, 'y');
        std::string copy = ref;
        if (last_byte_differs) copy.back() = 'z';
        f.add_file("a/ref.bin", ref, 0, 1);
        const long marked = f.add_file("b/copy.bin", copy, 1, 1);
        const reference_rows refs(f.w.dw_2);
        const delete_result r = delete_checked(f.w, f.h, refs, marked, f.tree.u16("b/copy.bin"));
        EXPECT_EQ(r.outcome, last_byte_differs ? delete_outcome::failed : delete_outcome::deleted);
        EXPECT_EQ(f.exists("b/copy.bin"), last_byte_differs);
        EXPECT_EQ(f.h.yields, 2);
    }
}

}  // namespace
}  // namespace ds
