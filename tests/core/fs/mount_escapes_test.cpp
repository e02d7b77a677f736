// The mount table's escapes: the kernel writes a blank, a tab, a newline and a
// backslash in a mount's folder and point as three octal digits (\040, \011,
// \012, \134), and passes every other byte as it is. Each must come back as
// its byte wherever it stands in a name.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/text.h"
#include "fs/mounts.h"

namespace ds {
namespace {

using plat::mount_table;

// The table of a root mount and one mount whose folder and point are both
// `escaped`, below /data and /media.
std::optional<mount_table> table_with(std::string_view escaped) {
    std::string text = "28 1 254:0 / / rw - ext4 /dev/vda rw\n";
    text += "43 28 254:0 /data/";
    text += escaped;
    text += " /media/";
    text += escaped;
    text += " rw - ext4 /dev/vda rw\n";
    return mount_table::parse(text);
}

TEST(MountEscapes, EveryEscapeTheKernelWritesIsItsByte) {
    const struct {
        const char* escaped;  // as the kernel writes it
        std::string name;     // the bytes of the name
    } cases[] = {
        {"my\\040files", "my files"},
        {"tab\\011in", "tab\tin"},
        {"new\\012line", "new\nline"},
        {"back\\134slash", "back\\slash"},  // a first digit other than 0
        {"\\134", "\\"},
        {"\\040lead", " lead"},
        {"trail\\040", "trail "},
        {"\\040\\011\\012\\134", " \t\n\\"},
        {"\\134\\134", "\\\\"},
        {"\\134040", "\\040"},  // a backslash before digits stays apart from them
        {"x\\134011y", "x\\011y"},
        {"媒体\\040文件", "媒体 文件"},
        {"bad\\134\xFF", "bad\\\xFF"},  // a byte that is not UTF-8 next to an escape
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escaped);
        const auto t = table_with(c.escaped);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->mounts().size(), 2u);
        EXPECT_EQ(t->mounts()[1].root, from_utf8("/data/" + c.name));
        EXPECT_EQ(t->mounts()[1].point, from_utf8("/media/" + c.name));
    }
}

// Every byte the three digits can spell comes back, whichever the kernel
// chooses to escape.
TEST(MountEscapes, EveryOctalEscapeIsItsByte) {
    for (unsigned b = 1; b < 256; ++b) {
        if (b == '/') continue;  // a separator would make another folder
        const char digits[] = {'\\', static_cast<char>('0' + (b >> 6)),
                               static_cast<char>('0' + ((b >> 3) & 7)),
                               static_cast<char>('0' + (b & 7)), 0};
        SCOPED_TRACE(digits);
        const auto t = table_with(std::string("a") + digits + "z");
        ASSERT_TRUE(t);
        const std::string name = std::string("a") + static_cast<char>(b) + "z";
        EXPECT_EQ(t->mounts()[1].root, from_utf8("/data/" + name));
        EXPECT_EQ(t->mounts()[1].point, from_utf8("/media/" + name));
    }
}

// What the kernel never writes is kept as it stands.
TEST(MountEscapes, ABackslashWithoutThreeOctalDigitsStaysAsItIs) {
    for (const char* text : {"a\\x", "a\\04", "a\\", "a\\8", "a\\400", "a\\0a9", "a\\777"}) {
        SCOPED_TRACE(text);
        const auto t = table_with(text);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->mounts()[1].root, from_utf8(std::string("/data/") + text));
    }
}

}  // namespace
}  // namespace ds
