// The view commands of the file list: every row, only the duplicate groups, and
// the export of the rows on show.
#include "view/views.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "fs/file_writer.h"
#include "fs/path_rules.h"

namespace ds {
namespace {

// True when the file name part of p has a dot (not as its first character).
bool has_extension(std::u16string_view p) {
    const std::u16string_view name = path_name(p);
    const std::size_t dot = name.rfind(u'.');
    return dot != std::u16string_view::npos && dot > 0;
}

export_outcome refused(std::u16string_view target, std::u16string reason, std::string english) {
    export_outcome r;
    r.target = std::u16string(target);
    r.reason = std::move(reason);
    r.reason_english = std::move(english);
    r.name_refused = true;
    return r;
}

// The progress of one export: nothing at all while it is short; once it has run
// for a moment, the controls are locked and the progress window shows the rows
// written, with Stop abandoning the export.
class export_window {
  public:
    export_window(host& h, std::chrono::milliseconds quiet)
        : h_(h), quiet_(quiet), start_(std::chrono::steady_clock::now()) {}
    ~export_window() { close(); }
    export_window(const export_window&) = delete;
    export_window& operator=(const export_window&) = delete;

    bool operator()(long done, long total) {
        if (!open_) {
            if (std::chrono::steady_clock::now() - start_ < quiet_) return true;
            open_ = true;
            h_.ue_lock_buttom(1);
            h_.progress_open();
        }
        std::u16string msg = u"正在导出: " + to_u16(done) + u"/" + to_u16(total);
        if (done >= total) msg += u",保存文件...";
        h_.of_setmessage(msg);
        h_.set_progress({work_phase::export_list, static_cast<std::uint64_t>(done),
                         static_cast<std::uint64_t>(total)});
        h_.yield();
        return !h_.ib_stop();
    }
    // Closes the progress window and unlocks the controls, if they were.
    void close() {
        if (!open_) return;
        open_ = false;
        h_.progress_close();
        h_.ue_lock_buttom(0);
    }

  private:
    host& h_;
    std::chrono::milliseconds quiet_;
    std::chrono::steady_clock::time_point start_;
    bool open_ = false;
};

}  // namespace

// The rows on show, the groups among them and the marked copies.
view_result what_is_shown(const grid& dw_2) {
    view_result r;
    r.rows = dw_2.rowcount();
    // By group number: the check numbers them from 1 without gaps, and each
    // group keeps its reference row, so they stay below the row count.
    std::vector<bool> seen(static_cast<std::size_t>(r.rows) + 1);
    std::set<std::int64_t> others;
    for (long row = 1; row <= r.rows; ++row) {
        const std::int64_t group = dw_2.getitemint(row, icol_filegroup).value_or(0);
        if (group > 0 && group <= r.rows) {
            if (!seen[static_cast<std::size_t>(group)]) ++r.groups;
            seen[static_cast<std::size_t>(group)] = true;
        } else if (group > 0 && others.insert(group).second) {
            ++r.groups;
        }
        if (dw_2.getitemint(row, icol_dupsweeper).value_or(0) == 1) ++r.copies;
    }
    return r;
}

void cb_showall_clicked(grid& dw_2) {
    (void)dw_2.setfilter("");
    (void)dw_2.filter();
    (void)dw_2.setsort("#6 A, #7 A, #5 A, #9 A");
    (void)dw_2.sort();
}

void cb_repeat_clicked(grid& dw_2) {
    (void)dw_2.setfilter(repeat_filter);
    (void)dw_2.filter();
    (void)dw_2.setsort("#9 A, #8 A, #5 A");
    (void)dw_2.sort();
}

view_result show_duplicates(grid& dw_2) {
    cb_repeat_clicked(dw_2);
    return what_is_shown(dw_2);
}

bool descending_first(int column) {
    return column == icol_filesizebyte || column == icol_filesizedec;
}

std::string column_sort_keys(int column, bool descending) {
    // One size in bytes for both size columns: the megabytes follow from it.
    if (column == icol_filesizedec) column = icol_filesizebyte;
    const std::string key = "#" + std::to_string(column) + (descending ? " D" : " A");
    return key + " @#" + std::to_string(icol_filegroup) + ", #" + std::to_string(icol_filegroup) +
           " A, #" + std::to_string(icol_dupsweeper) + " A, " + key + ", #" +
           std::to_string(icol_createdate) + " A";
}

void sort_by_column(grid& dw_2, int column, bool descending) {
    if (dw_2.setsort(column_sort_keys(column, descending)) == 1) (void)dw_2.sort();
}

void search_paths(grid& dw_2, std::u16string_view text) {
    (void)dw_2.setsearch(icol_filepath, text, icol_filegroup);
    (void)dw_2.filter();
}

std::vector<file_type> export_types() {
    std::vector<file_type> types;
    for (const export_format_row& f : export_formats())
        if (!f.available || f.available())
            types.push_back({std::u16string(f.label), std::u16string(f.extension.substr(1))});
    return types;
}

export_outcome export_file(const grid& dw_2, host& h, std::u16string_view target,
                           std::chrono::milliseconds quiet) {
    // What the name leads to first: "a folder" says more than "no extension".
    if (const write_status s = check_write_target(target); !s.ok()) {
        export_outcome r = refused(target, write_reason(s), write_reason_english(s));
        r.error = s.error;
        r.rows = dw_2.rowcount();
        return r;
    }
    const export_format_row* format = export_format_of(target);
    if (!format) {
        const std::u16string extensions = export_extension_list();
        export_outcome r = refused(target, u"文件类型由扩展名决定, 可用的扩展名: " + extensions,
                                   "the extension names the format: one of " + to_utf8(extensions));
        r.rows = dw_2.rowcount();
        return r;
    }
    return export_as(dw_2, h, target, *format, quiet);
}

export_outcome export_as(const grid& dw_2, host& h, std::u16string_view target,
                         const export_format_row& format, std::chrono::milliseconds quiet) {
    export_outcome out;
    out.rows = dw_2.rowcount();
    out.target = std::u16string(target);
    export_window progress(h, quiet);
    const export_progress report = [&progress](long done, long total) {
        return progress(done, total);
    };
    const export_result r = format.write(dw_2, to_fs_path(target), report);
    progress.close();
    out.written = r.ok;
    out.stopped = !r.ok && r.abandoned;
    if (!r.ok && !r.abandoned) {
        out.reason = r.reason;
        out.reason_english = r.reason_english;
        out.error = r.written.error;
    }
    return out;
}

export_outcome export_list(const grid& dw_2, host& h, const save_choice& choice,
                           std::chrono::milliseconds quiet) {
    // A name without an extension gets the chosen type's; otherwise the name's own decides.
    std::u16string target = choice.path;
    if (!target.empty() && !has_extension(target) && !is_path_sep(target.back())) {
        const std::vector<file_type> types = export_types();
        const std::size_t k =
            choice.type_index >= 0 && static_cast<std::size_t>(choice.type_index) < types.size()
                ? static_cast<std::size_t>(choice.type_index)
                : 0;
        target += u"." + types[k].extension;
    }
    return export_file(dw_2, h, target, quiet);
}

std::u16string export_failure_text(const export_outcome& r) {
    return u"导出文件列表失败!\n" + r.target + u"\n原因: " + r.reason;
}

std::u16string export_done_text(const export_outcome& r) {
    return u"导出完毕!共 " + to_u16(r.rows) + u" 行\n" + r.target;
}

void cb_saveas_clicked(const grid& dw_2, host& h, std::chrono::milliseconds quiet) {
    for (;;) {
        const auto choice = h.save_as(u"导出文件列表", export_types());
        if (!choice || choice->path.empty()) return;
        const export_outcome r = export_list(dw_2, h, *choice, quiet);
        // Stopped by the user: the old file stays as it was, and there is nothing to say.
        if (r.stopped) return;
        if (r.written) {
            (void)h.messagebox(u"提示", export_done_text(r), mb_icon::information, mb_buttons::ok);
            return;
        }
        (void)h.messagebox(u"提示", export_failure_text(r), mb_icon::information, mb_buttons::ok);
        if (!r.name_refused) return;
    }
}

}  // namespace ds
