// The text lists for spreadsheets: a name a spreadsheet would run as a formula
// is made inert.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/dedup/dedup_fixture.h"
#include "core/grid/bytes.h"
#include "grid/textfile.h"
#include "view/views.h"

namespace ds {
namespace {

namespace fs = std::filesystem;
using testing::at_minute;
using testing::dedup_fixture;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A name a spreadsheet would run as a formula is made inert in the lists it
// opens (.csv, .txt) by a leading "'"; .tsv (for other programs) keeps it as
// it is, and so does the program's own text. The workbook's cells are text.
TEST(Export, FormulaNamesAreInertInTheListsSpreadsheetsOpen) {
    dedup_fixture f;
    const std::u16string names[] = {
        u"=HYPERLINK(\"http:x\")", u"=1+1", u"+1", u"-1", u"@A1", u"\tx", u"plain"};
    for (std::size_t i = 0; i < std::size(names); ++i)
        f.add_row(names[i] + u".bin", u".bin", 1, at_minute(static_cast<int>(i)));
    const auto exported = [&](const char* name) {
        f.h.save_answers = {save_choice{f.tree.u16(name), 0}};
        cb_saveas_clicked(f.w.dw_2, f.h);
        // Written: the one message says so.
        EXPECT_EQ(f.h.messages.size(), 1u);
        EXPECT_TRUE(!f.h.messages.empty() && f.h.messages[0].text.starts_with(u"导出完毕!"));
        f.h.messages.clear();
        return slurp(f.tree.path(name));
    };
    const std::string csv = exported("list.csv");
    EXPECT_NE(csv.find(",'=1+1.bin,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"http:x\"\").bin\","), std::string::npos) << csv;
    for (const char* inert : {",'+1.bin,", ",'-1.bin,", ",'@A1.bin,", ",'\tx.bin,", ",plain.bin,"})
        EXPECT_NE(csv.find(inert), std::string::npos) << inert;
    const std::string txt = exported("list.txt");
    std::u16string text(txt.size() / 2, u'\0');
    std::memcpy(text.data(), txt.data(), text.size() * 2);
    EXPECT_NE(text.find(u"\t'=1+1.bin\t"), std::u16string::npos);
    const std::string tsv = exported("list.tsv");
    EXPECT_NE(tsv.find("\t=1+1.bin\t"), std::string::npos);
    EXPECT_EQ(testing::text_bytes(f.w.dw_2).find(std::string("'\0=", 3)), std::string::npos);
}

}  // namespace
}  // namespace ds
