// The mount table: reading /proc/self/mountinfo text and finding where a path lies
// in its file system.
#include "fs/mounts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/text.h"
#include "support/scoped_mount.h"
#include "support/temp_tree.h"

namespace ds {
namespace {

using plat::fs_location;
using plat::mount_table;

constexpr std::uint64_t dev(std::uint64_t major, std::uint64_t minor) {
    return major << 32 | minor;
}

// A root file system, a separate /usr, a tmpfs, a bind mount of /opt/X (on the
// root file system) at /home/u/optbind, two mounts stacked on /mnt/s, a name with
// a blank, a namespace file and a bind mount of /usr/local under /srv.
constexpr std::string_view sample =
    "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "30 28 254:1 / /usr rw,relatime shared:2 - ext4 /dev/vdb rw\n"
    "31 28 0:40 / /tmp rw - tmpfs tmpfs rw\n"
    "40 28 254:0 /opt/X /home/u/optbind rw - ext4 /dev/vda rw\n"
    "41 28 0:50 / /mnt/s rw - tmpfs a rw\n"
    "42 41 0:51 / /mnt/s rw - tmpfs b rw\n"
    "43 28 254:0 /data/my\\040files /media/my\\040files rw - ext4 /dev/vda rw\n"
    "44 31 0:4 net:[4026531840] /tmp/netns rw - nsfs nsfs rw\n"
    "45 28 254:1 /local /srv/ul rw master:1 - ext4 /dev/vdb rw\n";

TEST(MountTable, ReadsTheKernelsLines) {
    const auto t = mount_table::parse(sample);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->mounts().size(), 9u);
    const auto& m = t->mounts()[6];
    EXPECT_EQ(m.id, 43u);
    EXPECT_EQ(m.parent, 28u);
    EXPECT_EQ(m.device, dev(254, 0));
    EXPECT_EQ(m.root, u"/data/my files");
    EXPECT_EQ(m.point, u"/media/my files");
    EXPECT_EQ(t->mounts()[7].root, u"net:[4026531840]");
}

TEST(MountTable, RefusesWhatItCannotRead) {
    const std::string_view bad[] = {
        "",                                                  // no mount at all
        "31 28 0:40 / /tmp rw - tmpfs tmpfs rw\n",           // none at "/"
        "28 1 254:0 / / rw - ext4 /dev/vda rw\nnonsense\n",  // a line that is no mount
        "28 1 254-0 / / rw - ext4 /dev/vda rw\n",            // no major:minor
        "28 1 254:0 / tmp rw - ext4 /dev/vda rw\n",          // a relative mount point
        "28 1 254:0 / /a/../b rw - ext4 /dev/vda rw\n",      // a point with ".."
    };
    for (const auto text : bad) EXPECT_FALSE(mount_table::parse(text)) << text;
}

// In a chroot the table leaves out the mounts outside the root, the one holding
// "/" among them; the root's device stands in, and where the root lies in that
// file system is read off a bind mount of it, if the table shows one.
TEST(MountTable, AChrootsRootStandsInForTheMissingMount) {
    constexpr std::uint64_t vda = dev(254, 0);
    // The folders the fake file system says are one: the chroot lives at
    // /srv/root of vda, and its /data is bind-mounted at /mnt/data.
    const auto same = [](std::u16string_view a, std::u16string_view b) {
        return (a == u"/data" && b == u"/mnt/data") || (a == u"/mnt/data" && b == u"/data");
    };
    const std::string_view proc_only = "46 28 0:41 / /proc rw - proc proc rw\n";
    const std::string bind_in =
        std::string(proc_only) + "47 28 254:0 /srv/root/data /mnt/data rw - ext4 /dev/vda rw\n";
    const std::string from_outside =
        std::string(proc_only) + "48 28 254:0 /elsewhere /mnt/out rw - ext4 /dev/vda rw\n";
    const std::string two_answers =
        bind_in + "49 28 254:0 /other/data /mnt/data2 rw - ext4 /dev/vda rw\n";
    const auto same2 = [&](std::u16string_view a, std::u16string_view b) {
        return same(a, b) || (a == u"/data" && b == u"/mnt/data2");
    };
    const struct {
        const char* what;
        std::string text;
        std::function<bool(std::u16string_view, std::u16string_view)> same_folder;
        std::optional<fs_location> usr_x;  // where /usr/x lies; nullopt: no table
        std::optional<fs_location> via_bind;
    } cases[] = {
        {"only other file systems shown", std::string(proc_only), same, fs_location{vda, u"/usr/x"},
         std::nullopt},
        {"a bind mount of the root's own folder tells where the root is", bind_in, same,
         fs_location{vda, u"/srv/root/usr/x"}, fs_location{vda, u"/srv/root/data/f"}},
        {"a mount of the root's file system that cannot be placed", from_outside, same,
         std::nullopt, std::nullopt},
        {"two mounts that place the root differently", two_answers, same2, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(mount_table::parse(c.text));  // no stand-in: not understood
        const plat::hidden_root root{vda, c.same_folder};
        const auto t = mount_table::parse(c.text, &root);
        ASSERT_EQ(t.has_value(), c.usr_x.has_value());
        if (!t) continue;
        EXPECT_EQ(t->locate(u"/usr/x"), c.usr_x);
        EXPECT_EQ(t->locate(u"/proc/1"), (fs_location{dev(0, 41), u"/1"}));
        if (c.via_bind) {
            EXPECT_EQ(t->locate(u"/mnt/data/f"), c.via_bind);
            // The folder reached both ways is one place.
            EXPECT_TRUE(t->locate(u"/data")->holds(*t->locate(u"/mnt/data/f")));
        }
    }
}

TEST(MountTable, LocatesAPathInItsFileSystem) {
    const auto t = mount_table::parse(sample);
    ASSERT_TRUE(t);
    const struct {
        std::u16string_view path;
        std::optional<fs_location> place;
    } cases[] = {
        {u"/", fs_location{dev(254, 0), u"/"}},
        {u"/etc/passwd", fs_location{dev(254, 0), u"/etc/passwd"}},
        {u"/usr", fs_location{dev(254, 1), u"/"}},
        {u"/usr/", fs_location{dev(254, 1), u"/"}},
        {u"/usr/lib/x", fs_location{dev(254, 1), u"/lib/x"}},
        {u"/usrx/lib", fs_location{dev(254, 0), u"/usrx/lib"}},
        {u"/home/u/optbind/f", fs_location{dev(254, 0), u"/opt/X/f"}},
        {u"/home/u/optbind", fs_location{dev(254, 0), u"/opt/X"}},
        {u"/mnt/s/f", fs_location{dev(0, 51), u"/f"}},  // the top of the stack
        {u"/media/my files/a", fs_location{dev(254, 0), u"/data/my files/a"}},
        {u"/srv/ul/bin/tool", fs_location{dev(254, 1), u"/local/bin/tool"}},
        {u"/tmp/a/b", fs_location{dev(0, 40), u"/a/b"}},
        {u"relative/x", std::nullopt},
        {u"", std::nullopt},
        {u"/usr/../etc", std::nullopt},
        {u"/usr/./lib", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.path));
        EXPECT_EQ(t->locate(c.path), c.place);
    }
}

// Stacked mounts: the one mounted on the other is on top, whatever the order of
// the lines; with no relation between them, the later line.
TEST(MountTable, TheTopOfStackedMountsShowsThePath) {
    const struct {
        std::string_view lines;
        std::uint64_t top;
    } cases[] = {
        {"41 28 0:50 / /m rw - t a rw\n42 41 0:51 / /m rw - t b rw\n", dev(0, 51)},
        {"42 41 0:51 / /m rw - t b rw\n41 28 0:50 / /m rw - t a rw\n", dev(0, 51)},
        {"41 28 0:50 / /m rw - t a rw\n42 28 0:51 / /m rw - t b rw\n", dev(0, 51)},
    };
    for (const auto& c : cases) {
        const auto t = mount_table::parse("28 1 254:0 / / rw - ext4 r rw\n" + std::string(c.lines));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->locate(u"/m/x")->device, c.top) << c.lines;
    }
}

TEST(MountTable, MountsWithinAFolder) {
    const auto t = mount_table::parse(sample);
    ASSERT_TRUE(t);
    auto points = [&](std::u16string_view folder) {
        std::u16string out;
        for (const auto* m : t->mounts_within(folder)) out += m->point + u";";
        return out;
    };
    EXPECT_EQ(points(u"/usr"), u"/usr;");
    EXPECT_EQ(points(u"/tmp"), u"/tmp;/tmp/netns;");
    EXPECT_EQ(points(u"/mnt"), u"/mnt/s;/mnt/s;");
    EXPECT_EQ(points(u"/var"), u"");
}

TEST(MountTable, APlaceHoldsItselfAndWhatIsBelowIt) {
    const fs_location usr{1, u"/usr"};
    EXPECT_TRUE(usr.holds({1, u"/usr"}));
    EXPECT_TRUE(usr.holds({1, u"/usr/lib/x"}));
    EXPECT_FALSE(usr.holds({1, u"/usrx"}));
    EXPECT_FALSE(usr.holds({1, u"/"}));
    EXPECT_FALSE(usr.holds({2, u"/usr/lib"}));
    EXPECT_TRUE((fs_location{2, u"/"}).holds({2, u"/anything"}));
}

#ifndef _WIN32
// The kept table is read again after a mount and after an unmount. (Whether it is
// kept while nothing changes cannot be seen here: other programs may mount.)
TEST(MountTable, TheCurrentTableFollowsMountsAndUnmounts) {
    testing::temp_tree t;
    t.dir("from/sub");
    t.dir("at");
    const std::u16string at = from_utf8(std::filesystem::canonical(t.path("at")).native());
    const auto before = plat::current_mount_table();
    ASSERT_TRUE(before);
    {
        const auto m = testing::scoped_mount::bind(t.path("from"), t.path("at"));
        if (!m.error().empty()) GTEST_SKIP() << m.error();
        const auto mounted = plat::current_mount_table();
        ASSERT_TRUE(mounted);
        EXPECT_NE(mounted, before);
        ASSERT_TRUE(mounted->mount_of(at + u"/sub"));
        EXPECT_EQ(mounted->mount_of(at + u"/sub")->point, at);
    }
    const auto after = plat::current_mount_table();
    ASSERT_TRUE(after);
    EXPECT_NE(after->mount_of(at + u"/sub")->point, at);
}
#endif

TEST(MountTable, ThisProcessHasOneWhereThereAreMounts) {
    const auto t = plat::read_mount_table();
#ifdef _WIN32
    EXPECT_FALSE(t);
#else
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->locate(u"/"));
#endif
}

}  // namespace
}  // namespace ds
