// 显示重复文件 on the command line: the groups as the listing, JSON, CSV or the
// summary line, to stdout or to files (-o), shaped as fdupes and jdupes users
// ask (-f, -S, -1, -H), with the lint of --empty-folders and --broken-links
// apart; and the summary on stderr.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/globals.h"
#include "base/text.h"
#include "cli/run.h"
#include "fs/os_error.h"

namespace ds::cli {
namespace {

listing_style style_of(const cli_run& r) {
    listing_style s;
    s.nul = r.opt.null_separated;
    s.omit_first = r.opt.omit_first;
    s.sizes = r.opt.show_sizes;
    s.same_line = r.opt.same_line;
    s.hard_links = &r.hard_links;
    return s;
}

// Whether an export or the results file goes to stdout: then it has stdout to
// itself, and the group listing that no option asked for is left out.
bool stdout_taken(const options& o) {
    return (o.export_file && export_place_of(*o.export_file).target == u"-") ||
           (o.results_file && *o.results_file == "-");
}

// The outputs asked for: the -o list, or the one --format, -m or nothing names.
std::vector<listing_output> outputs_of(const options& o) {
    if (!o.outputs.empty()) return o.outputs;
    if (o.summarize) return {{listing_format::summary, {}}};
    if (o.format == out_format::json) return {{listing_format::json, {}}};
    if (o.format == out_format::groups && !stdout_taken(o)) return {{listing_format::fdupes, {}}};
    return {};  // tsv, tsv16: the whole list, written by list_phase
}

// "3 duplicate groups, 5 marked copies, 1.2 MiB (1258291 bytes) in the copies".
std::string summary_line(const cli_run& r) {
    std::uint64_t bytes = 0;
    for (long i = 1; i <= r.w.dw_2.rowcount(); ++i)
        if (r.w.dw_2.getitemint(i, icol_dupsweeper) == 1)
            bytes += static_cast<std::uint64_t>(
                std::max<std::int64_t>(0, r.w.dw_2.getitemint(i, icol_filesizebyte).value_or(0)));
    return count(r.duplicates.groups, "duplicate group", "duplicate groups") + ", " +
           count(r.duplicates.copies, "marked copy", "marked copies") + ", " + bytes_text(bytes) +
           " in the copies\n";
}

bool has_lint(const cli_run& r) { return r.opt.empty_folders || r.opt.broken_links; }

// One output into its sink; true when the lint went with it.
bool write_one(cli_run& r, const listing_output& o, text_out& out) {
    const listing_style style = style_of(r);
    switch (o.format) {
        case listing_format::fdupes:
            (void)write_groups(r.w.dw_2, style, out);
            if (has_lint(r)) (void)write_lint(r.lint, r.opt.null_separated, out);
            return true;
        case listing_format::json:
            (void)write_json(r.w.dw_2, style, r.lint, out);
            return true;
        case listing_format::csv:
            (void)write_csv(r.w.dw_2, style, out);
            return false;
        case listing_format::summary:
            out.put(summary_line(r));
            (void)out.flush();
            return false;
    }
    return false;
}

// Every output, each to stdout or to its file; a file that cannot be written
// is named, and an output stopped before its end is not written at all.
void write_outputs(cli_run& r) {
    bool lint_written = false;
    for (const listing_output& o : outputs_of(r.opt)) {
        if (o.file.empty()) {
            lint_written = write_one(r, o, r.out) || lint_written;
            continue;
        }
        if (r.stopped) {
            error_line("stopped, " + o.file + " not written");
            continue;
        }
        file_out file(from_utf8(o.file));
        lint_written = write_one(r, o, file) || lint_written;
        if (!file.commit()) {
            error_line("cannot write " + o.file + ": " + file.why());
            r.status |= exit_not_done;
        }
    }
    if (has_lint(r) && !lint_written) (void)write_lint(r.lint, r.opt.null_separated, r.out);
}

}  // namespace

void groups_phase(cli_run& r) {
    std::string summary = count(r.scanned.rows, "file", "files") + (r.checked ? "" : " listed");
    if (r.checked) {
        r.duplicates = show_duplicates(r.w.dw_2);
        summary += ", " + count(r.duplicates.groups, "duplicate group", "duplicate groups") + ", " +
                   count(r.duplicates.copies, "marked copy", "marked copies");
        if (r.opt.folder_groups != folder_match::off) {
            folders_phase(r);
            long copies = 0;
            for (const folder_group& g : r.folders)
                copies += static_cast<long>(g.folders.size()) - 1;
            summary += "; " +
                       count(static_cast<long long>(r.folders.size()), "duplicate folder group",
                             "duplicate folder groups") +
                       ", " + count(copies, "folder copy", "folder copies");
        } else if (!r.opt.dry_run) {
            write_outputs(r);  // --dry-run puts its own lines on stdout
        }
    } else if (has_lint(r)) {
        (void)write_lint(r.lint, r.opt.null_separated, r.out);
    }
    if (!r.out.flush()) {
        r.status |= exit_not_done;
        error_line("cannot write the output: " + plat::cause_english(r.out.error()));
    }
    if (!r.opt.quiet)
        std::fprintf(stderr, "%s%s%s%s\n", summary.c_str(), passed_over(r.scanned).c_str(),
                     r.stopped ? " (stopped)" : "",
                     r.checked && r.opt.neighbours
                         ? "; neighbours in the sorted list only, --complete "
                           "compares every file of equal size"
                         : "");
}

}  // namespace ds::cli
