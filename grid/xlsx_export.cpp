// The Excel workbook export, written with libxlsxwriter straight into the file
// writer's temporary file beside the target (or, for a device or FIFO, into a
// scratch file that is then copied through).
#include "grid/xlsx_export.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/text.h"
#include "fs/file_writer.h"
#include "fs/path_rules.h"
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

namespace {

[[maybe_unused]] export_result failure(std::u16string reason, std::string english) {
    export_result r;
    r.reason = std::move(reason);
    r.reason_english = std::move(english);
    return r;
}

[[maybe_unused]] export_result failure(const write_status& s) {
    export_result r = failure(write_reason(s), write_reason_english(s));
    r.written = s;
    return r;
}

// Tests make the library count as missing, as on a machine without it.
[[maybe_unused]] bool library_refused() {
    const char* v = std::getenv("DUPSWEEPER_NO_XLSXWRITER");
    return v != nullptr && *v != '\0';
}

}  // namespace

#ifndef DS_HAVE_XLSXWRITER

bool xlsx_available() { return false; }

export_result saveas_xlsx(const grid&, const std::filesystem::path&, const export_progress&) {
    return failure(u"此版本不支持 Excel 工作簿格式", "this build cannot write workbooks");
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
bool library_loaded() { return !library_refused() && xlsx_lib().loaded; }
#else
bool library_loaded() { return !library_refused(); }
#endif

export_result library_missing() {
    return failure(u"无法加载 Excel 工作簿库 libxlsxwriter.so." LXW_SOVERSION,
                   "cannot load the workbook library libxlsxwriter.so." LXW_SOVERSION);
}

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

// A folder and file name as the C runtime's narrow calls take them.
std::string narrow_join(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (!out.empty() && !out.ends_with('/') && !out.ends_with('\\') && !out.ends_with(':'))
        out += static_cast<char>(fs::path::preferred_separator);
    out += name;
    return out;
}

// Where libxlsxwriter assembles the workbook. It opens its files with the C
// runtime's narrow calls (on Windows: the ANSI code page), so the folders must
// have narrow names. When the writer replaces a file, the workbook is written
// straight into its temporary file, and the library's own scratch files go in
// the same folder; otherwise (a device or FIFO, or a folder without a narrow
// name) into a scratch file beside the target, or in the temporary folder,
// which is then copied through the writer.
class workbook_place {
  public:
    explicit workbook_place(file_writer& out) {
        if (out.method() == write_method::replace) {
            if (const auto dir = plat::c_runtime_path(out.folder().c_str())) {
                if (const auto temp = out.hand_over()) {
                    narrow_dir_ = *dir;
                    narrow_file_ = narrow_join(*dir, to_utf8(path_name(*temp)));
                    return;
                }
            }
        }
        for (const std::u16string& folder : {out.folder(), temporary_folder()}) {
            if (folder.empty()) continue;
            const auto dir = plat::c_runtime_path(folder.c_str());
            if (!dir) continue;
            auto scratch = std::make_unique<scratch_file>(folder);
            if (!scratch->ok()) continue;
            const std::u16string& p = scratch->path();
            narrow_dir_ = *dir;
            narrow_file_ = narrow_join(*dir, to_utf8(path_name(p)));
            scratch_ = std::move(scratch);
            return;
        }
    }
    [[nodiscard]] bool ok() const { return !narrow_file_.empty(); }
    // The workbook's scratch copy, when the bytes are copied through the writer.
    [[nodiscard]] const scratch_file* scratch() const { return scratch_.get(); }
    [[nodiscard]] const std::string& narrow_file() const { return narrow_file_; }
    [[nodiscard]] char* narrow_dir() { return narrow_dir_.data(); }

  private:
    std::unique_ptr<scratch_file> scratch_;
    std::string narrow_file_, narrow_dir_;
};

// The library's own words, and the C runtime's error where it left one.
export_result library_failure(lxw_error e, int os_error) {
    std::string english = "the workbook library failed: " + std::string(lxw_strerror(e));
    if (os_error != 0) english += " (" + std::generic_category().message(os_error) + ")";
    switch (e) {
        case LXW_ERROR_CREATING_XLSX_FILE:
        case LXW_ERROR_CREATING_TMPFILE:
            return failure(u"无法创建临时文件 (" + from_utf8(english.substr(29)) + u")", english);
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return failure(u"内存不足", english);
        default:
            return failure(u"写入工作簿出错 (" + from_utf8(lxw_strerror(e)) + u")", english);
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
// The system's error number of a failed packing (a full disk, say) goes into
// *os_error: errno belongs to the thread that packed.
lxw_error close_workbook(lxw_workbook* wb, long rows, const export_progress& progress,
                         bool* stopped, int* os_error) {
    auto pack = [wb, os_error] {
        errno = 0;
        const lxw_error e = workbook_close(wb);
        *os_error = errno;
        return e;
    };
    if (!progress) return pack();
    std::future<lxw_error> packing;
    try {
        packing = std::async(std::launch::async, pack);
    } catch (const std::system_error&) {
        return pack();
    }
    while (packing.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready)
        if (!progress(rows, rows)) *stopped = true;
    return packing.get();
}

// The workbook being made: its one sheet and the formats of its cells.
struct sheet {
    lxw_workbook* wb = nullptr;
    lxw_worksheet* ws = nullptr;
    lxw_format* heading = nullptr;
    lxw_format* date = nullptr;
};

// A new workbook at the place, with its sheet and formats; wb is null when
// memory ran out.
sheet open_sheet(workbook_place& place) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go out in order; memory stays flat
    options.tmpdir = place.narrow_dir();
    sheet s;
    s.wb = workbook_new_opt(place.narrow_file().c_str(), &options);
    if (!s.wb) return s;
    s.ws = workbook_add_worksheet(s.wb, "文件列表");
    s.heading = workbook_add_format(s.wb);
    s.date = workbook_add_format(s.wb);
    if (!s.ws || !s.heading || !s.date) {
        (void)workbook_close(s.wb);
        return {};
    }
    format_set_bold(s.heading);
    format_set_num_format(s.date, "yyyy-mm-dd hh:mm");
    return s;
}

// The heading row, kept in view, and each column's width.
lxw_error write_headings(const sheet& s, const grid& g) {
    lxw_error err = LXW_NO_ERROR;
    const auto& cols = g.columns();
    for (std::size_t c = 0; c < cols.size(); ++c) {
        const auto col = static_cast<lxw_col_t>(c);
        (void)worksheet_set_column(s.ws, col, col, width_of(cols[c]), nullptr);
        const lxw_error e =
            worksheet_write_string(s.ws, 0, col, xml_utf8(cols[c].heading).c_str(), s.heading);
        if (err == LXW_NO_ERROR) err = e;
    }
    worksheet_freeze_panes(s.ws, 1, 0);
    return err;
}

// Every row on show below the headings, progress told every few hundred rows;
// *stopped when it said stop.
lxw_error write_rows(const sheet& s, const grid& g, const export_progress& progress,
                     bool* stopped) {
    const long rows = g.rowcount();
    const int ncols = g.columncount();
    constexpr long rows_per_progress = 512;
    lxw_error err = LXW_NO_ERROR;
    for (long r = 1; r <= rows && err == LXW_NO_ERROR; ++r) {
        for (int c = 1; c <= ncols && err == LXW_NO_ERROR; ++c) {
            err = write_cell(s.ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c - 1),
                             g.getitem(r, c), s.date);
        }
        if (progress && (r % rows_per_progress == 0 || r == rows) && !progress(r, rows)) {
            *stopped = true;
            break;
        }
    }
    return err;
}

// Why the library could not finish the workbook: a full disk shows as its
// failure, but the cause is the system's.
export_result closing_failure(lxw_error err, int os_error) {
    if (os_error == ENOSPC || os_error == EFBIG
#ifdef EDQUOT
        || os_error == EDQUOT
#endif
    )
        return failure(write_status{write_error::no_space, os_error});
    return library_failure(err, os_error);
}

// The packed workbook into the target: copied from its scratch file when it
// was made there, then committed by the writer.
export_result put_in_place(const workbook_place& place, file_writer& out) {
    if (place.scratch() && !copy_into(place.scratch()->path(), out)) {
        if (!out.ok()) return failure(out.status());
        return failure(u"无法读取临时文件", "cannot read the scratch file");
    }
    const write_status s = out.commit();
    if (!s.ok()) return failure(s);
    export_result done;
    done.ok = true;
    return done;
}

export_result abandoned() {
    export_result r;
    r.abandoned = true;
    return r;
}

}  // namespace

bool xlsx_available() { return library_loaded(); }

namespace {

// One attempt; *scratch_failed when the library could not make a scratch file.
export_result attempt_xlsx(const grid& g, const fs::path& file, const export_progress& progress,
                           bool* scratch_failed) {
    const long rows = g.rowcount();
    if (rows + 1 > static_cast<long>(LXW_ROW_MAX)) {
        return failure(
            u"行数超过 Excel 工作表的上限 (" + to_u16(LXW_ROW_MAX - 1) + u" 行)",
            "more rows than a worksheet holds (" + std::to_string(LXW_ROW_MAX - 1) + ")");
    }
    file_writer out(from_fs_path(file));
    if (!out.ok()) return failure(out.status());
    workbook_place place(out);
    if (!place.ok()) return failure(u"无法创建临时文件", "cannot create a scratch file");
    const sheet s = open_sheet(place);
    if (!s.wb) return failure(u"内存不足", "out of memory");

    bool stopped = false;
    lxw_error err = write_headings(s, g);
    if (err == LXW_NO_ERROR) err = write_rows(s, g, progress, &stopped);
    if (stopped) {
        discard_workbook(s.wb, s.ws);
        return abandoned();
    }
    int os_error = 0;
    const lxw_error closed = close_workbook(s.wb, rows, progress, &stopped, &os_error);
    if (stopped) return abandoned();
    if (err == LXW_NO_ERROR) err = closed;
    if (err != LXW_NO_ERROR) {
        if (err == LXW_ERROR_CREATING_TMPFILE && scratch_failed) *scratch_failed = true;
        return closing_failure(err, os_error);
    }
    return put_in_place(place, out);
}

}  // namespace

export_result saveas_xlsx(const grid& g, const fs::path& file, const export_progress& progress) {
    if (!library_loaded()) return library_missing();
    // The library makes and names its scratch files itself (tmpfileplus: ten
    // names from rand() seeded with the clock); where it could make none (seen
    // once in six loaded runs under Wine, its cause not caught) the whole
    // workbook is made once more, nothing of the first try kept.
    bool scratch_failed = false;
    export_result r = attempt_xlsx(g, file, progress, &scratch_failed);
    if (!r.ok && scratch_failed) r = attempt_xlsx(g, file, progress, nullptr);
    return r;
}

#endif

}  // namespace ds
