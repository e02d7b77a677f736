// The option table's second section: how the files are checked, and what is
// printed and written.
#include <vector>

#include "cli/export_docs.h"
#include "cli/option_sections.h"
#include "dedup/parallel.h"

namespace ds::cli {
namespace {

// Here 0 means a refused value, while in options it means "not given, use the machine's count".
// The two cannot be confused because a refusal also returns false with error set. A later
// --threads simply replaces an earlier one.
bool take_threads(options& o, std::string_view v, std::string& error) {
    o.threads = positive_number(v);
    // A number above the limit is turned into 0 to share the error below: with the limit of 1024
    // that the help text names, 1024 stays and 1025 becomes 0. The cast keeps the comparison in
    // int, the type of the field.
    if (o.threads > static_cast<int>(max_check_threads)) o.threads = 0;
    if (o.threads == 0)
        error = "--threads must be a whole number from 1 to " + std::to_string(max_check_threads) +
                ", not '" + std::string(v) + "'";
    return o.threads != 0;
}

// Accepts the three words the user may give; out_format::groups has none, being the default that
// stands when the option is absent. When the option is repeated the last value wins, and an
// unknown word leaves the format as it was.
bool take_format(options& o, std::string_view v, std::string& error) {
    if (v == "tsv") {
        o.format = out_format::tsv;
    } else if (v == "tsv16") {
        o.format = out_format::tsv16;
    } else if (v == "json") {
        o.format = out_format::json;
    } else {
        // The words are written out here, in the branches above and in the completion field of the
        // --format row, so a new format has to be added in each of these places.
        error = "--format must be json, tsv or tsv16, not '" + std::string(v) + "'";
        return false;
    }
    return true;
}

// -o FORMAT[:FILE]: the format by the table's word, the file after the first ':'.
bool take_output(options& o, std::string_view v, std::string& error) {
    // Only the first colon splits, so a file name may hold more of them: "csv:a:b" gives the word
    // "csv" and the file "a:b".
    const std::size_t colon = v.find(':');
    // Without a colon, find gives npos, and substr(0, npos) is the whole value: "json" needs no
    // case of its own.
    const std::string_view word = v.substr(0, colon);
    // The entry is built apart and joins o.outputs only at the end, so a refused value leaves the
    // list untouched.
    listing_output out;
    bool known = false;
    std::string words;
    // The loop does not stop at a match, because it also collects the words for the error, which
    // needs them all when none matches.
    for (const listing_format_entry& e : listing_formats) {
        words += std::string(words.empty() ? "" : ", ") + std::string(e.word);
        if (e.word == word) {
            out.format = e.format;
            known = true;
        }
    }
    // known is needed because out.format starts as fdupes, a valid format: the field alone could
    // not show that the word was not found.
    if (!known) {
        error = "-o takes FORMAT or FORMAT:FILE, FORMAT one of " + words + ", not '" +
                std::string(v) + "'";
        return false;
    }
    // Without a colon the file stays empty, which stands for stdout.
    if (colon != std::string_view::npos) {
        out.file = std::string(v.substr(colon + 1));
        // "csv:" is refused rather than stored, since an empty name would silently turn it into
        // output on stdout.
        if (out.file.empty()) {
            error = "-o " + std::string(word) + ": needs a file name after the ':'";
            return false;
        }
        // Each file may be named by one -o only, whatever the formats: "csv:out" after "json:out"
        // is refused. Names are compared as text. Entries for stdout never match, because out.file
        // is not empty here, and an -o without a colon does not reach this loop at all.
        for (const listing_output& other : o.outputs)
            if (other.file == out.file) {
                error = "-o names " + out.file + " twice";
                return false;
            }
    }
    // Appending keeps the outputs in the order of the command line. out is not used after the
    // move.
    o.outputs.push_back(std::move(out));
    return true;
}

// Supplies the words for @words in the --output row and for the completion. They come from
// listing_formats, the table take_output searches, so what is offered and what is accepted cannot
// drift apart. The returned rows hold views into that table, not copies of its text.
std::vector<value_word> output_words() {
    std::vector<value_word> out;
    for (const listing_format_entry& e : listing_formats) out.push_back({e.word, e.help});
    return out;
}

// The value is optional (the row sets optional_value), so an empty one is a valid choice here and
// means names. Only the exact word "content" is taken besides it: "--folders=names" is refused,
// although names is what the bare option selects. The last of several --folders wins.
bool take_folders(options& o, std::string_view v, std::string& error) {
    if (v.empty()) {
        o.folder_groups = folder_match::names;
    } else if (v == "content") {
        o.folder_groups = folder_match::content;
    } else {
        error = "--folders takes no value or =content, not '" + std::string(v) + "'";
        return false;
    }
    return true;
}

// Named arrays, as take_file needs them for template arguments, where a string literal is not
// allowed.
constexpr char results_name[] = "--results";
constexpr char export_name[] = "--export";
// --export's lines name the formats of grid/export_formats.h.
const std::string export_help = export_option_help();
// Both texts are strings made at run time, and the --export row holds only views of them. They
// must therefore live as long as the table and be defined above it: within one source file such
// objects are initialised in the order of their definitions, so moving them below section would
// let the row view strings not yet built.
const std::string export_man = export_option_man();

// const and not constexpr, because the --export row refers to strings made at run time. Fields are
// filled by position: --folders passes "", {} and nullptr only to reach optional_value, its last
// field. The --format row makes two man page entries out of one option: man_head replaces the
// usual head with "--format json", and the man text itself opens a second entry for tsv and tsv16.
// --output has its own head too, to show the brackets around :FILE.
const option_def section[] = {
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
     "threads of the complete check, 1 to 1024 (default: one per\n"
     "logical processor; 1 = all on one thread)",
     R"roff(Threads of the complete check, 1 to 1024: default one per logical processor,
1 = everything on one thread.
The groups and marks are the same for every
.IR N .
Where fewer threads can start (a process limit), the check runs on those, with a
line on stderr.)roff"},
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
the same line of what the dry run found
("2 duplicate groups, 3 copies to delete, 2.9 KiB (3010 bytes) in the copies,
0 would stay").)roff"},
    {"-f, --omit-first", "", set<&options::omit_first>,
     "leave the first file of each group (the one kept) out of the\n"
     "listing, as fdupes -f",
     R"roff(Leave the first file of each group, the one that is kept, out of the group
listing, as
.B fdupes \-f
does; the blank line after each group stays.)roff"},
    {"-S, --size", "", set<&options::show_sizes>, "each group's size before it: \"12 bytes each:\"",
     R"roff(Put a line with the size of each file of a group before the group in the
listing, as fdupes does: "12 bytes each:".)roff"},
    {"-1, --same-line", "", set<&options::same_line>,
     "each group on one line, the paths between blanks (a blank or\n"
     "backslash in a path after a backslash)",
     R"roff(List each group on one line, its paths separated by one blank, as
.B fdupes \-1
does; a blank or a backslash in a path is written after a backslash.
Not together with
.BR \-0 .)roff"},
    {"-H, --hard-links", "", set<&options::hard_links>,
     "list the names of one file (hard links) as duplicates too;\n"
     "no action ever touches them",
     R"roff(List names that lead to one file (hard links) as duplicates of each other, or
of the group their file is in, as
.B jdupes \-H
does. They are listed, never acted on: no action touches a hard link, and the
dry run does not list them.)roff"},
    {"-I, --isolate", "", set<&options::isolate>,
     "only groups whose files lie under two FOLDERs or more: files\n"
     "under one FOLDER are not duplicates of each other",
     R"roff(Keep only the groups whose files lie under at least two of the
.IR FOLDER s
given (a file belongs to the longest
.I FOLDER
it lies under); the files of the other groups are no duplicates, for the
listing and for every action, as with
.B jdupes \-I
and
.BR "rmlint \-\-must\-match\-tagged" .)roff"},
    {"-o, --output", "FORMAT[:FILE]", take_output,
     "write the groups as FORMAT to stdout, or to FILE: @words;\n"
     "repeatable; -f, -S, -1 and -0 shape the fdupes format",
     R"roff(Write the duplicate groups in
.I FORMAT
to standard output, or to
.I FILE
(as
.B \-\-export
writes its file), instead of the listing; repeatable, as rmlint's
.B \-o
is.
.I FORMAT
is one of
@words.
.BR \-f ,
.BR \-S ,
.B \-1
and
.B \-0
shape the fdupes format.
Not together with
.BR \-\-format ,
.B \-m
or
.BR \-\-dry\-run .)roff",
     "", R"roff(.BR \-o ", " \-\-output " \fIFORMAT\fR[:\fIFILE\fR]")roff", output_words},
    {"--folders",
     "content",
     take_folders,
     "report whole folders that are copies of each other (the same\n"
     "names and bytes; =content: the same bytes whatever the\n"
     "names), largest first, each folder once",
     R"roff(Report groups of folders whose whole trees are equal, as
.B rmlint \-D
and dupeGuru's folder mode do: the same relative names and the same bytes in
every file (with
.BR =content ,
the same bytes whatever the names), as the files are listed (the filters
apply; empty subfolders do not count).
Largest first, each folder once: a folder inside a reported folder is not
reported again.
One line per folder: its file count, its size and its path, a blank line after
each group; the folder kept first.
With
.B \-\-delete
or
.BR \-\-action ,
every file of each copy's tree is acted on through the proof against its
counterpart in the kept folder, and then the folders left empty are removed.)roff",
     "",
     {},
     nullptr,
     true},
    {"--empty-folders", "", set<&options::empty_folders>,
     "list the empty folders apart (\"empty folder\", a tab, the\n"
     "path); --delete removes them too",
     R"roff(List, after the groups, the folders that hold nothing but empty folders, one
line each: "empty folder", a tab and the path (the topmost of such a tree; not a
.I FOLDER
itself).
With
.BR \-\-delete ,
they are removed too (a folder that is not empty any more stays).)roff"},
    {"--broken-links", "", set<&options::broken_links>,
     "list the symbolic links that lead nowhere apart (\"broken\n"
     "link\", a tab, the path); --delete removes them too",
     R"roff(List, after the groups, the symbolic links that lead nowhere, one line each:
"broken link", a tab and the path.
With
.BR \-\-delete ,
they are removed too (a link that leads somewhere by then stays).)roff"},
    {"--results", "FILE", take_file<&options::results_file, results_name>,
     "write the scan's file list to FILE, as the window writes\n"
     "dupsweeper.dat (nothing is written without it; - is stdout)",
     R"roff(Write the scan's file list to
.IR FILE ,
as the window writes "dupsweeper.dat" after a scan that was not stopped;
without it nothing is written.
.B \-
is standard output.)roff",
     "<file>"},
    {"--export", "FILE", take_file<&options::export_file, export_name>, export_help, export_man,
     "<file>"},
};

}  // namespace

// Returns a view of the static table, so nothing is copied and the rows outlive the call. The
// table and its export texts are filled during static initialisation, so this must not be called
// from the initialiser of a global in another source file, where the order is not fixed.
std::span<const option_def> check_option_section() { return section; }

}  // namespace ds::cli
