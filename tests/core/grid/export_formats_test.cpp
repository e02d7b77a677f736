#include "grid/export_formats.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace ds {
namespace {

// A name's extension picks its row in any letter case; a name that is only the
// extension, one whose extension ends a folder's name, or another extension
// picks none.
TEST(ExportFormats, TheExtensionOfANamePicksItsRow) {
    for (const export_format_row& f : export_formats()) {
        const std::u16string ext(f.extension);
        SCOPED_TRACE(to_utf8(ext));
        std::u16string upper = ext;
        for (char16_t& c : upper)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        for (const std::u16string& name : {u"list" + ext, u"/d/LIST" + upper, u"a.b" + ext})
            EXPECT_EQ(export_format_of(name), &f) << to_utf8(name);
        for (const std::u16string& name : {ext, u"/d/" + ext, ext + u".bak", u"list" + ext + u"x"})
            EXPECT_EQ(export_format_of(name), nullptr) << to_utf8(name);
        EXPECT_FALSE(f.label.empty());
        EXPECT_FALSE(f.help.empty());
        EXPECT_FALSE(f.text.empty());
        EXPECT_NE(f.write, nullptr);
    }
    EXPECT_EQ(export_format_of(u"report.doc"), nullptr);
    EXPECT_EQ(export_format_of(u"report"), nullptr);
}

// The refusal's list, as the messages give it: every extension of the table in
// its order, a comma and a blank between them.
TEST(ExportFormats, TheListOfExtensions) {
    std::u16string want;
    for (const export_format_row& f : export_formats())
        want += (want.empty() ? u"" : u", ") + std::u16string(f.extension);
    EXPECT_EQ(export_extension_list(), want);
}

}  // namespace
}  // namespace ds
