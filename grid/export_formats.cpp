// The export formats and the writers of the text ones.
#include "grid/export_formats.h"

#include "base/text.h"
#include "fs/path_rules.h"
#include "grid/xlsx_export.h"

namespace ds {
namespace {

// .csv and .txt open in a spreadsheet: formulas made inert there; .tsv is for
// other programs (cut, awk ...), which get the names exactly.
template <text_format format>
export_result write_text(const grid& g, const std::filesystem::path& file,
                         const export_progress& progress) {
    write_status why;
    constexpr text_for reader =
        format == text_format::utf8_tab ? text_for::others : text_for::spreadsheets;
    // The result has three cases: 1 is success, 0 means progress stopped the export, and a
    // negative number is a failure. Only a failure fills in the reasons from why, so an abandoned
    // export comes back with ok false and empty texts.
    const int written = saveas_text(g, file, true, progress, reader, format, &why);
    export_result r;
    r.ok = written == 1;
    r.abandoned = written == 0;
    if (written < 0) {
        r.written = why;
        r.reason = write_reason(why);
        r.reason_english = write_reason_english(why);
    }
    return r;
}

// These rows have static storage, so the span and the row pointers handed out below stay valid
// while the program runs. A row that names no availability function gets nullptr there.
constexpr export_format_row formats[] = {
    {u".xlsx", u"Excel 工作簿", "an Excel workbook", "an Excel workbook", false, saveas_xlsx,
     xlsx_available},
    {u".txt", u"文本文件 (制表符分隔, UTF-16)", "UTF-16 tab-separated text",
     "UTF-16 tab-separated text", true, write_text<text_format::utf16_tab>},
    {u".tsv", u"文本文件 (制表符分隔, UTF-8)", "the same in UTF-8", "the same in UTF-8 with LF",
     true, write_text<text_format::utf8_tab>},
    {u".csv", u"CSV (逗号分隔, UTF-8)", "CSV in UTF-8",
     "RFC 4180 CSV in UTF-8 (with a byte order mark)", true, write_text<text_format::utf8_csv>},
};

bool ends_with_nocase(std::u16string_view s, std::u16string_view tail) {
    // Without this test the subtraction below would wrap round for a name shorter than the tail.
    if (s.size() < tail.size()) return false;
    const std::u16string_view end = s.substr(s.size() - tail.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (lower_unit(end[i]) != lower_unit(tail[i])) return false;
    return true;
}

}  // namespace

std::span<const export_format_row> export_formats() { return formats; }

const export_format_row* export_format_of(std::u16string_view name) {
    for (const export_format_row& f : formats) {
        const std::u16string_view ext = f.extension;
        // The size test must come first: it keeps the index of the unit before the extension from
        // wrapping. That unit must not be a separator, so "dir/.csv" (index 3 is '/') matches
        // nothing, while "-.csv" (index 0 is '-') finds the CSV row.
        if (name.size() > ext.size() && !is_path_sep(name[name.size() - ext.size() - 1]) &&
            ends_with_nocase(name, ext))
            return &f;
    }
    return nullptr;
}

std::u16string export_extension_list() {
    std::u16string out;
    for (const export_format_row& f : formats) {
        // Empty only before the first extension, so no separator leads or trails the list.
        if (!out.empty()) out += u", ";
        out += f.extension;
    }
    return out;
}

}  // namespace ds
