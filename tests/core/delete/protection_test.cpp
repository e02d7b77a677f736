/*
 * Exercises the guards between a marked row and the removal of its file. The first tests judge
 * paths as text alone, then through a mount table parsed from a string, so they need nothing on
 * disk. The later ones build a delete_fixture, add a reference and marked rows in the same group,
 * and change the files or the table. They then make a reference_rows from dw_2 and ask
 * check_before_delete or delete_checked for a verdict. That order matters, as the verdict has to
 * concern the table as changed.
 */
#include "delete/protection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "delete/protocol.h"
#include "delete_fixture.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;
using testing::system_doc_file;

TEST(Protection, DriveCIsTheFirstThreeCharactersInAnyCase) {
    const struct {
        std::u16string_view path;
        bool drive_c;
    } cases[] = {
        {u"c:\\a.txt", true},     {u"C:\\Windows\\x.dll", true},
        {u"c:\\", true},          {u"c:", false},
        {u"c:/a.txt", false},     {u"d:\\a.txt", false},
        {u" c:\\a.txt", false},   {u"", false},
        {u"\\\\?\\c:\\a", false}, {u"/c:\\a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_drive_c_path(c.path), c.drive_c) << to_utf8(c.path);
}

// The answer has three values: a path that is relative, empty or still holds "." or ".." parts is
// unknown, not free. Files directly in "/" count as system, and "//x" is read as "/x". Folders
// match by whole parts, so "/usrlocal/x" is free although it begins with the letters of "/usr".
TEST(Protection, PosixSystemAreaOfResolvedPaths) {
    using enum posix_area;
    const struct {
        std::u16string_view path;
        posix_area area;
    } cases[] = {
        {u"/", system},
        {u"/vmlinuz", system},
        {u"//x", system},
        {u"/usr", system},
        {u"/usr/lib/libc.so.6", system},
        {u"/var/tmp/x", system},
        {u"/opt/app/bin/run", system},
        {u"/lib64/ld.so", system},
        {u"/snap/a/b", system},
        {u"/home/u/x", free},
        {u"/tmp/x", free},
        {u"/usrlocal/x", free},
        {u"/user/x", free},
        {u"/media/disk/usr/lib/x", free},
        {u"/srv/varx/y", free},
        {u"home/u/x", unknown},
        {u"", unknown},
        {u"/home/../usr/x", unknown},
        {u"/home/./x", unknown},
        {u"/home/u/..", unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(posix_area_of(c.path), c.area) << to_utf8(c.path);
    // Walks the list itself, so a newly added folder is covered without a new row above. The
    // second check puts an "x" straight after the name: "/usr" would become "/usrx/file", which
    // must be free. A new entry that equals another one plus "x" would break it.
    for (const std::u16string_view f : protected_folders) {
        EXPECT_EQ(posix_area_of(std::u16string(f) + u"/sub/file"), system) << to_utf8(f);
        EXPECT_EQ(posix_area_of(std::u16string(f) + u"x/file"), free) << to_utf8(f);
    }
}

// The area judged through a mount table: a root file system holding /opt and
// /var, a separate /usr, a separate /var/tmp, a data disk, and bind mounts of
// each of them elsewhere.
TEST(Protection, PosixSystemAreaThroughMounts) {
    using enum posix_area;
    const auto mounts = plat::mount_table::parse(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:2 / /usr rw - ext4 /dev/sda2 rw\n"
        "3 1 8:3 / /var/tmp rw - ext4 /dev/sda3 rw\n"
        "4 1 8:4 / /media/disk rw - ext4 /dev/sdb1 rw\n"
        "10 1 8:1 /opt/X /home/u/optbind rw - ext4 /dev/sda1 rw\n"
        "11 1 8:2 /local /home/u/ulbind rw - ext4 /dev/sda2 rw\n"
        "12 1 8:3 /x /home/u/vtbind rw - ext4 /dev/sda3 rw\n"
        "13 1 8:1 / /home/u/rootbind rw - ext4 /dev/sda1 rw\n"
        "14 1 8:1 /home/u/data /home/u/databind rw - ext4 /dev/sda1 rw\n"
        "15 1 8:4 /usr /home/u/diskusr rw - ext4 /dev/sdb1 rw\n"
        "16 1 8:1 /home/u/f.bin /home/u/onto.bin rw - ext4 /dev/sda1 rw\n");
    ASSERT_TRUE(mounts);
    std::vector<std::u16string> folders(std::begin(protected_folders), std::end(protected_folders));
    // Device and inner path decide together, not the visible name. /media/disk/usr/a.bin is
    // /usr/a.bin on 8:4, but the system's /usr is on 8:2, so it is free.
    const struct {
        std::u16string_view path;
        posix_area area;
    } cases[] = {
        {u"/home/u/a.bin", free},
        {u"/home/u/optbind/a.bin", system},  // /opt/X
        {u"/home/u/optbind/sub/a.bin", system},
        {u"/home/u/ulbind/bin/tool", system},   // /usr/local on its own file system
        {u"/home/u/vtbind/a.bin", system},      // /var/tmp/x, a mount inside /var
        {u"/home/u/rootbind/vmlinuz", system},  // directly in "/"
        {u"/home/u/rootbind/etc/passwd", system},
        {u"/home/u/rootbind/home/u/a.bin", free},  // the home folder, by another route
        {u"/home/u/databind/a.bin", free},
        {u"/media/disk/usr/a.bin", free},  // a folder named usr on another disk
        {u"/home/u/diskusr/a.bin", free},
        {u"/home/u/onto.bin", unknown},  // a file mounted onto a name
        {u"/home/u/../x", unknown},
        {u"home/u/x", unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(posix_area_in(*mounts, c.path, folders), c.area) << to_utf8(c.path);
    // A protected folder that is a link is judged where it leads.
    folders.push_back(u"/home/u/apps");
    // The first case found a file under /home/u free, so system here can come only from the folder
    // just added.
    EXPECT_EQ(posix_area_in(*mounts, u"/home/u/apps/a.bin", folders), system);
}

// One group: a reference and a marked copy of the same bytes, then one change.
// Every change but the first leaves the marked file where it is.
TEST(Protection, CheckBeforeDeleteNeedsTheFileAsListedAndAnotherCopy) {
    // The length matters: these are 12 bytes, and so are the link texts "../a/ref.bin" and
    // "./b/copy.bin". With other content those cases could be refused for size alone and would no
    // longer test the link check.
    const std::string bytes = "same content";
    // The change is a plain function pointer, so the lambdas can capture nothing and get the
    // fixture and both row numbers as arguments.
    const struct {
        const char* name;
        void (*change)(delete_fixture&, long ref_row, long marked_row);
        delete_check expected;
    } cases[] = {
        {"unchanged", [](delete_fixture&, long, long) {}, delete_check::ok},
        {"marked grew",
         [](delete_fixture& f, long, long) {
             std::ofstream(f.tree.path("b/copy.bin"), std::ios::app) << "x";
         },
         delete_check::unsafe},
        {"marked gone",
         [](delete_fixture& f, long, long) { fs::remove(f.tree.path("b/copy.bin")); },
         delete_check::unsafe},
        {"marked now a folder",
         [](delete_fixture& f, long, long) {
             fs::remove(f.tree.path("b/copy.bin"));
             f.tree.dir("b/copy.bin");
         },
         delete_check::unsafe},
        {"both rewritten alike",
         [](delete_fixture& f, long, long) {
             // The two files still equal each other, so comparing them alone would find nothing.
             // Only the listing tells: 5 bytes now, 12 when listed.
             f.tree.file("a/ref.bin", "other");
             f.tree.file("b/copy.bin", "other");
         },
         delete_check::unsafe},
#ifndef _WIN32
        // The link texts below are as long as the content, so only the kind tells.
        {"marked now a link to the reference",
         [](delete_fixture& f, long, long) {
             fs::remove(f.tree.path("b/copy.bin"));
             f.tree.symlink("b/copy.bin", "../a/ref.bin");
         },
         delete_check::unsafe},
#endif
        {"folder of marked gone",
         [](delete_fixture& f, long, long) { fs::remove_all(f.tree.path("b")); },
         delete_check::unsafe},
        {"reference gone",
         [](delete_fixture& f, long, long) { fs::remove(f.tree.path("a/ref.bin")); },
         delete_check::unsafe},
        {"reference shrank",
         [](delete_fixture& f, long, long) { f.tree.file("a/ref.bin", "same"); },
         delete_check::unsafe},
#ifndef _WIN32
        {"reference is a link to marked",
         [](delete_fixture& f, long ref, long) {
             f.tree.symlink("reflink", "./b/copy.bin");
             (void)f.w.dw_2.setitem(ref, icol_filepath, cell_value{f.tree.u16("reflink")});
             testing::record_listed_folder(f.w, f.tree.u16("reflink"));
         },
         delete_check::unsafe},
#endif
        {"reference is a hard link of marked",
         [](delete_fixture& f, long, long) {
             // The name must be free before a hard link can take it. Afterwards both paths have
             // equal size and bytes but are one file, so only its identity shows that there is no
             // second copy.
             fs::remove(f.tree.path("a/ref.bin"));
             fs::create_hard_link(f.tree.path("b/copy.bin"), f.tree.path("a/ref.bin"));
         },
         delete_check::unsafe},
        {"reference row lists the marked file",
         [](delete_fixture& f, long ref, long) {
             (void)f.w.dw_2.setitem(ref, icol_filepath, cell_value{f.tree.u16("b/copy.bin")});
         },
         delete_check::unsafe},
        {"reference row in another group",
         [](delete_fixture& f, long ref, long) {
             (void)f.w.dw_2.setitem(ref, icol_filegroup, cell_value{std::int64_t{2}});
         },
         delete_check::unsafe},
        {"reference row marked too",
         [](delete_fixture& f, long ref, long) {
             (void)f.w.dw_2.setitem(ref, icol_dupsweeper, cell_value{std::int64_t{1}});
         },
         delete_check::unsafe},
        {"marked row outside any group",
         [](delete_fixture& f, long, long m) {
             (void)f.w.dw_2.setitem(m, icol_filegroup, cell_value{std::int64_t{0}});
         },
         delete_check::unsafe},
        {"marked row without size",
         [](delete_fixture& f, long, long m) { (void)f.w.dw_2.setnull(m, icol_filesizebyte); },
         delete_check::unsafe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, since most changes damage the files or rows.
        delete_fixture f;
        const long ref = f.add_file("a/ref.bin", bytes, 0, 1);
        const long marked = f.add_file("b/copy.bin", bytes, 1, 1);
        c.change(f, ref, marked);
        const reference_rows refs(f.w.dw_2);
        EXPECT_EQ(
            check_before_delete(f.w.dw_2, f.w.scanned, refs, marked, f.tree.u16("b/copy.bin")),
            c.expected);
    }
}

// A C string interface would end this path at the NUL and reach "b/copy", a real file. The fixture
// also holds "b/copy.bin", so dropping the NUL would hit a real file too.
TEST(Protection, PathWithNulIsRefused) {
    delete_fixture f;
    f.add_file("a/ref.bin", "xy", 0, 1);
    const long marked = f.add_file("b/copy", "xy", 1, 1);
    f.tree.file("b/copy.bin", "xy");
    std::u16string path = f.tree.u16("b/copy");
    path += u'\0';
    path += u".bin";
    (void)f.w.dw_2.setitem(marked, icol_filepath, cell_value{path});
    const reference_rows refs(f.w.dw_2);
    EXPECT_EQ(delete_checked(f.w, f.h, refs, marked, path).outcome, delete_outcome::failed);
    EXPECT_TRUE(f.exists("b/copy"));
}

#ifndef _WIN32
// The path is judged after resolution, so links and ".." into /usr are refused.
// Besides, each row carries a wrong size: should the area check ever fail, the
// size check still keeps the system file (the note then tells the fault).
TEST(Protection, ResolvedPathIntoTheSystemIsProtected) {
    const fs::path target = system_doc_file();
    if (target.empty()) GTEST_SKIP() << "no file under /usr/share/doc";
    const auto real_size = static_cast<std::int64_t>(fs::file_size(target));
    // Taking just the parent's name relies on the file lying exactly one folder below
    // /usr/share/doc; otherwise the paths built through "scan" would miss it.
    const fs::path pkg = target.parent_path().filename();
    const fs::path name = target.filename();

    delete_fixture f;
    // One ".." for each part of the root: /tmp/x has two, giving /tmp/x/../.., which is "/".
    fs::path up = f.tree.root();  // back up to "/" from the tree
    for (const auto& part : f.tree.root().relative_path()) {
        (void)part;
        up /= "..";
    }
    f.tree.symlink("scan", "/usr/share/doc");
    f.tree.symlink("docs-of-pkg", target.parent_path());
    const std::u16string paths[] = {
        from_utf8((f.tree.path("scan") / pkg / name).native()),
        from_utf8((f.tree.path("docs-of-pkg") / name).native()),
        from_utf8((up / "usr" / "share" / "doc" / pkg / name).native()),
        from_utf8(target.native()),
    };
    {
        // The reference gets the target's real bytes, so a lack of another copy is not what causes
        // the refusal.
        std::ifstream in(target, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        f.add_file("ref/copy", bytes, 0, 1);
    }
    for (const auto& p : paths) {
        f.add_row(p, real_size + 1, 1, 1);
    }
    const reference_rows refs(f.w.dw_2);
    // Rows count from 1, and row 1 is the reference, so the marked rows start at 2.
    for (long r = 2; r <= f.w.dw_2.rowcount(); ++r) {
        const std::u16string p(f.w.dw_2.itemview(r, icol_filepath));
        EXPECT_EQ(delete_checked(f.w, f.h, refs, r, p).outcome, delete_outcome::protected_area)
            << to_utf8(p);
    }
    EXPECT_TRUE(fs::is_regular_file(target));
}
#endif

}  // namespace
}  // namespace ds
