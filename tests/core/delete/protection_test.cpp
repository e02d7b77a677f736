#include "delete/protection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
    for (const std::u16string_view f : protected_folders) {
        EXPECT_EQ(posix_area_of(std::u16string(f) + u"/sub/file"), system) << to_utf8(f);
        EXPECT_EQ(posix_area_of(std::u16string(f) + u"x/file"), free) << to_utf8(f);
    }
}

// One group: a reference and a marked copy of the same bytes, then one change.
// Every change but the first leaves the marked file where it is.
TEST(Protection, CheckBeforeDeleteNeedsTheFileAsListedAndAnotherCopy) {
    const std::string bytes = "same content";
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
         },
         delete_check::unsafe},
#endif
        {"reference is a hard link of marked",
         [](delete_fixture& f, long, long) {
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
        delete_fixture f;
        const long ref = f.add_file("a/ref.bin", bytes, 0, 1);
        const long marked = f.add_file("b/copy.bin", bytes, 1, 1);
        c.change(f, ref, marked);
        const reference_rows refs(f.w.dw_2);
        EXPECT_EQ(check_before_delete(f.w.dw_2, refs, marked, f.tree.u16("b/copy.bin")),
                  c.expected);
    }
}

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
    EXPECT_EQ(delete_checked(f.w.dw_2, refs, marked, path), delete_outcome::failed);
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
    const fs::path pkg = target.parent_path().filename();
    const fs::path name = target.filename();

    delete_fixture f;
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
        std::ifstream in(target, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        f.add_file("ref/copy", bytes, 0, 1);
    }
    for (const auto& p : paths) {
        f.add_row(p, real_size + 1, 1, 1);
    }
    const reference_rows refs(f.w.dw_2);
    for (long r = 2; r <= f.w.dw_2.rowcount(); ++r) {
        const std::u16string p(f.w.dw_2.itemview(r, icol_filepath));
        EXPECT_EQ(delete_checked(f.w.dw_2, refs, r, p), delete_outcome::protected_area)
            << to_utf8(p);
    }
    EXPECT_TRUE(fs::is_regular_file(target));
}
#endif

}  // namespace
}  // namespace ds
