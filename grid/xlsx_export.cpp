// The Excel workbook export, written with libxlsxwriter into a scratch file and
// then put in place with the grid's atomic file writer.
#include "grid/xlsx_export.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <random>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/text.h"
#include "fs/platform.h"
#include "grid/format.h"
#include "grid/textfile.h"

#ifdef DS_HAVE_XLSXWRITER
#include <xlsxwriter.h>
#if defined(DS_XLSXWRITER_LAZY)
#include <dlfcn.h>
#endif
#endif

namespace ds {

// Why a workbook cannot be written by this build or on this machine.
constexpr std::u16string_view xlsx_unavailable = u"此版本不支持 Excel 工作簿格式";

#ifndef DS_HAVE_XLSXWRITER

bool xlsx_available() { return false; }

export_result saveas_xlsx(const grid&, const std::filesystem::path&, const export_progress&) {
    return {false, std::u16string(xlsx_unavailable)};
}

#else

namespace {

namespace fs = std::filesystem;

#if defined(DS_XLSXWRITER_LAZY)
// The library (with zlib and what it brings) is loaded on the first export, so
// a run that never exports does not pay for it. Its functions are called
// through this table; the names below stand for the table's entries.
struct xlsx_library {
    bool loaded = false;
// clang-format off
#define DS_XLSX_FUNCTIONS(X)                                                   \
    X(workbook_new_opt) X(workbook_add_worksheet) X(workbook_add_format)       \
    X(workbook_close) X(lxw_workbook_free) X(format_set_bold)                  \
    X(format_set_num_format) X(worksheet_write_number)                         \
    X(worksheet_write_string) X(worksheet_write_datetime)                      \
    X(worksheet_set_column) X(worksheet_freeze_panes) X(lxw_strerror)
// clang-format on
#define DS_XLSX_POINTER(name) decltype(&::name) name = nullptr;
    DS_XLSX_FUNCTIONS(DS_XLSX_POINTER)
#undef DS_XLSX_POINTER
};

const xlsx_library& xlsx_lib() {
    static const xlsx_library lib = [] {
        xlsx_library l;
        void* h = ::dlopen("libxlsxwriter.so." LXW_SOVERSION, RTLD_NOW | RTLD_LOCAL);
        if (!h) return l;
        bool all = true;
#define DS_XLSX_LOOKUP(name)                                         \
    l.name = reinterpret_cast<decltype(&::name)>(::dlsym(h, #name)); \
    all = all && l.name != nullptr;
        DS_XLSX_FUNCTIONS(DS_XLSX_LOOKUP)
#undef DS_XLSX_LOOKUP
        l.loaded = all;  // the handle stays open for the life of the program
        return l;
    }();
    return lib;
}

#define DS_XLSX_CALL(name) (xlsx_lib().name)
#define workbook_new_opt DS_XLSX_CALL(workbook_new_opt)
#define workbook_add_worksheet DS_XLSX_CALL(workbook_add_worksheet)
#define workbook_add_format DS_XLSX_CALL(workbook_add_format)
#define workbook_close DS_XLSX_CALL(workbook_close)
#define lxw_workbook_free DS_XLSX_CALL(lxw_workbook_free)
#define format_set_bold DS_XLSX_CALL(format_set_bold)
#define format_set_num_format DS_XLSX_CALL(format_set_num_format)
#define worksheet_write_number DS_XLSX_CALL(worksheet_write_number)
#define worksheet_write_string DS_XLSX_CALL(worksheet_write_string)
#define worksheet_write_datetime DS_XLSX_CALL(worksheet_write_datetime)
#define worksheet_set_column DS_XLSX_CALL(worksheet_set_column)
#define worksheet_freeze_panes DS_XLSX_CALL(worksheet_freeze_panes)
#define lxw_strerror DS_XLSX_CALL(lxw_strerror)
bool library_loaded() { return xlsx_lib().loaded; }
#else
bool library_loaded() { return true; }
#endif

// The workbook's XML must be valid UTF-8 of characters XML allows: a name byte
// that was not UTF-8 (kept as a lone surrogate), U+FFFE, U+FFFF and U+0000 (which
// would also end the C string) show as U+FFFD. The library writes the other
// control characters as Excel's _xHHHH_ escapes.
std::string xml_utf8(std::u16string_view s) {
    std::u16string clean = well_formed(s);
    for (char16_t& c : clean)
        if (c == 0xFFFE || c == 0xFFFF || c == 0) c = u'\uFFFD';
    return to_utf8(clean);
}

// Reads a whole file through the file layer; false when it cannot be read.
bool read_whole(const fs::path& file, std::string& out) {
    const std::u16string p = from_fs_path(file);
    const std::int32_t fh = plat::open_read(p.c_str());
    if (fh < 1) return false;
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        const std::int64_t r = plat::read_file(fh, buf, sizeof buf);
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    (void)plat::close_read(fh);
    return ok;
}

// libxlsxwriter opens the workbook and its own scratch files with the C
// runtime's narrow calls (on Windows: the ANSI code page), so the workbook is
// assembled in a folder those calls reach, under an ASCII name: the system's
// temporary folder, or else the target's folder. Removed on every path.
class scratch_file {
  public:
    explicit scratch_file(const fs::path& target) {
        std::error_code ec;
        std::vector<fs::path> folders;
        if (fs::path tmp = fs::temp_directory_path(ec); !ec) folders.push_back(tmp);
        folders.push_back(target.has_parent_path() ? target.parent_path() : fs::path("."));
        std::random_device rd;
        const unsigned long long tag = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
        const std::string name = "dupsweeper-export-" + std::to_string(tag) + ".xlsx";
        for (const auto& folder : folders) {
            const auto narrow = plat::c_runtime_path(from_fs_path(folder).c_str());
            if (!narrow) continue;
            narrow_dir_ = *narrow;
            narrow_file_ = narrow_dir_;
            if (!narrow_file_.ends_with('/') && !narrow_file_.ends_with('\\'))
                narrow_file_ += static_cast<char>(fs::path::preferred_separator);
            narrow_file_ += name;
            path_ = folder / name;
            return;
        }
    }
    ~scratch_file() {
        if (!path_.empty()) (void)plat::delete_file(from_fs_path(path_).c_str());
    }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    [[nodiscard]] bool ok() const { return !path_.empty(); }
    [[nodiscard]] const fs::path& path() const { return path_; }
    // The workbook's name and the library's scratch folder, as the C calls take them.
    [[nodiscard]] const std::string& narrow_file() const { return narrow_file_; }
    [[nodiscard]] char* narrow_dir() { return narrow_dir_.data(); }

  private:
    fs::path path_;
    std::string narrow_file_, narrow_dir_;
};

std::u16string library_reason(lxw_error e) {
    switch (e) {
        case LXW_ERROR_CREATING_XLSX_FILE:
            return u"无法创建临时文件";
        case LXW_ERROR_CREATING_TMPFILE:
            return u"无法创建临时文件";
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return u"内存不足";
        default:
            return u"写入工作簿出错 (" + from_utf8(lxw_strerror(e)) + u")";
    }
}

// Writes one cell; nothing for no value or an empty text.
lxw_error write_cell(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, const cell_value& v,
                     lxw_format* date_format) {
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return worksheet_write_number(ws, r, c, static_cast<double>(*n), nullptr);
    if (const auto* d = std::get_if<double>(&v))
        return std::isfinite(*d) ? worksheet_write_number(ws, r, c, *d, nullptr) : LXW_NO_ERROR;
    if (const auto* s = std::get_if<std::u16string>(&v))
        return s->empty() ? LXW_NO_ERROR
                          : worksheet_write_string(ws, r, c, xml_utf8(*s).c_str(), nullptr);
    if (const auto* t = std::get_if<datetime>(&v)) {
        const date_fields f = t->fields();
        if (f.year < 1900) {  // before Excel's calendar: as text
            return worksheet_write_string(ws, r, c, to_utf8(format_datetime_minutes(*t)).c_str(),
                                          nullptr);
        }
        lxw_datetime dt{f.year, f.month,  f.day,
                        f.hour, f.minute, f.second + f.millisecond / 1000.0};
        return worksheet_write_datetime(ws, r, c, &dt, date_format);
    }
    return LXW_NO_ERROR;
}

// Column widths in characters, by column type.
double width_of(const column_def& c) {
    switch (c.type) {
        case coltype::str:
            return c.name == "paths" ? 60 : 24;
        case coltype::datetime:
            return 17;
        default:
            return 12;
    }
}

// Drops a workbook without packing it: nothing is written. The library's free
// leaves the sheet's row file of constant-memory mode open, so it is closed here.
void discard_workbook(lxw_workbook* wb, lxw_worksheet* ws) {
    if (ws->optimize_tmpfile != nullptr) {
        (void)std::fclose(ws->optimize_tmpfile);
        ws->optimize_tmpfile = nullptr;
    }
    lxw_workbook_free(wb);
}

// Packs the workbook; with progress, on a helper thread while progress keeps
// being told (so the window paints), as packing a million rows takes seconds.
// Packing cannot be interrupted: a stop asked for meanwhile is kept in *stopped.
lxw_error close_workbook(lxw_workbook* wb, long rows, const export_progress& progress,
                         bool* stopped) {
    if (!progress) return workbook_close(wb);
    std::future<lxw_error> packing;
    try {
        packing = std::async(std::launch::async, [wb] { return workbook_close(wb); });
    } catch (const std::system_error&) {
        return workbook_close(wb);
    }
    while (packing.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready)
        if (!progress(rows, rows)) *stopped = true;
    return packing.get();
}

}  // namespace

bool xlsx_available() { return library_loaded(); }

export_result saveas_xlsx(const grid& g, const fs::path& file, const export_progress& progress) {
    if (!library_loaded()) return {false, std::u16string(xlsx_unavailable)};
    const long rows = g.rowcount();
    if (rows + 1 > static_cast<long>(LXW_ROW_MAX)) {
        return {false, u"行数超过 Excel 工作表的上限 (" + to_u16(LXW_ROW_MAX - 1) + u" 行)"};
    }
    scratch_file scratch(file);
    if (!scratch.ok()) return {false, u"无法创建临时文件"};
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go out in order; memory stays flat
    options.tmpdir = scratch.narrow_dir();
    lxw_workbook* wb = workbook_new_opt(scratch.narrow_file().c_str(), &options);
    if (!wb) return {false, u"内存不足"};
    lxw_worksheet* ws = workbook_add_worksheet(wb, "文件列表");
    lxw_format* heading = workbook_add_format(wb);
    format_set_bold(heading);
    lxw_format* date_format = workbook_add_format(wb);
    format_set_num_format(date_format, "yyyy-mm-dd hh:mm");
    if (!ws || !heading || !date_format) {
        (void)workbook_close(wb);
        return {false, u"内存不足"};
    }

    lxw_error err = LXW_NO_ERROR;
    const auto& cols = g.columns();
    for (std::size_t c = 0; c < cols.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        (void)worksheet_set_column(ws, col, col, width_of(cols[c]), nullptr);
        const lxw_error e =
            worksheet_write_string(ws, 0, col, xml_utf8(cols[c].heading).c_str(), heading);
        if (err == LXW_NO_ERROR) err = e;
    }
    worksheet_freeze_panes(ws, 1, 0);
    const int ncols = g.columncount();
    constexpr long rows_per_progress = 512;
    for (long r = 1; r <= rows && err == LXW_NO_ERROR; ++r) {
        for (int c = 1; c <= ncols && err == LXW_NO_ERROR; ++c) {
            err = write_cell(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c - 1),
                             g.getitem(r, c), date_format);
        }
        if (progress && (r % rows_per_progress == 0 || r == rows) && !progress(r, rows)) {
            discard_workbook(wb, ws);
            return {false, {}, true};
        }
    }
    bool stopped = false;
    const lxw_error closed = close_workbook(wb, rows, progress, &stopped);
    if (stopped) return {false, {}, true};
    if (err == LXW_NO_ERROR) err = closed;
    if (err != LXW_NO_ERROR) return {false, library_reason(err)};

    std::string bytes;
    if (!read_whole(scratch.path(), bytes)) return {false, u"无法读取临时文件"};
    if (!write_file_atomic(file, bytes)) return {false, u"无法写入目标文件"};
    return {true, {}};
}

#endif

}  // namespace ds
