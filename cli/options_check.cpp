// The option table's second section: how the files are checked, and what is
// printed and written.
#include "cli/option_sections.h"

namespace ds::cli {
namespace {

bool take_threads(options& o, std::string_view v, std::string& error) {
    o.threads = positive_number(v);
    if (o.threads == 0)
        error = "--threads must be a whole number from 1, not '" + std::string(v) + "'";
    return o.threads != 0;
}

bool take_format(options& o, std::string_view v, std::string& error) {
    if (v == "tsv") {
        o.format = out_format::tsv;
    } else if (v == "tsv16") {
        o.format = out_format::tsv16;
    } else if (v == "json") {
        o.format = out_format::json;
    } else {
        error = "--format must be json, tsv or tsv16, not '" + std::string(v) + "'";
        return false;
    }
    return true;
}

constexpr char results_name[] = "--results";
constexpr char export_name[] = "--export";

constexpr option_def section[] = {
    {"--ignore-ext", "", set<&options::ignore_ext>,
     "compare files of equal size whatever their extension\n"
     "(\"排重时忽略文件后缀名\")",
     R"roff(The check box "排重时忽略文件后缀名": compare files of equal size whatever their
extension.)roff"},
    {"--complete", "", set<&options::complete>,
     "compare every file with every other file of its size (and\n"
     "extension), not only neighbours in the sorted list\n"
     "(\"完整排重\", the default)",
     R"roff(The complete check, the default (the window's box "完整排重", ticked): compare
every file with every other file of its size (and extension), not only with its
neighbour in the sorted list, so that every set of equal files is one group.
Not together with
.BR \-\-neighbours .)roff"},
    {"--neighbours", "", set<&options::neighbours>,
     "compare each file only with the one sorted before it, as\n"
     "the window does with \"完整排重\" unticked: faster, but misses\n"
     "equal files that another file of their size sorts between",
     R"roff(The neighbour pass instead (the box unticked): each file is compared only with
the one sorted before it.
Faster, but equal files with another file of their size sorted between them are
missed; the summary says so.)roff"},
    {"--threads", "N", take_threads,
     "threads of the complete check (default: one per logical\n"
     "processor; 1 = all on one thread)",
     R"roff(Threads of the complete check: default one per logical processor, 1 = everything
on one thread.
The groups and marks are the same for every
.IR N .)roff"},
    {"--empty", "", set<&options::empty>,
     "group empty files too (they are never grouped otherwise)",
     R"roff(Group empty files too, one group per extension (for all extensions with
.BR \-\-ignore\-ext );
without it empty files are never grouped.)roff"},
    {"--scan-only", "", set<&options::scan_only>, "no duplicate check", "Scan, no check."},
    {"--format", "F", take_format,
     "json = the groups as one JSON document; tsv = the whole file\n"
     "list as tab-separated UTF-8, LF line ends; tsv16 = the same\n"
     "as UTF-16 bytes with CR LF, the results file's format",
     R"roff(The duplicate groups as one JSON document (see
.BR JSON )
instead of the listing.
.TP
.BR "\-\-format tsv" " | " tsv16
The whole (checked) file list in the results file's format: UTF\-8 with LF line
ends, or the UTF\-16 bytes with CR LF.)roff",
     "json tsv tsv16", R"roff(.B \-\-format json)roff"},
    {"-0, --null", "", set<&options::null_separated>,
     "the group listing with a NUL after each path and another\n"
     "after each group",
     "The group listing with a NUL after each path and another NUL after each group."},
    {"-m, --summarize", "", set<&options::summarize>,
     "one line on stdout instead of the groups: how many groups and\n"
     "copies, and the bytes the copies take (what --delete frees)",
     R"roff(Print one line on stdout instead of the groups: the number of duplicate groups
and of marked copies and the bytes the copies take, which
.B \-\-delete
would free; with
.BR \-\-dry\-run ,
what the dry run found.)roff"},
    {"--results", "FILE", take_file<&options::results_file, results_name>,
     "write the scan's file list to FILE, as the window writes\n"
     "dupsweeper.dat (nothing is written without it)",
     R"roff(Write the scan's file list to
.IR FILE ,
as the window writes "dupsweeper.dat" after a scan that was not stopped;
without it nothing is written.)roff",
     "<file>"},
    {"--export", "FILE", take_file<&options::export_file, export_name>,
     "write the whole file list to FILE (\"导出文件列表\") in the format\n"
     "its extension names: .xlsx an Excel workbook, .txt UTF-16\n"
     "tab-separated text, .tsv the same in UTF-8, .csv CSV in UTF-8;\n"
     "not after a stopped scan or check",
     R"roff("导出文件列表" to
.IR FILE ,
in the format its extension names (any letter case): an Excel workbook for
.IR .xlsx ,
UTF\-16 tab\-separated text for
.IR .txt ,
the same in UTF\-8 with LF for
.IR .tsv ,
RFC 4180 CSV in UTF\-8 (with a byte order mark) for
.IR .csv ;
any other name is refused.
Not written after a stopped scan or check.)roff",
     "<file>"},
};

}  // namespace

std::span<const option_def> check_option_section() { return section; }

}  // namespace ds::cli
