// The system's errors in words: the common ones the program names itself in
// Chinese for notes, every one in the system's own English for stderr, never a
// bare number ("system error 123").
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "fs/os_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace ds::testing {
namespace {

TEST(OsWords, ErrorsWithoutACauseAreNamedInWords) {
    struct c {
        int code;
        std::u16string note;  // empty: the system's words with the number
    } table[] = {
#ifdef _WIN32
        {ERROR_INVALID_NAME, u"文件名、目录名或卷标语法不正确"},
        {ERROR_INVALID_HANDLE, u"句柄无效"},
        {ERROR_FILENAME_EXCED_RANGE, u"文件名或扩展名太长"},
        {ERROR_BAD_PATHNAME, u""},
#else
        {ENAMETOOLONG, u"文件名过长"},
        {ELOOP, u"符号链接层数过多"},
        {EXDEV, u"不能跨文件系统"},
        {EPROTO, u""},
#endif
    };
    for (const auto& tc : table) {
        SCOPED_TRACE(tc.code);
        const std::error_code e = plat::os_error_of(tc.code);
        const std::string english = plat::cause_english(e);
        EXPECT_FALSE(english.empty());
        EXPECT_EQ(english.find("system error"), std::string::npos) << english;
        const std::u16string note = plat::cause_note(e);
        if (!tc.note.empty()) {
            EXPECT_EQ(note, tc.note);
        } else {
            // The system's own words, then the number for a search.
            EXPECT_EQ(note, from_utf8(english) + u" (系统错误 " + to_u16(tc.code) + u")");
        }
    }
}

}  // namespace
}  // namespace ds::testing
