// The arithmetic attribute test, the bit functions and the path and list helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "scan/bits.h"
#include "scan/n_filetouch.h"
#include "support/scripted_host.h"

namespace ds {
namespace {

// Cases are written with backslashes; the platform's separator replaces them.
std::u16string p(std::u16string s) {
    // On a platform whose separator is a backslash this changes nothing; elsewhere the same table
    // rows become native paths.
    for (auto& c : s)
        if (c == u'\\') c = path_sep;
    return s;
}

// Bits count from 1, so bit b has the weight 2^(b-1). 18 is 16 + 2, so bit 5 (weight 16) is set;
// 1073741823 is 2^30 - 1, so bit 31 (weight 2^30) is not. Negative numbers have no bit set, not
// even -1, which is where this test differs from a mask on the two's complement pattern.
TEST(CheckBit, ArithmeticBitTest) {
    struct c {
        std::int32_t number;
        std::uint16_t bit;
        bool set;
    } table[] = {
        {16, 5, true},
        {32, 5, false},
        {48, 5, true},
        {1, 2, false},
        {33, 2, false},
        {3, 2, true},
        {6, 3, true},
        {2, 1, false},
        {-1, 1, false},
        {18, 5, true},
        {2147483647, 31, true},
        {1073741823, 31, false},
        {INT32_MIN, 31, false},
        {1, 1, true},
        // Outside 1..31: never set (instead of a division by zero).
        {-1, 0, false},
        {7, 0, false},
        {INT32_MAX, 32, false},
        {INT32_MAX, 33, false},
        {1, 65535, false},
    };
    n_filetouch ft;
    for (const auto& tc : table) {
        EXPECT_EQ(ft.of_checkbit(tc.number, tc.bit), tc.set) << tc.number << " bit " << tc.bit;
    }
}

TEST(BitFunctions, AndOrOverAllValues) {
    struct c {
        std::vector<std::int32_t> values;
        // The results fold over the whole list, not just the first pair: 7, 3, 1 leaves 1 for AND,
        // and 4, 2, 1 share no bit but add up to 7 for OR. A zero in either place clears AND and
        // leaves OR at the other value.
        std::int32_t and_result, or_result;
    } table[] = {
        {{12, 10}, 8, 14},
        {{7, 3, 1}, 1, 7},
        {{4, 2, 1}, 0, 7},
        {{0, 12345}, 0, 12345},
        {{12345, 0}, 0, 12345},
        {{2147483647, 2147483647}, 2147483647, 2147483647},
        {{2147483647, 1431655765}, 1431655765, 2147483647},
        {{1073741824, 1}, 0, 1073741825},
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(::testing::PrintToString(tc.values));
        scripted_host h;
        EXPECT_EQ(gf_bit_and(tc.values, h), tc.and_result);
        EXPECT_EQ(gf_bit_or(tc.values, h), tc.or_result);
        // Two or more values must not raise the message box that shorter lists get.
        EXPECT_TRUE(h.messages.empty());
    }
}

TEST(BitFunctions, FewerThanTwoValuesShowTheErrorBox) {
    for (const auto& values : {std::vector<std::int32_t>{}, std::vector<std::int32_t>{5}}) {
        // Both functions share one signature, so a single loop covers the pair, with a fresh host
        // each time so that the message count starts at zero.
        for (auto fn : {&gf_bit_and, &gf_bit_or}) {
            scripted_host h;
            // -1 is also what a genuine AND or OR of negative numbers can give, so the message is
            // what tells a caller's mistake apart.
            EXPECT_EQ(fn(values, h), -1);
            // Stops the test here if no message came, because the next lines index messages[0].
            ASSERT_EQ(h.messages.size(), 1u);
            EXPECT_EQ(h.messages[0].title, u"Error");
            EXPECT_EQ(h.messages[0].text, u"This   function   needs   2   values!");
            EXPECT_EQ(h.messages[0].icon, mb_icon::stop);
            EXPECT_EQ(h.messages[0].buttons, mb_buttons::ok);
        }
    }
}

// The split is at the last dot, and the dot belongs to the extension: archive.tar.gz gives
// archive.tar and .gz. A leading dot counts too, so .profile has an empty main part. Without a dot
// the extension is the marker .无, which differs from the lone "." of a name that ends in a dot.
TEST(PathHelpers, FileNameParts) {
    struct c {
        std::u16string full, main, ext;
    } table[] = {
        {u"song.mp3", u"song", u".mp3"}, {u"archive.tar.gz", u"archive.tar", u".gz"},
        {u"README", u"README", u".无"},  {u".profile", u"", u".profile"},
        {u"ends.", u"ends", u"."},       {u"", u"", u".无"},
        {u"中文.TXT", u"中文", u".TXT"},  // case is kept here
    };
    n_filetouch ft;
    for (const auto& tc : table) {
        // Starts with a foreign value to prove that the call overwrites ext in each case, also for
        // an empty name.
        std::u16string ext = u"old";
        EXPECT_EQ(ft.of_get_filename_part(tc.full, ext), tc.main) << to_utf8(tc.full);
        EXPECT_EQ(ext, tc.ext) << to_utf8(tc.full);
    }
}

TEST(PathHelpers, StringInArray) {
    using list = std::vector<std::optional<std::u16string>>;
    struct c {
        std::u16string str;
        list array;
        // Limits the search to the first count elements: with 1, the .mp3 in second place is not
        // found. Zero and negative counts search nothing.
        std::int16_t count;
        bool found;
    } table[] = {
        {u".mp3", {u".wma", u".mp3"}, 2, true},
        {u".mp3", {u".wma", u".mp3"}, 1, false},
        {u".MP3", {u".mp3"}, 1, false},
        {u".mp3", {u".mp3"}, 0, false},
        {u".mp3", {u".mp3"}, -3, false},
        {u".mp3", {u".wma", u".mp3"}, 50, true},  // count beyond the array: clamped
        {u".ogg", {u".wma", u".mp3"}, 50, false},
        {u".mp3", {}, 1, false},
        {u"", {std::nullopt}, 1, false},  // an element without value matches nothing
        {u"", {std::nullopt, u""}, 2, true},
    };
    n_filetouch ft;
    for (const auto& tc : table) {
        EXPECT_EQ(ft.of_str_in_array(tc.str, tc.array, tc.count), tc.found)
            << to_utf8(tc.str) << " count " << tc.count;
    }
}

TEST(PathHelpers, ParentSub) {
    struct c {
        std::u16string dir, expect;
    } table[] = {
        {p(u"C:\\music\\pop"), p(u"\\pop")},
        {p(u"C:\\music\\pop\\"), p(u"\\pop")},
        {p(u"  C:\\music\\pop\\  "), p(u"\\pop")},
        {p(u"\\home\\user\\音乐"), p(u"\\音乐")},
        {p(u"C:\\"), u""},
        {p(u"\\"), u""},
        {u"name", u""},
        {u"", u""},
        {u"   ", u""},
    };
    n_filetouch ft;
    for (const auto& tc : table) {
        EXPECT_EQ(ft.of_get_parentsub(tc.dir), tc.expect) << to_utf8(tc.dir);
    }
}

TEST(PathHelpers, FileLayers) {
    struct c {
        std::u16string path;
        // The last path part is the file name and fills no layer, so C:\a\f.txt sets l1 alone.
        // Folders past the fourth are dropped, and a doubled separator makes an empty layer. Paths
        // that do not start with a drive change no field, not even the disk.
        std::u16string disk, l1, l2, l3, l4;  // "old" = left as it was
    } table[] = {
        {p(u"C:\\a\\b\\c\\d\\e\\f.txt"), u"C:", u"a", u"b", u"c", u"d"},
        {p(u"C:\\a\\b\\c\\d\\f.txt"), u"C:", u"a", u"b", u"c", u"d"},
        {p(u"C:\\a\\f.txt"), u"C:", u"a", u"old", u"old", u"old"},
        {p(u"C:\\f.txt"), u"C:", u"old", u"old", u"old", u"old"},
        {p(u"C:\\a\\\\b\\f"), u"C:", u"a", u"", u"b", u"old"},
        {p(u"\\\\server\\share\\f.txt"), u"old", u"old", u"old", u"old", u"old"},
        {p(u"\\home\\u\\f.txt"), u"old", u"old", u"old", u"old", u"old"},
        {u"f.txt", u"old", u"old", u"old", u"old", u"old"},
        {u"", u"old", u"old", u"old", u"old", u"old"},
    };
    n_filetouch ft;
    for (const auto& tc : table) {
        SCOPED_TRACE(to_utf8(tc.path));
        std::vector<strc_file_base_info> arr(2);
        for (auto& e : arr) {
            // A marker that no case produces, so a field set to empty can be told from one left
            // alone.
            e.ls_path_disk = e.ls_layer1 = e.ls_layer2 = e.ls_layer3 = e.ls_layer4 = u"old";
        }
        arr[1].ls_path = tc.path;
        // The index counts from 1: 2 addresses arr[1], whose path was set just above.
        ft.of_set_filelayer(arr, 2);
        EXPECT_EQ(arr[1].ls_path_disk, tc.disk);
        EXPECT_EQ(arr[1].ls_layer1, tc.l1);
        EXPECT_EQ(arr[1].ls_layer2, tc.l2);
        EXPECT_EQ(arr[1].ls_layer3, tc.l3);
        EXPECT_EQ(arr[1].ls_layer4, tc.l4);
        EXPECT_EQ(arr[0].ls_path_disk, u"old");  // other elements untouched
    }
}

TEST(PathHelpers, FileLayerIndexOutsideTheArrayChangesNothing) {
    n_filetouch ft;
    std::vector<strc_file_base_info> arr(1);
    arr[0].ls_path = p(u"C:\\a\\f.txt");
    // For one element the only valid index is 1; the values cover both sides of it and the
    // extremes of the type, where computing index - 1 could overflow.
    for (std::int32_t index : {0, -1, 2, INT32_MAX, INT32_MIN}) {
        ft.of_set_filelayer(arr, index);
        EXPECT_EQ(arr[0].ls_path_disk, u"") << index;
    }
    std::vector<strc_file_base_info> none;
    ft.of_set_filelayer(none, 1);
    // The valid index on the same element shows that the earlier calls failed because of their
    // index and not because of the path.
    ft.of_set_filelayer(arr, 1);
    EXPECT_EQ(arr[0].ls_path_disk, u"C:");
}

}  // namespace
}  // namespace ds
