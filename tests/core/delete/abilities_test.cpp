// What a file system can do for the actions, asked before the proof: the copies
// the window would warn about and the dry run lists as staying.
#include "delete/abilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "delete_fixture.h"
#ifndef _WIN32
#include <unistd.h>

#include "support/scoped_mount.h"
#endif

namespace ds {
namespace {

using testing::delete_fixture;

// How many of the marked copies the action cannot be done to by what their
// file systems can do, and the reason of the first; their folders opened as
// the act opens them.
struct blocked_copies {
    long copies = 0;
    delete_reason reason = delete_reason::none;
};
blocked_copies copies_blocked(const grid& dw_2, const plat::scanned_folders& seen,
                              copy_action action, fs_abilities& abilities) {
    blocked_copies b;
    if (action == copy_action::remove) return b;
    std::u16string path, name;
    for (long r = 1; r <= dw_2.rowcount(); ++r) {
        if (dw_2.getitemint(r, icol_dupsweeper) != 1 ||
            dw_2.getitemint(r, icol_filegroup).value_or(0) <= 0)
            continue;
        dw_2.itemview(r, icol_filepath).assign_to(path);
        delete_reason why = delete_reason::none;
        const auto dir = hold_judged_folder(seen, path, &name, &why);
        if (!dir) continue;  // the checks before the proof say why
        why = abilities.refusal(*dir, action);
        if (why == delete_reason::none) continue;
        if (b.copies++ == 0) b.reason = why;
    }
    return b;
}

#ifdef _WIN32
// Windows shares no extents in the way the action needs (bytes compared by the
// kernel): every copy stays for that reason, known before its proof.
TEST(fs_abilities, WindowsSharesNoExtents) {
    delete_fixture f;
    (void)f.add_file("a/kept.bin", "same bytes", 0, 1);
    (void)f.add_file("b/one.bin", "same bytes", 1, 1);
    fs_abilities abilities;
    const blocked_copies reflink =
        copies_blocked(f.w.dw_2, f.w.scanned, copy_action::reflink, abilities);
    EXPECT_EQ(reflink.copies, 1);
    EXPECT_EQ(reflink.reason, delete_reason::cannot_share);
    EXPECT_EQ(copies_blocked(f.w.dw_2, f.w.scanned, copy_action::trash, abilities).copies, 0);
}
#else

TEST(fs_abilities, TmpfsSharesNoExtentsButHasHardLinksAndATrash) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    delete_fixture f;
    f.tree.dir("mnt");
    auto m = testing::scoped_mount::tmpfs(f.tree.path("mnt"));
    if (!m.error().empty()) GTEST_SKIP() << m.error();
    (void)f.add_file("mnt/a/kept.bin", "same bytes", 0, 1);
    (void)f.add_file("mnt/b/one.bin", "same bytes", 1, 1);
    (void)f.add_file("mnt/c/two.bin", "same bytes", 1, 1);
    fs_abilities abilities;
    const blocked_copies reflink =
        copies_blocked(f.w.dw_2, f.w.scanned, copy_action::reflink, abilities);
    EXPECT_EQ(reflink.copies, 2);
    EXPECT_EQ(reflink.reason, delete_reason::cannot_share);
    for (const copy_action a : {copy_action::remove, copy_action::trash, copy_action::hardlink}) {
        SCOPED_TRACE(static_cast<int>(a));
        EXPECT_EQ(copies_blocked(f.w.dw_2, f.w.scanned, a, abilities).copies, 0);
    }
    // Nothing of the probe is left where a user could see it.
    EXPECT_FALSE(f.exists("mnt/.Trash-0"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(f.tree.path("mnt/b")))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(fs_abilities, AReadOnlyMountHasNoTrashAndSharesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    delete_fixture f;
    f.tree.dir("ro");
    (void)f.add_file("src/a/kept.bin", "same bytes", 0, 1);
    (void)f.add_file("src/b/one.bin", "same bytes", 1, 1);
    auto m = testing::scoped_mount::read_only_bind(f.tree.path("src"), f.tree.path("ro"));
    if (!m.error().empty()) GTEST_SKIP() << m.error();
    main_state w;
    const long kept = w.dw_2.insertrow(0), copy = w.dw_2.insertrow(0);
    for (const auto& [row, rel, mark] :
         {std::tuple{kept, "ro/a/kept.bin", 0}, std::tuple{copy, "ro/b/one.bin", 1}}) {
        (void)w.dw_2.setitem(row, icol_filepath, cell_value{f.tree.u16(rel)});
        (void)w.dw_2.setitem(row, icol_filegroup, cell_value{std::int64_t{1}});
        (void)w.dw_2.setitem(row, icol_dupsweeper, cell_value{std::int64_t{mark}});
    }
    testing::record_listed_folders(w);
    fs_abilities abilities;
    EXPECT_EQ(copies_blocked(w.dw_2, w.scanned, copy_action::reflink, abilities).reason,
              delete_reason::cannot_share);
    // The home trash lies elsewhere (the test's own data folder), so the trash
    // would be at the top of this read-only mount.
    EXPECT_EQ(copies_blocked(w.dw_2, w.scanned, copy_action::trash, abilities).reason,
              delete_reason::no_trash);
}

#endif

}  // namespace
}  // namespace ds
