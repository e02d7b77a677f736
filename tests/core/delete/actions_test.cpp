// What becomes of a marked copy under each action, wherever it lies: every
// content survives, the copy is dealt with only when it is what the check saw,
// the trash is laid out as other programs read it, hard links are refused where
// they would change a copy's owner, mode or ACL, extents are shared on btrfs and
// xfs, and the action log brings every copy back.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "delete/action_log.h"
#include "delete/delete_all.h"
#include "delete/protocol.h"
#include "delete/undo.h"
#include "delete_fixture.h"
#include "fs/trash.h"
#ifndef _WIN32
#include "support/scoped_mount.h"
#endif

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::delete_fixture;

// The bytes of every kept file and copy in these tests, apart from the large pattern files of the
// image test.
const std::string content = "the bytes of the kept file and its copies\n";
// Written over a file in place, this leaves its size as it was, so a change can't be noticed by
// size and only the bytes or the times tell. The assertion below holds the two lengths together
// when either text is edited.
const std::string other = "OTHER bytes of the same length as those!!\n";
static_assert(sizeof("the bytes of the kept file and its copies\n") ==
              sizeof("OTHER bytes of the same length as those!!\n"));

// Binary mode keeps Windows from translating line ends. A file that can't be opened reads as an
// empty string, so a comparison with the expected bytes fails instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every content held by a regular file below the folder, the trash included.
std::set<std::string> contents(const fs::path& root) {
    // A set, so that it tells which contents exist and not how often: with a kept file and one
    // copy of the same bytes, it is the same before and after the copy is deleted.
    std::set<std::string> out;
    std::error_code ec;
    // The error_code forms end the walk at the first error instead of throwing. The .trashinfo and
    // .tsv files are passed over because the actions write them themselves, and they would make
    // the sets before and after differ. Symbolic links are asked about separately, since
    // is_regular_file follows them.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file() && !it->is_symlink() && it->path().extension() != ".trashinfo" &&
            it->path().extension() != ".tsv")
            out.insert(slurp(it->path()));
    return out;
}

// Replaces a value that is already set. It holds for the whole process and nothing here puts the
// old value back, so each fixture sets its own.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    (void)_putenv_s(name, value.c_str());
#else
    (void)::setenv(name, value.c_str(), 1);
#endif
}

#ifndef _WIN32
bool is_root() { return ::geteuid() == 0; }
#endif

// A kept file and one copy, listed as the check marks them, with the trash in
// the tree (XDG_DATA_HOME) so that nothing reaches the real home.
struct action_fixture : delete_fixture {
    // The base class has made the tree by the time this body runs, so its path can be used. It
    // must run before the first trash action, which finds the home trash through this variable.
    action_fixture() { set_env("XDG_DATA_HOME", tree.path("data").string()); }
    long kept_row = 0;
    long copy_row = 0;
    // Lists the kept file unmarked (0) and the copy marked (1), both in group 1, as a finished
    // check would leave them.
    void pair(std::string_view kept, std::string_view copy) {
        kept_row = add_file(kept, content, 0, 1, 0);
        copy_row = add_file(copy, content, 1, 1, 1);
    }
    // Acts on one copy without the whole run of delete_marked. The reference rows are gathered
    // anew and the row is looked up by its path on each call, so a test can act on several copies
    // one after another.
    delete_result act(copy_action a, std::string_view copy) {
        const reference_rows refs(w.dw_2);
        return act_checked(w, h, refs, row_of(tree.u16(copy)), tree.u16(copy), a);
    }
};

// Where the copy lies as seen from the kept file a/kept.bin. With other_fs it is on a tmpfs
// mounted at mnt, with read_only_folder it is seen through a read-only bind of ro_src, and with
// changed it lies beside the kept file but gets other bytes after it was listed.
enum class place { same_folder, other_folder, other_fs, read_only_folder, changed };

struct action_case {
    const char* name;
    // Also becomes the test's name, so no two rows may have names that are equal once their spaces
    // and signs are underscores.
    copy_action action;
    place where;
    // Whether the outcome must be deleted, the word used for success under every action, also
    // where a link takes the copy's place.
    bool done;
    delete_reason reason;  // when not done
};

// A read-only folder gives a different reason by action: delete and hardlink can't move the copy,
// while trash finds no trash to use. A changed copy is refused as differing, except under reflink,
// where the file system's lack of shared extents is the reason given even though the bytes differ
// too.
const action_case action_cases[] = {
    {"delete in the same folder", copy_action::remove, place::same_folder, true, {}},
    {"delete in another folder", copy_action::remove, place::other_folder, true, {}},
    {"delete on another file system", copy_action::remove, place::other_fs, true, {}},
    {"delete in a read-only folder", copy_action::remove, place::read_only_folder, false,
     delete_reason::not_moved},
    {"delete of a changed copy", copy_action::remove, place::changed, false,
     delete_reason::differs},
    {"trash in the same folder", copy_action::trash, place::same_folder, true, {}},
    {"trash in another folder", copy_action::trash, place::other_folder, true, {}},
    {"trash on another file system", copy_action::trash, place::other_fs, true, {}},
    {"trash in a read-only folder", copy_action::trash, place::read_only_folder, false,
     delete_reason::no_trash},
    {"trash of a changed copy", copy_action::trash, place::changed, false, delete_reason::differs},
    {"hardlink in the same folder", copy_action::hardlink, place::same_folder, true, {}},
    {"hardlink in another folder", copy_action::hardlink, place::other_folder, true, {}},
    {"hardlink on another file system", copy_action::hardlink, place::other_fs, false,
     delete_reason::no_link},
    {"hardlink in a read-only folder", copy_action::hardlink, place::read_only_folder, false,
     delete_reason::not_moved},
    {"hardlink of a changed copy", copy_action::hardlink, place::changed, false,
     delete_reason::differs},
    // The test trees lie on ext4 or tmpfs, which share no extents (btrfs and
    // xfs below).
    {"reflink in the same folder", copy_action::reflink, place::same_folder, false,
     delete_reason::cannot_share},
    {"reflink on another file system", copy_action::reflink, place::other_fs, false,
     delete_reason::cannot_share},
    {"reflink of a changed copy", copy_action::reflink, place::changed, false,
     delete_reason::cannot_share},
};

class actions : public ::testing::TestWithParam<action_case> {};

// Each row builds its own tree, puts the copy in its place, notes which contents exist, acts once
// and then looks at the outcome, the files and the record. The checks on contents and on the kept
// file hold for refused and finished actions alike.
TEST_P(actions, EveryContentSurvivesAndTheCopyIsDealtWithOnlyWhenProved) {
    const action_case& c = GetParam();
    action_fixture f;
    std::string copy = "a/copy.bin";
    if (c.where == place::other_folder) copy = "b/copy.bin";
#ifndef _WIN32
    // Declared after the fixture, so it is destroyed first and the mount is gone before the tree
    // below it is removed. It is optional because most rows mount nothing and the read-only row
    // mounts twice.
    std::optional<testing::scoped_mount> mounted;
    if (c.where == place::other_fs || c.where == place::read_only_folder) {
        if (!is_root()) GTEST_SKIP() << "mounting needs root";
        f.tree.dir("mnt");
        f.tree.dir("ro_src");
        mounted.emplace(
            c.where == place::other_fs
                ? testing::scoped_mount::tmpfs(f.tree.path("mnt"))
                : testing::scoped_mount::read_only_bind(f.tree.path("ro_src"), f.tree.path("mnt")));
        if (!mounted->error().empty()) GTEST_SKIP() << mounted->error();
        copy = "mnt/copy.bin";
        if (c.where == place::read_only_folder) {
            // The copy is made before the folder turns read-only.
            mounted.reset();
            // Written to the source folder, the file shows up as mnt/copy.bin once the bind is
            // mounted again.
            f.tree.file("ro_src/copy.bin", content);
            mounted.emplace(
                testing::scoped_mount::read_only_bind(f.tree.path("ro_src"), f.tree.path("mnt")));
            if (!mounted->error().empty()) GTEST_SKIP() << mounted->error();
        }
    }
#else
    if (c.where == place::other_fs || c.where == place::read_only_folder)
        GTEST_SKIP() << "no second file system to mount here";
#endif
    f.kept_row = f.add_file("a/kept.bin", content, 0, 1, 0);
    // The read-only copy exists already and can't be written through its mount, so only its row is
    // added, with the size given by hand. In the other places add_file makes both the file and the
    // row.
    if (c.where == place::read_only_folder)
        f.copy_row =
            f.add_row(f.tree.u16(copy), static_cast<std::int64_t>(content.size()), 1, 1, 1);
    else
        f.copy_row = f.add_file(copy, content, 1, 1, 1);
    // Opening for reading and writing keeps the file, where writing alone would truncate it. The
    // new bytes have the same length, so the row in the list still has the right size and only a
    // comparison of the contents finds the change.
    if (c.where == place::changed) {
        std::fstream out(f.tree.path(copy), std::ios::in | std::ios::out | std::ios::binary);
        out.write(other.data(), static_cast<std::streamsize>(other.size()));
    }
    // Taken after the change above, so a changed copy adds its own bytes to the set: two contents
    // there, one in the other rows. The walk covers the whole tree, with the trash under data and
    // whatever is mounted at mnt.
    const std::set<std::string> before = contents(f.tree.root());

    const delete_result r = f.act(c.action, copy);

    // Compares both ways: an action that succeeds where it should be refused fails the test as
    // well. The reason is printed as a number to help find the cause.
    EXPECT_EQ(r.outcome == delete_outcome::deleted, c.done) << static_cast<int>(r.reason);
    if (!c.done) {
        EXPECT_EQ(r.reason, c.reason);
    }
    // Whatever happened, every content is still somewhere, the kept file as it was.
    EXPECT_EQ(contents(f.tree.root()), before);
    EXPECT_EQ(slurp(f.tree.path("a/kept.bin")), content);
    const bool copy_there = f.exists(copy);
    // A refused copy must still be at its path, and the user must get a note that says why. The
    // record is only checked for a finished action, so the test ends here.
    if (!c.done) {
        EXPECT_TRUE(copy_there);
        EXPECT_FALSE(note_for(r, c.action).empty());
        return;
    }
    switch (c.action) {
        case copy_action::remove:
            EXPECT_FALSE(copy_there);
            break;
        case copy_action::trash:
            EXPECT_FALSE(copy_there);
            // Windows does not tell where in the Recycle Bin it went.
            if (!r.record.trashed.empty()) {
                EXPECT_EQ(slurp(to_fs_path(r.record.trashed)), content);
            }
            break;
        case copy_action::hardlink:
            // Both paths must lead to one file, which equal bytes alone would not show.
            EXPECT_TRUE(fs::equivalent(f.tree.path(copy), f.tree.path("a/kept.bin")));
            // Wine counts one link whatever the file has.
            if (!testing::under_wine()) {
                // Two links: the kept file's own name and the copy's name, which now leads to it.
                EXPECT_EQ(fs::hard_link_count(f.tree.path("a/kept.bin")), 2u);
            }
            break;
        case copy_action::reflink:
            EXPECT_TRUE(copy_there);
            break;
    }
    // The record is what the log is written from and what an undo later relies on, so its paths,
    // size and hash must be those of this copy.
    EXPECT_EQ(r.record.copy, f.tree.u16(copy));
    EXPECT_EQ(r.record.kept, f.tree.u16("a/kept.bin"));
    EXPECT_EQ(r.record.size, content.size());
    // Searching backwards from position 0 can only match at the start, so 0 means the hash begins
    // with its algorithm's name. The loop below uses the same search for names that must not begin
    // with the protocol's prefix.
    EXPECT_EQ(r.record.hash.rfind("xxh128:", 0), 0u);
    // No name of the protocol stays behind.
    for (const auto& e : fs::directory_iterator(f.tree.path(copy).parent_path()))
        EXPECT_EQ(e.path().filename().string().rfind(".dupsweeper-", 0), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(table, actions, ::testing::ValuesIn(action_cases),
                         [](const ::testing::TestParamInfo<action_case>& i) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names: "delete in a read-only folder" becomes
                             // "delete_in_a_read_only_folder".
                             std::string n = i.param.name;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

#ifndef _WIN32

std::string info_field(const std::string& text, const std::string& key) {
    // The newline before the key makes it match only at the start of a line, so the file's first
    // line, the header, is never taken for a field. A missing key and an empty value both give an
    // empty string.
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    // Skips the newline, the key and the equals sign: for "Path" the value starts 6 characters
    // after the match. If no newline follows, the length passed to substr is too large and is cut
    // at the end of the text.
    const std::size_t from = at + key.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
}

TEST(trash_layout, InfoFilesNamesThatCollideAndANameWithANewlineAreReadBackByTrashList) {
    action_fixture f;
    f.add_file("a/kept.txt", content, 0, 1, 0);
    f.add_file("b/x.txt", content, 1, 1, 1);
    f.add_file("c/x.txt", content, 1, 1, 2);
    f.add_file("c/new\nline.txt", content, 1, 1, 3);
    // Built once for all three copies, so act_checked is called directly instead of through the
    // fixture's act, which would gather the references each time.
    const reference_rows refs(f.w.dw_2);
    std::vector<delete_result> done;
    for (const char* rel : {"b/x.txt", "c/x.txt", "c/new\nline.txt"}) {
        done.push_back(act_checked(f.w, f.h, refs, f.row_of(f.tree.u16(rel)), f.tree.u16(rel),
                                   copy_action::trash));
        ASSERT_EQ(done.back().outcome, delete_outcome::deleted) << rel;
    }
    const fs::path trash = f.tree.path("data/Trash");
    // The second x.txt takes the next free name, its extension kept last.
    EXPECT_EQ(to_fs_path(done[0].record.trashed), trash / "files" / "x.txt");
    // The files come from different folders but share a name. The number goes before the
    // extension, giving x.2.txt, and the info file takes the same changed name, while its Path
    // still holds the original one.
    EXPECT_EQ(to_fs_path(done[1].record.trashed), trash / "files" / "x.2.txt");
    const std::string info = slurp(trash / "info" / "x.2.txt.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u);
    EXPECT_EQ(info_field(info, "Path"), plat::trash_escape(f.tree.path("c/x.txt").string()));
    const std::string date = info_field(info, "DeletionDate");
    // A date such as 2001-02-03T04:05:06 has 19 characters, with the T at index 10; there is no
    // fraction and no zone.
    ASSERT_EQ(date.size(), 19u) << date;
    EXPECT_EQ(date[10], 'T');
    // The info file's own name keeps the raw newline, but inside it the Path must be escaped,
    // because a newline there would end the field early.
    const std::string nl = slurp(trash / "info" / "new\nline.txt.trashinfo");
    EXPECT_NE(info_field(nl, "Path").find("new%0Aline.txt"), std::string::npos);
    EXPECT_EQ(info_field(nl, "Path"), plat::trash_escape(f.tree.path("c/new\nline.txt").string()));
    // Unescaping must give back the exact path, or a restore would put the file under another
    // name.
    EXPECT_EQ(plat::trash_unescape(info_field(nl, "Path")),
              f.tree.path("c/new\nline.txt").string());
    for (const auto& d : done) EXPECT_EQ(slurp(to_fs_path(d.record.trashed)), content);

    // trash-cli reads the same trash (when the machine has it).
    if (std::system("command -v trash-list >/dev/null 2>&1") != 0) return;
    const fs::path out = f.tree.path("list.txt");
    // HOME is moved into the tree along with the data folder, so that the listing doesn't take in
    // the real user's trash.
    const std::string cmd = "HOME='" + f.tree.path("home").string() + "' XDG_DATA_HOME='" +
                            f.tree.path("data").string() + "' trash-list > '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The names are searched for unescaped, the one with the newline included, which shows that
    // the other program decodes the Path as it was meant.
    const std::string listed = slurp(out);
    for (const char* rel : {"b/x.txt", "c/x.txt", "c/new\nline.txt"})
        EXPECT_NE(listed.find(f.tree.path(rel).string()), std::string::npos) << listed;
}

TEST(trash_layout, ACopyOnAnotherFileSystemGoesToTheTrashAtItsTopWithARelativePath) {
    if (!is_root()) GTEST_SKIP() << "mounting needs root";
    action_fixture f;
    f.tree.dir("mnt");
    // Comes after the fixture so that it is unmounted before the tree is removed.
    auto m = testing::scoped_mount::tmpfs(f.tree.path("mnt"));
    if (!m.error().empty()) GTEST_SKIP() << m.error();
    f.pair("a/kept.bin", "mnt/sub/copy.bin");
    const delete_result r = f.act(copy_action::trash, "mnt/sub/copy.bin");
    ASSERT_EQ(r.outcome, delete_outcome::deleted);
    // For root this is mnt/.Trash-0. The Path is relative to the top of the mounted file system,
    // sub/copy.bin, so it stays right when that file system is mounted elsewhere.
    const fs::path top = f.tree.path("mnt/.Trash-" + std::to_string(::geteuid()));
    EXPECT_EQ(to_fs_path(r.record.trashed), top / "files" / "copy.bin");
    EXPECT_EQ(info_field(slurp(top / "info" / "copy.bin.trashinfo"), "Path"), "sub/copy.bin");
    // The home trash is on another file system, and the copy must not have been put there.
    EXPECT_FALSE(fs::exists(f.tree.path("data/Trash/files/copy.bin")));
}

// A POSIX access ACL that gives user 4321 read access, as setfacl writes it.
std::string acl_with_user() {
    // The value is a 4-byte version and five entries of 8 bytes, each a tag, a permission and an
    // id, 44 bytes in all.
    std::string a;
    const auto u32 = [&](std::uint32_t v) {
        // Writes the low byte first, as the attribute's format asks, whatever the byte order of
        // the machine.
        for (int i = 0; i < 4; ++i) a.push_back(static_cast<char>(v >> (8 * i)));
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        a.push_back(static_cast<char>(tag));
        a.push_back(static_cast<char>(tag >> 8));
        a.push_back(static_cast<char>(perm));
        a.push_back(static_cast<char>(perm >> 8));
        u32(id);
    };
    u32(2);                      // version
    // Only the named user's entry has an id; the others carry 0xFFFFFFFF for none. The kernel
    // wants the entries in this order.
    entry(0x01, 6, 0xFFFFFFFF);  // user::rw-
    entry(0x02, 4, 4321);        // user:4321:r--
    entry(0x04, 4, 0xFFFFFFFF);  // group::r--
    // An ACL that names a user must have a mask, or the kernel refuses it.
    entry(0x10, 4, 0xFFFFFFFF);  // mask::r--
    entry(0x20, 4, 0xFFFFFFFF);  // other::r--
    return a;
}

struct refusal_case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing and get the file
    // to change as their argument.
    void (*change)(const fs::path& file);
    // Set where an ordinary user may not make the change: giving a file to another owner or
    // setting a capability.
    bool needs_root;
    delete_reason reason;
    bool on_kept = false;  // the kept file is changed, not the copy
};

// An extended attribute on the file; the case is skipped where the file
// system keeps none of its kind.
void set_attribute(const fs::path& p, const char* name, const std::string& value) {
    if (::setxattr(p.c_str(), name, value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no " << name;
}

// The capability cap_net_raw+ep as setcap writes it (VFS_CAP_REVISION_2).
std::string net_raw_capability() {
    // Five 32-bit words: the revision with its effective flag, then the permitted set with bit 13,
    // cap_net_raw, and the rest zero.
    std::string cap(20, '\0');
    const std::uint32_t words[5] = {0x02000001u, 1u << 13, 0, 0, 0};
    std::memcpy(cap.data(), words, sizeof words);
    return cap;
}

// A hard link gives the copy's name the kept file's owner, mode, ACL and attributes. So a
// difference on either side is a reason to refuse: the copy would lose what was its own or take on
// what only the kept file had. Each row makes one such difference.
const refusal_case refusal_cases[] = {
    {"owner", [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), 4321, 4321), 0); }, true,
     delete_reason::owner_differs},
    {"mode", [](const fs::path& p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); }, false,
     delete_reason::mode_differs},
    {"acl",
     [](const fs::path& p) {
         // This ACL leaves the mode bits at 0644: rw- for the owner, r-- from the mask for the
         // group and r-- for others. The modes of the two files stay equal, so the refusal must
         // come from the ACL and not from the mode.
         const std::string acl = acl_with_user();
         if (::setxattr(p.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
             GTEST_SKIP() << "this file system keeps no ACL";
     },
     false, delete_reason::acl_differs},
    {"a capability of the kept file",
     [](const fs::path& p) { set_attribute(p, "security.capability", net_raw_capability()); }, true,
     delete_reason::xattr_differs, true},
    {"a user attribute of the copy's own",
     [](const fs::path& p) { set_attribute(p, "user.tag", "mine"); }, false,
     delete_reason::xattr_differs},
    {"a user attribute of the kept file's own",
     [](const fs::path& p) { set_attribute(p, "user.other", "its"); }, false,
     delete_reason::xattr_differs, true},
};

TEST(hard_links, LinkCountsAndTheRefusalsOfAnotherOwnerModeAclOrAttribute) {
    {
        action_fixture f;
        f.add_file("a/kept.bin", content, 0, 1, 0);
        f.add_file("a/one.bin", content, 1, 1, 1);
        f.add_file("b/two.bin", content, 1, 1, 2);
        // Equal modes are set by hand, so that the umask the files were made under has no say in
        // the result.
        ASSERT_EQ(::chmod(f.tree.path("a/kept.bin").c_str(), 0644), 0);
        ASSERT_EQ(::chmod(f.tree.path("a/one.bin").c_str(), 0644), 0);
        ASSERT_EQ(::chmod(f.tree.path("b/two.bin").c_str(), 0644), 0);
        EXPECT_EQ(f.act(copy_action::hardlink, "a/one.bin").outcome, delete_outcome::deleted);
        EXPECT_EQ(f.act(copy_action::hardlink, "b/two.bin").outcome, delete_outcome::deleted);
        // Three links: the kept file and the two copies, counted through either name because it is
        // one file.
        EXPECT_EQ(fs::hard_link_count(f.tree.path("a/kept.bin")), 3u);
        EXPECT_EQ(fs::hard_link_count(f.tree.path("b/two.bin")), 3u);
    }
    for (const refusal_case& c : refusal_cases) {
        SCOPED_TRACE(c.name);
        // Passes over just this row, so the rows that need no root still run.
        if (c.needs_root && !is_root()) continue;
        action_fixture f;
        f.pair("a/kept.bin", "b/copy.bin");
        ASSERT_EQ(::chmod(f.tree.path("a/kept.bin").c_str(), 0644), 0);
        ASSERT_EQ(::chmod(f.tree.path("b/copy.bin").c_str(), 0644), 0);
        // The files are equal in bytes and mode up to here, so the one change made now is what the
        // refusal must name.
        c.change(f.tree.path(c.on_kept ? "a/kept.bin" : "b/copy.bin"));
        const delete_result r = f.act(copy_action::hardlink, "b/copy.bin");
        EXPECT_EQ(r.outcome, delete_outcome::failed);
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_NE(note_for(r, copy_action::hardlink).find(u"硬链接失败: "), std::u16string::npos);
        // One link shows that the refusal came without leaving a link behind, and the copy must
        // still have its bytes.
        EXPECT_EQ(fs::hard_link_count(f.tree.path("a/kept.bin")), 1u);
        EXPECT_EQ(slurp(f.tree.path("b/copy.bin")), content);
    }
}

struct image_case {
    const char* type;
    // The start of a shell command; the quoted path of the image is added at its end.
    const char* mkfs;
};

TEST(shared_extents, OnABtrfsOrXfsImageTheCopySharesTheKeptFilesExtentsAndKeepsItsOwnName) {
    if (!is_root()) GTEST_SKIP() << "loop images need root";
    for (const image_case c : {image_case{"btrfs", "mkfs.btrfs -q -f"},
                               image_case{"xfs", "mkfs.xfs -q -f -m reflink=1"}}) {
        SCOPED_TRACE(c.type);
        action_fixture f;
        const fs::path image = f.tree.path("image");
        {
            std::ofstream(image, std::ios::binary).close();
            // Grows the empty file to 320 MiB without writing data, so on a file system with
            // sparse files it takes little room. The file has to exist first, which the line above
            // sees to.
            fs::resize_file(image, std::uintmax_t{320} << 20);
        }
        const std::string mk = std::string(c.mkfs) + " '" + image.string() + "' >/dev/null 2>&1";
        if (std::system(mk.c_str()) != 0) {
            // Goes on with the other file system instead of skipping the test, so a machine with
            // only one of the tools still tests that one.
            std::printf("skipped %s: %s is not there or failed\n", c.type, c.mkfs);
            continue;
        }
        f.tree.dir("mnt");
        auto m = testing::scoped_mount::loop_image(image, c.type, f.tree.path("mnt"));
        if (!m.error().empty()) {
            std::printf("skipped %s: %s\n", c.type, m.error().c_str());
            continue;
        }
        // 8 MiB that compress badly, so that the extents are the file's size.
        constexpr std::size_t n = std::size_t{8} << 20;
        // The same length and number give both files the same bytes, which sharing requires. The
        // sync after them writes the data out, so the blocks are really allocated before the freed
        // space is counted.
        f.tree.pattern_file("mnt/kept.bin", n, 7);
        f.tree.pattern_file("mnt/copy.bin", n, 7);
        ::sync();
        f.add_row(f.tree.u16("mnt/kept.bin"), n, 0, 1, 0);
        f.add_row(f.tree.u16("mnt/copy.bin"), n, 1, 1, 1);
        const auto mtime = fs::last_write_time(f.tree.path("mnt/copy.bin"));
        deletion_result d;
        f.w.action = copy_action::reflink;
        // The whole run is used here, not act_checked, because the count of freed space belongs to
        // the result of a run.
        delete_marked(f.w, f.h, d);
        EXPECT_EQ(d.deleted, 1);
        EXPECT_TRUE(d.stayed.empty());
        // The kernel's own count of what came free: most of the copy's 8 MiB.
        EXPECT_GE(d.disk_freed, n / 2);
        // With 8 MiB copies the count must lie between 4 and 12 MiB; the margin leaves room for
        // what else the file system allocates or frees meanwhile.
        EXPECT_LE(d.disk_freed, n + (std::size_t{4} << 20));
        // Sharing extents replaces the copy's blocks, but its modification time must not move.
        EXPECT_EQ(fs::last_write_time(f.tree.path("mnt/copy.bin")), mtime);
        EXPECT_EQ(slurp(f.tree.path("mnt/copy.bin")), slurp(f.tree.path("mnt/kept.bin")));
        // The copy stays a file of its own, unlike after a hard link, so a later write to one
        // doesn't change the other.
        EXPECT_FALSE(fs::equivalent(f.tree.path("mnt/copy.bin"), f.tree.path("mnt/kept.bin")));
    }
}

#endif

// ---- the log and the undo ----

TEST(action_log, LinesAndTimesComeBackExactly) {
    action_record r;
    r.action = copy_action::hardlink;
    // Holds each character that could break a line of tab-separated fields: a tab, a newline and a
    // backslash. The lone surrogate 0xDCFF stands for a byte FF that is not valid UTF-8, and it
    // must be logged as that byte.
    r.copy = u"/a/tab\there/new\nline/back\\slash/\xDCFF byte/名字";
    // A real backslash followed by x41. It must come back as these four characters and not as the
    // letter A, so the backslash itself has to be escaped.
    r.kept = u"/k/ \\x41 not an escape";
    r.size = 123456789012;
    r.meta.mode = 0644;
    r.meta.uid = 1000;
    r.meta.gid = 100;
    r.meta.has_owner = true;
    // This is 2 seconds before 1970 plus 499,999,999 ns, hence the 23:59:58.499999999 expected
    // below. Rounding towards zero would give second 59 and a negative fraction.
    r.meta.mtime_ns = -1'500'000'001;  // before 1970
    r.meta.atime_ns = 1'700'000'000'123'456'789;
    r.hash = "xxh128:00112233445566778899aabbccddeeff";
    r.trashed = u"/t/files/x.2.txt";
    const std::string line = action_line(r);
    EXPECT_EQ(line.find('\t', line.rfind('\t') + 1), std::string::npos);
    // The one newline is the line's own; the one in the path has been escaped.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_NE(line.find("\\xFF byte"), std::string::npos);
    EXPECT_NE(line.find("1969-12-31T23:59:58.499999999Z"), std::string::npos);
    const auto back = parse_action_line(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->copy, r.copy);
    EXPECT_EQ(back->kept, r.kept);
    EXPECT_EQ(back->size, r.size);
    EXPECT_EQ(back->meta.mode, r.meta.mode);
    EXPECT_EQ(back->meta.uid, 1000u);
    EXPECT_EQ(back->meta.mtime_ns, r.meta.mtime_ns);
    EXPECT_EQ(back->meta.atime_ns, r.meta.atime_ns);
    EXPECT_EQ(back->hash, r.hash);
    EXPECT_EQ(back->trashed, r.trashed);
    // A line with too few fields is refused as a whole, not read as a record with empty parts.
    EXPECT_FALSE(parse_action_line("delete\tonly\tthree"));
    // Replaces the sixth character with an X: a damaged line must be refused too.
    EXPECT_FALSE(parse_action_line(line.substr(0, 5) + "X" + line.substr(6)));
}

// One run of an action over a kept file and two copies, then its log.
struct undo_fixture : action_fixture {
    deletion_result run(copy_action a) {
        add_file("a/kept.bin", content, 0, 1, 0);
        add_file("b/one.bin", content, 1, 1, 1);
        add_file("b/two.bin", content, 1, 1, 2);
        // The copies get different times, set after they were written, so an undo that gave both
        // the same time or the current one would be noticed.
        tree.set_mtime("b/one.bin", 1'500'000'000);
        tree.set_mtime("b/two.bin", 1'400'000'000);
        w.action = a;
        deletion_result d;
        // Goes through the full run, which writes the log whose path the tests then hand to the
        // undo.
        delete_marked(w, h, d);
        return d;
    }
};

TEST(undo, EachActionIsUndoneByteForByteWithItsTimesAndASecondUndoFindsThemThere) {
    // Reflink is left out because the test trees share no extents, so there would be nothing to
    // undo.
    for (const copy_action a : {copy_action::remove, copy_action::trash, copy_action::hardlink}) {
        SCOPED_TRACE(std::string(word_of(a)));
        undo_fixture f;
        const deletion_result d = f.run(a);
        ASSERT_EQ(d.deleted, 2);
        // The progress names the action and counts the copies.
        const std::u16string verb = a == copy_action::remove  ? u"正在删除: "
                                    : a == copy_action::trash ? u"正在移到回收站: "
                                                              : u"正在替换为硬链接: ";
        EXPECT_EQ(f.h.progress_texts, (std::vector<std::u16string>{verb + u"1/2", verb + u"2/2"}));
        ASSERT_FALSE(d.log_path.empty());
        // The window's state keeps the path as well, so that the latest run can be found again.
        EXPECT_EQ(f.w.last_action_log, d.log_path);
        const undo_report rep = undo_actions(d.log_path);
        EXPECT_EQ(rep.restored, 2);
        EXPECT_EQ(rep.failed, 0);
        // Windows does not tell where in the Recycle Bin a copy went: the undo
        // writes it anew from the kept file there.
        const bool from_trash = a == copy_action::trash && !d.log_path.empty() &&
                                !rep.items.empty() && !rep.items[0].record.trashed.empty();
        for (const undo_item& i : rep.items)
            EXPECT_EQ(i.outcome, from_trash ? undo_outcome::from_trash : undo_outcome::rewritten);
        EXPECT_EQ(slurp(f.tree.path("b/one.bin")), content);
        EXPECT_EQ(slurp(f.tree.path("b/two.bin")), content);
        // After a hardlink run the two names led to one file. The undo must give the copy a file
        // of its own again, which brings the kept file back to one link.
        EXPECT_FALSE(fs::equivalent(f.tree.path("b/one.bin"), f.tree.path("a/kept.bin")));
        if (!testing::under_wine()) {
            EXPECT_EQ(fs::hard_link_count(f.tree.path("a/kept.bin")), 1u);
        }
        const auto mtime = [&](const char* rel) {
            // The result is dereferenced unchecked, so the file must be there, which the reads of
            // both copies above have shown.
            return plat::stat_file(f.tree.u16(rel))->mtime_ns;
        };
        // The seconds set by the fixture, turned into nanoseconds; the LL keeps the product in 64
        // bits.
        EXPECT_EQ(mtime("b/one.bin"), 1'500'000'000LL * 1'000'000'000);
        EXPECT_EQ(mtime("b/two.bin"), 1'400'000'000LL * 1'000'000'000);
        if (from_trash) {
            // The info files must go together with the restored copies, or the trash would list
            // files it no longer holds.
            EXPECT_TRUE(fs::is_empty(f.tree.path("data/Trash/info")));
        }
        // The log can be read again after an undo. Copies already back in place count neither as
        // restored nor as failed.
        const undo_report again = undo_actions(d.log_path);
        EXPECT_EQ(again.restored, 0);
        EXPECT_EQ(again.failed, 0);
        for (const undo_item& i : again.items) EXPECT_EQ(i.outcome, undo_outcome::already_there);
    }
}

TEST(undo, AKeptFileChangedMeanwhileATakenNameAndAnEmptiedTrash) {
    {
        undo_fixture f;
        const deletion_result d = f.run(copy_action::remove);
        // The kept file gets other bytes of the same length, so only the logged hash can tell that
        // it no longer holds what the copies held.
        std::fstream out(f.tree.path("a/kept.bin"),
                         std::ios::in | std::ios::out | std::ios::binary);
        out.write(other.data(), static_cast<std::streamsize>(other.size()));
        // Closed before the undo, since the new bytes may still be in the stream's buffer until
        // then.
        out.close();
        const undo_report rep = undo_actions(d.log_path);
        EXPECT_EQ(rep.restored, 0);
        EXPECT_EQ(rep.failed, 2);
        EXPECT_NE(rep.items[0].why.find("no longer hash as logged"), std::string::npos);
        // Nothing may be written under the old names when the bytes can't be had. Both copies were
        // deleted, so the folder must be empty, without a half-written file either.
        EXPECT_FALSE(f.exists("b/one.bin"));
        for (const auto& e : fs::directory_iterator(f.tree.path("b")))
            ADD_FAILURE() << "left behind: " << e.path();
    }
    {
        undo_fixture f;
        const deletion_result d = f.run(copy_action::remove);
        // The undo must leave this newer file alone and count that copy as failed, while b/two.bin
        // is still restored.
        f.tree.file("b/one.bin", "a new file took the name");
        const undo_report rep = undo_actions(d.log_path);
        EXPECT_EQ(rep.restored, 1);
        EXPECT_EQ(rep.failed, 1);
        EXPECT_EQ(slurp(f.tree.path("b/one.bin")), "a new file took the name");
    }
    {
        undo_fixture f;
        const deletion_result d = f.run(copy_action::trash);
        // Only the trashed files go; their info files stay. The undo then falls back on the kept
        // file, which still has the logged bytes, so the copies are rewritten and not moved back.
        fs::remove_all(f.tree.path("data/Trash/files"));
        const undo_report rep = undo_actions(d.log_path);
        EXPECT_EQ(rep.restored, 2);
        for (const undo_item& i : rep.items) EXPECT_EQ(i.outcome, undo_outcome::rewritten);
        EXPECT_EQ(slurp(f.tree.path("b/two.bin")), content);
    }
    // A log that can't be read is reported through the error text of the report.
    EXPECT_FALSE(undo_actions(u"/no/such/log.tsv").error.empty());
}

}  // namespace
}  // namespace ds
