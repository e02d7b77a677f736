// The command line's options: the one table of them, the parsing, and the usage
// text, man page entries and bash completion made from the table.
#include "cli/options.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "cli/export_docs.h"
#include "scan/extensions.h"

namespace ds::cli {

namespace {

// 1..max from a one-digit text, 0 otherwise.
int small_number(std::string_view s, int max) {
    if (s.size() != 1 || s[0] < '1' || s[0] > '0' + max) return 0;
    return s[0] - '0';
}

// A whole number of 1 or more (digits only), 0 otherwise.
int positive_number(std::string_view s) {
    int v = 0;
    if (s.empty() || s[0] == '+' || s[0] == '-') return 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && v > 0 ? v : 0;
}

// ---- what the options set ----

template <bool options::*flag>
bool set(options& o, std::string_view, std::string&) {
    o.*flag = true;
    return true;
}

bool take_ext(options& o, std::string_view v, std::string& error) {
    const auto bad = add_extensions(from_utf8(v), o.extensions, o.all_files);
    if (bad) error = "--ext '" + to_utf8(bad->item) + "' is not an extension: " + bad->reason;
    return !bad;
}

bool take_levels(options& o, std::string_view v, std::string& error) {
    o.levels = positive_number(v);
    if (o.levels == 0)
        error = "--levels must be a whole number from 1, not '" + std::string(v) + "'";
    return o.levels != 0;
}

bool take_depth(options& o, std::string_view v, std::string& error) {
    o.depth = small_number(v, 6);
    if (o.depth == 0) error = "--depth must be 1 to 6, not '" + std::string(v) + "'";
    return o.depth != 0;
}

bool take_rule(options& o, std::string_view v, std::string& error) {
    o.rule = small_number(v, 2);
    if (o.rule == 0) error = "--rule must be 1 or 2, not '" + std::string(v) + "'";
    return o.rule != 0;
}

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

// Bytes from "123", "64K", "10M", "2G" or "1T" (1024 based, either case); nullopt otherwise.
std::optional<std::uint64_t> byte_count(std::string_view s) {
    std::uint64_t unit = 1;
    if (!s.empty()) {
        switch (s.back()) {
            case 'k':
            case 'K':
                unit = std::uint64_t{1} << 10;
                break;
            case 'm':
            case 'M':
                unit = std::uint64_t{1} << 20;
                break;
            case 'g':
            case 'G':
                unit = std::uint64_t{1} << 30;
                break;
            case 't':
            case 'T':
                unit = std::uint64_t{1} << 40;
                break;
            default:
                break;
        }
        if (unit != 1) s.remove_suffix(1);
    }
    std::uint64_t v = 0;
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > UINT64_MAX / unit)
        return std::nullopt;
    return v * unit;
}

template <std::uint64_t options::*bound, const char* name>
bool take_size(options& o, std::string_view v, std::string& error) {
    const auto n = byte_count(v);
    if (!n)
        error = std::string(name) + " must be a number of bytes, with K, M, G or T for 1024, " +
                "1024^2 ... (10M), not '" + std::string(v) + "'";
    else
        o.*bound = *n;
    return n.has_value();
}
constexpr char min_size_name[] = "--min-size";
constexpr char max_size_name[] = "--max-size";

bool take_exclude(options& o, std::string_view v, std::string& error) {
    if (v.empty()) {
        error = "--exclude needs a pattern";
        return false;
    }
    o.excludes.emplace_back(v);
    return true;
}

bool take_nothing(options&, std::string_view, std::string&) { return true; }

template <std::optional<std::string> options::*file, const char* name>
bool take_file(options& o, std::string_view v, std::string& error) {
    if (v.empty()) {
        error = std::string(name) + " needs a file name";
        return false;
    }
    o.*file = std::string(v);
    return true;
}
bool take_action(options& o, std::string_view v, std::string& error) {
    const auto a = action_of_word(v);
    if (!a) {
        error = "--action must be delete, trash, hardlink or reflink, not '" + std::string(v) + "'";
        return false;
    }
    if (o.do_delete && o.action != *a) {
        error = "only one action: --delete is --action delete";
        return false;
    }
    o.action = *a;
    o.do_delete = true;
    return true;
}

bool take_delete(options& o, std::string_view, std::string& error) {
    if (o.do_delete && o.action != copy_action::remove) {
        error = "only one action: --delete is --action delete";
        return false;
    }
    o.do_delete = true;
    return true;
}

bool take_keep(options& o, std::string_view v, std::string& error) {
    if (v.rfind("under=", 0) == 0) {
        if (v.size() == 6) {
            error = "--keep under= needs a folder";
            return false;
        }
        o.keep.under.push_back(from_utf8(v.substr(6)));
        return true;
    }
    if (v == "args") {
        o.keep_args = true;
        return true;
    }
    constexpr std::pair<std::string_view, keep_order> orders[] = {
        {"first", keep_order::first},
        {"oldest", keep_order::oldest},
        {"newest", keep_order::newest},
        {"shortest-path", keep_order::shortest_path},
        {"longest-path", keep_order::longest_path}};
    for (const auto& [word, order] : orders) {
        if (v != word) continue;
        if (o.keep_order_given && o.keep.order != order) {
            error = "--keep takes one of first, oldest, newest, shortest-path, longest-path";
            return false;
        }
        o.keep.order = order;
        o.keep_order_given = true;
        return true;
    }
    error =
        "--keep must be first, oldest, newest, shortest-path, longest-path, under=FOLDER or "
        "args, not '" +
        std::string(v) + "'";
    return false;
}

constexpr char results_name[] = "--results";
constexpr char export_name[] = "--export";
constexpr char undo_name[] = "--undo";
// --export's lines name the formats of grid/export_formats.h.
const std::string export_help = export_option_help();
const std::string export_man = export_option_man();

// ---- the table ----

const option_def table[] = {
    {"--ext", "EXT", take_ext,
     "only files with this extension: mp3, .MP3 and *.mp3 all mean\n"
     ".mp3; several as mp3,wav or with several --ext (default: all)",
     R"roff(Only files with this extension.
.IR mp3 ,
.I .MP3
and
.I *.mp3
all mean
.I .mp3
(extensions are compared in lower case); several as
.I mp3,wav
or with several
.BR \-\-ext ,
listed in one walk.
.IR * ,
.I *.*\&
and
.I .*
mean every file (the default).
.I .无
lists the names without a dot.
Anything that cannot be an extension
.RI ( tar.gz :
an extension is what follows the last dot; a separator, a wildcard other than a
leading
.IR *. ,
a control character, nothing) is refused.)roff"},
    {"--levels", "N", take_levels,
     "walk N levels: 1 = each FOLDER alone, 2 = with its subfolders,\n"
     "... (default: all levels)",
     R"roff(Walk
.I N
levels: 1 = each
.I FOLDER
alone, 2 = with its subfolders, and so on.
Default: all levels.)roff"},
    {"--depth", "N", take_depth,
     "the window's depth list instead: 1 = two levels, 2 = three,\n"
     "3 = four, 4 = five, 5 = six, 6 = all levels",
     R"roff(The window's depth list instead, 1 to 6: 1 = two levels, 2 = three, 3 = four,
4 = five, 5 = six, 6 = all levels.
Not together with
.BR \-\-levels .)roff",
     "1 2 3 4 5 6"},
    {"-r, --recurse", "", take_nothing,
     "walk the subfolders too (the default, for the habits of fdupes\n"
     "and jdupes users)",
     R"roff(Walk the subfolders too: the default, accepted for the habits of fdupes and
jdupes users.
.B \-\-levels
and
.B \-\-depth
still limit the walk.)roff"},
    {"--rule", "N", take_rule,
     "folders entered: 1 = any but hidden and system ones (default),\n"
     "2 = only folders whose path holds \"##\"",
     R"roff(The folder rule: 1 any folder but hidden and system ones (default), 2 only paths
holding "##".)roff",
     "1 2"},
    {"--hidden", "", set<&options::hidden>,
     "list hidden files and enter hidden folders (names starting\n"
     "with a dot); links, FIFOs, sockets and devices stay skipped",
     R"roff(List hidden files and enter hidden folders (on Linux names starting with a dot;
on Windows the hidden attribute).
Symbolic links, FIFOs, sockets and devices stay skipped.)roff"},
    {"--min-size", "SIZE", take_size<&options::min_size, min_size_name>,
     "only files of at least SIZE bytes; K, M, G, T multiply by\n"
     "1024, 1024^2 ... (--min-size 10M)",
     R"roff(Only files of at least
.I SIZE
bytes.
.IR K ,
.IR M ,
.I G
or
.I T
after the number multiply it by 1024, 1024\(ha2, 1024\(ha3 or 1024\(ha4
.RB ( "\-\-min\-size 10M" ).)roff"},
    {"--max-size", "SIZE", take_size<&options::max_size, max_size_name>,
     "only files of at most SIZE bytes (K, M, G, T as above)",
     R"roff(Only files of at most
.I SIZE
bytes
.RI ( K ,
.IR M ,
.IR G ,
.I T
as above).)roff"},
    {"--exclude", "GLOB", take_exclude,
     "leave out entries matching GLOB (several --exclude for more):\n"
     "without a /, their names at any level (*.tmp, node_modules);\n"
     "with one, their paths below the FOLDER (cache/*/old); a\n"
     "trailing / for folders only; * and ? stop at a /, ** does not",
     R"roff(Leave out the files and folders that match
.I GLOB
(nothing below an excluded folder is listed); several
.B \-\-exclude
for several patterns.
A pattern without a
.I /
is matched against the names at any level
.RI ( *.tmp ,
.IR node_modules );
one with a
.I /
against the path below the
.I FOLDER
.RI ( cache/*/old ,
a leading
.I /
changes nothing); a trailing
.I /
matches folders only.
.I *
matches any run of characters but
.IR / ,
.I **
any run,
.I /
included
.RI ( **/
also nothing:
.I a/**/b
matches
.IR a/b ),
.I ?
one character but
.IR / ,
.I [a\-z]
and
.I [!a\-z]
one character of a set or not of it, and
.I \e
takes the next character as it is.
Letter case counts.)roff"},
    {"--one-file-system", "", set<&options::one_file_system>,
     "enter no folder on another file system than its FOLDER",
     R"roff(Enter no folder on another file system (another device) than its
.IR FOLDER ,
as
.B find \-xdev
does.)roff"},
    {"--stdin0", "", set<&options::stdin0>,
     "more FOLDERs and FILEs from stdin, each ended by a NUL\n"
     "(find ... -print0 | dupsweeper-cli --stdin0)",
     R"roff(Read more
.IR FOLDER s
and
.IR FILE s
from standard input, each ended by a NUL byte, after those of the command
line
.RB ( "find ... \-print0 | dupsweeper\-cli \-\-stdin0" ).
Empty names are passed over.
With
.B \-\-delete
it needs
.BR \-\-yes .)roff"},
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
    {"--export", "FILE", take_file<&options::export_file, export_name>, export_help, export_man,
     "<file>"},
    {"--delete", "", take_delete,
     "delete every marked copy (\"删除所有重复文件\"): the first file\n"
     "of a group and system folders are never touched; asks first",
     R"roff("删除所有重复文件"; asks once on the terminal.
The same as
.BR "\-\-action delete" .)roff"},
    {"--action", "A", take_action,
     "what becomes of every marked copy, each proved equal to its\n"
     "group's kept file just before: delete (--delete), trash (the\n"
     "trash of its own file system), hardlink (a hard link to the\n"
     "kept file takes its name) or reflink (it shares the kept\n"
     "file's extents); asks first; each run writes an action log",
     R"roff(What becomes of every marked copy, each compared with its group's kept file
just before, as for the deletion:
.B delete
(the same as
.BR \-\-delete ),
.B trash
(moved into the trash of its own file system, never copied across file
systems),
.B hardlink
(a hard link to the kept file takes its name; refused with a reason when the
two lie on different file systems or their owner, permissions or ACL differ) or
.B reflink
(the kernel shares the copy's extents with the kept file's where it finds the
bytes equal; btrfs and xfs, not ext4 or tmpfs; every name keeps its own
metadata).
Asks once on the terminal.
Each run that acts on a copy writes an action log (see
.BR FILES ).)roff",
     "delete trash hardlink reflink"},
    {"--keep", "RULE", take_keep,
     "which file of each group is kept: first (the check's choice,\n"
     "default), oldest, newest (by creation time), shortest-path,\n"
     "longest-path, under=FOLDER (repeatable: a priority list) or\n"
     "args (the first FOLDER given that holds one of the group)",
     R"roff(Which file of each duplicate group is kept (the others are its copies):
.B first
(the check's choice: the earliest creation time; the default),
.BR oldest ,
.B newest
(by the listed creation time),
.BR shortest\-path ,
.BR longest\-path ,
.BI under= FOLDER
(a file at or below
.IR FOLDER ;
repeated, the first
.I FOLDER
that holds a file of the group wins) or
.B args
(the first
.I FOLDER
of the command line that holds one).
One of the orders may go with any number of
.BR under= ;
it chooses among the files there.
Ties go to the file listed first.)roff",
     "first oldest newest shortest-path longest-path under= args"},
    {"--undo", "LOG", take_file<&options::undo_log, undo_name>,
     "bring back every copy an action log names: from the trash\n"
     "where it is, or as the kept file's bytes when they still hash\n"
     "as logged (never over another file); no scan",
     R"roff(Brings back every copy that the action log
.I LOG
names: a trashed copy from the trash where it still is, any other (deleted,
hard-linked, or emptied from the trash) by writing the kept file's bytes to the
copy's path, only when they still hash as logged and never over another file,
with the copy's mode, owner (as root) and times. A copy that shares extents never
left its place. Prints each copy and what became of it; nothing is scanned.)roff",
     "<file>"},
    {"--dry-run", "", set<&options::dry_run>,
     "what --delete (or --action) would do, with nothing changed:\n"
     "instead of the groups, the action's word (delete, trash ...), a\n"
     "tab and the path of each copy that passes the checks made\n"
     "before its proof; the others on stderr",
     R"roff(What
.B \-\-delete
(or
.BR \-\-action )
would do, with nothing changed and nothing asked: instead of the groups,
stdout has a line with the action's word
.RB ( delete ,
.BR trash ,
.BR hardlink ,
.BR reflink ),
a tab and the path for each marked copy that passes the checks made before
the proof (the protected area, its folder, the file, a reference that stays;
for a hard link also one file system, owner, permissions and ACL), and stderr
the copies that would stay, as
.B \-\-delete
reports them.
The proof itself (the byte comparison under guards against writers) is made
only when deleting.
Copies that would stay do not set the exit bit 4.)roff"},
    {"--yes", "", set<&options::yes>, "act without asking (needed when stdin is not a terminal)",
     "Delete (or act) without asking (required when stdin is not a terminal)."},
    {"-q, --quiet", "", set<&options::quiet>, "no progress line and no summary",
     "No progress line, no summary."},
    {"-v, --verbose", "", set<&options::verbose>,
     "name every folder that could not be searched, not only the\n"
     "first few, and every copy already gone",
     R"roff(Name every subfolder that could not be searched, not only the first few, and
every marked copy found already gone during a deletion.)roff"},
    {"-h, --help", "", set<&options::help>, "this text", "The usage text."},
    {"--version", "", set<&options::version>, "the version", "The version."},
};

constexpr std::string_view usage_head =
    "usage: dupsweeper-cli [options] FOLDER...\n"
    "Scans every FOLDER (\"2.扫描文件\"), checks the files for duplicates (\"3.排重\")\n"
    "and prints the duplicate groups: the first file of each group, then its copies,\n"
    "one path a line, a blank line after each group. A FILE in place of a FOLDER\n"
    "is listed itself, whatever the filters, and compared with the rest.\n";
constexpr std::string_view usage_tail =
    "Short options without a value go together: -q0 is -q -0.\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops a scan or check like the Stop button; during\n"
    "--delete it stops after the current file, deleted or given its name back.\n"
    "Exit status: 0 done, 1 bad usage; otherwise the sum of 2 something could not\n"
    "be read (a FOLDER, a subfolder or a file: groups may be missing), 4 something\n"
    "asked for was not done (a marked copy stayed, or the export, the results file\n"
    "or the output could not be written) and 8 stopped.\n";
// Where the descriptions of the usage text start.
constexpr std::size_t usage_column = 18;

// The names of an option, one by one.
std::vector<std::string_view> names_of(const option_def& d) {
    std::vector<std::string_view> out;
    std::string_view rest = d.names;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(", ");
        out.push_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
    }
    return out;
}

const option_def* find_option(std::string_view name) {
    for (const option_def& d : table) {
        const auto names = names_of(d);
        if (std::find(names.begin(), names.end(), name) != names.end()) return &d;
    }
    return nullptr;
}

// A name in roff: its hyphens as minus signs.
std::string roff(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::span<const option_def> option_table() { return table; }

std::optional<options> parse_options(const std::vector<std::string>& args, std::string& error) {
    options o;
    bool only_folders = false;
    auto fail = [&](std::string why) {
        error = std::move(why);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg(args[i]);
        if (only_folders || arg.empty() || arg[0] != '-' || arg == "-") {
            o.folders.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_folders = true;
            continue;
        }
        // Short options together: "-q0" is "-q -0".
        if (arg.size() > 2 && arg[1] != '-') {
            for (const char c : arg.substr(1)) {
                const std::string one{'-', c};
                const option_def* d = find_option(one);
                if (!d) return fail("unknown option " + one + " in " + std::string(arg));
                if (!d->value.empty())
                    return fail("option " + one +
                                " needs a value; it does not go together with "
                                "others as in " +
                                std::string(arg));
                if (!d->take(o, {}, error)) return std::nullopt;
            }
            continue;
        }
        // "--name value" or "--name=value" for an option with a value.
        std::string_view name = arg, value;
        bool has_value = false;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        const option_def* d = find_option(name);
        if (!d || (d->value.empty() && has_value))
            return fail("unknown option " + std::string(arg));
        if (!d->value.empty() && !has_value) {
            if (i + 1 >= args.size()) return fail("option " + std::string(name) + " needs a value");
            value = args[++i];
        }
        if (!d->take(o, value, error)) return std::nullopt;
    }
    if (o.all_files) o.extensions.clear();  // a later --ext cannot narrow "every file"
    if (o.help || o.version) return o;
    if (o.undo_log) {
        if (!o.folders.empty() || o.do_delete || o.yes || o.scan_only || o.export_file ||
            o.results_file || o.stdin0 || o.dry_run)
            return fail("--undo LOG goes alone (with -q at most)");
        return o;
    }
    if (o.folders.empty() && !o.stdin0) return fail("no folder to scan");
    if (std::find(o.folders.begin(), o.folders.end(), "") != o.folders.end())
        return fail("a FOLDER is an empty text");
    if (o.depth != 0 && o.levels != 0) return fail("--depth and --levels do not go together");
    if (o.scan_only && (o.do_delete || o.ignore_ext || o.complete || o.neighbours || o.threads ||
                        o.empty || o.dry_run))
        return fail(
            "--scan-only does not go with --delete, --dry-run, --ignore-ext, --complete, "
            "--neighbours, --threads or --empty");
    if (o.complete && o.neighbours) return fail("--complete and --neighbours do not go together");
    if (o.neighbours && o.threads)
        return fail("--threads is for the complete check, not --neighbours");
    if (o.min_size > o.max_size) return fail("--min-size is above --max-size");
    if (o.summarize && (o.scan_only || o.null_separated || o.format != out_format::groups))
        return fail(
            "-m prints a line instead of the group listing; it does not go with "
            "--format, -0 or --scan-only");
    if (o.dry_run && o.format != out_format::groups)
        return fail(
            "--dry-run prints what --delete would do instead of the groups; it does not "
            "go with --format");
    if (o.scan_only && o.format == out_format::json)
        return fail("--format json lists duplicate groups; it does not go with --scan-only");
    if (o.null_separated && (o.scan_only || o.format != out_format::groups))
        return fail("-0 is for the group listing; it does not go with --format or --scan-only");
    if (o.yes && !o.do_delete) return fail("--yes only goes with --delete or --action");
    if (o.stdin0 && o.do_delete && !o.yes && !o.dry_run)
        return fail(
            "--stdin0 reads the FOLDERs from stdin, so --delete cannot ask there: add --yes");
    if (o.keep_args)
        for (const std::string& f : o.folders) o.keep.under.push_back(from_utf8(f));
    return o;
}

std::string usage() {
    std::string out(usage_head);
    for (const option_def& d : table) {
        std::string left = "  " + std::string(d.names);
        if (!d.value.empty()) left += " " + std::string(d.value);
        left.resize(std::max(left.size() + 2, usage_column), ' ');
        std::string_view help = d.help;
        for (bool first = true; first || !help.empty(); first = false) {
            const std::size_t nl = help.find('\n');
            out += first ? left : std::string(usage_column, ' ');
            out += help.substr(0, nl);
            out += '\n';
            help = nl == std::string_view::npos ? std::string_view{} : help.substr(nl + 1);
        }
    }
    out += usage_tail;
    return out;
}

std::string man_options() {
    std::string out;
    for (const option_def& d : table) {
        out += ".TP\n";
        if (!d.man_head.empty()) {
            out += d.man_head;
        } else {
            const auto names = names_of(d);
            if (names.size() == 2)
                out += ".BR " + roff(names[0]) + " \", \" " + roff(names[1]);
            else if (!d.value.empty())
                out += ".BI " + roff(names[0]) + " \" " + std::string(d.value) + "\"";
            else
                out += ".B " + roff(names[0]);
        }
        out += '\n';
        out += d.man;
        out += '\n';
    }
    return out;
}

std::string bash_completion() {
    // The case arms for the values: words to choose from, free text, file names.
    std::string words_arms, free_text, files, all_names;
    const auto join = [](std::string& list, std::string_view pattern) {
        if (!list.empty()) list += " | ";
        list += pattern;
    };
    for (const option_def& d : table) {
        std::string pattern;
        for (const std::string_view n : names_of(d)) {
            join(pattern, n);
            all_names += (all_names.empty() ? "" : " ") + std::string(n);
        }
        if (d.value.empty()) continue;
        if (d.completes.empty())
            join(free_text, pattern);
        else if (d.completes == "<file>")
            join(files, pattern);
        else
            words_arms += "        " + pattern + ") mapfile -t COMPREPLY < <(compgen -W '" +
                          std::string(d.completes) + "' -- \"$cur\"); return ;;\n";
    }
    all_names += " --";
    // The option words, wrapped.
    std::string list_lines = "        mapfile -t COMPREPLY < <(compgen -W '";
    std::size_t line_start = 0;
    std::string_view rest = all_names;
    for (bool first = true; !rest.empty(); first = false) {
        const std::size_t sp = rest.find(' ');
        const std::string_view word = rest.substr(0, sp);
        if (!first) {
            if (list_lines.size() - line_start + 1 + word.size() > 100) {
                list_lines += "\n            ";
                line_start = list_lines.size() - 12;
            } else {
                list_lines += ' ';
            }
        }
        list_lines += word;
        rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
    }
    list_lines += "' -- \"$cur\")\n";

    std::string out =
        "# bash completion for dupsweeper-cli: its options, their values, folders.\n"
        "# Made from the option table in cli/options.cpp: tools/cli_docs.sh writes it.\n"
        "_dupsweeper_cli() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i\n"
        "    # bash splits \"--format=j\" into \"--format\" \"=\" \"j\".\n"
        "    if [[ $cur == = ]]; then\n"
        "        cur=\"\"\n"
        "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
        "    fi\n"
        "    COMPREPLY=()\n"
        "    case $prev in\n";
    out += words_arms;
    if (!free_text.empty()) out += "        " + free_text + ") return ;;\n";
    if (!files.empty())
        out += "        " + files +
               ")\n"
               "            compopt -o filenames 2>/dev/null\n"
               "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
               "            return\n"
               "            ;;\n";
    out +=
        "    esac\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        [[ ${COMP_WORDS[i]} == -- ]] && break\n"
        "    done\n"
        "    if [[ $cur == -* && $i -eq $COMP_CWORD ]]; then\n";
    out += list_lines;
    out +=
        "        return\n"
        "    fi\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
        "}\n"
        "complete -F _dupsweeper_cli dupsweeper-cli\n";
    return out;
}

}  // namespace ds::cli
