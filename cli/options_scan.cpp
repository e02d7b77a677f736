// The option table's first section: what is scanned (extensions, levels,
// hidden entries, sizes, exclusions, one file system, names on stdin).
#include <charconv>
#include <cstdint>

#include "base/text.h"
#include "cli/option_sections.h"
#include "fs/path_rules.h"
#include "scan/extensions.h"

namespace ds::cli {

// Zero stands for "not a number", so callers need only one test. The whole text has to be used up:
// "12" gives 12 and "007" gives 7, while "12x", " 5", "0" and a number past the range of int all
// give 0.
int positive_number(std::string_view s) {
    int v = 0;
    if (s.empty() || s[0] == '+' || s[0] == '-') return 0;
    // from_chars skips no blanks and stops at the first character it cannot use, hence the
    // comparison of r.ptr with the end; on overflow r.ec reports it.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && v > 0 ? v : 0;
}

namespace {

// 1..max from a one-digit text, 0 otherwise.
int small_number(std::string_view s, int max) {
    // The length test comes first so that s[0] exists, and it also refuses "06". With max 6 the
    // last digit taken is '0' + 6, which is '6'; a max above 9 would let characters behind '9'
    // through.
    if (s.size() != 1 || s[0] < '1' || s[0] > '0' + max) return 0;
    return s[0] - '0';
}

bool take_ext(options& o, std::string_view v, std::string& error) {
    // A result that holds something is a refusal, with the item and the reason for the message.
    // Repeated --ext options pass the same o.extensions, so the list can grow from one to the
    // next.
    const auto bad = add_extensions(from_utf8(v), o.extensions, o.all_files);
    if (bad) error = "--ext '" + to_utf8(bad->item) + "' is not an extension: " + bad->reason;
    return !bad;
}

bool take_levels(options& o, std::string_view v, std::string& error) {
    // The field is written before the test, so a refused value leaves 0 behind along with the
    // error, and a second --levels replaces the first.
    o.levels = positive_number(v);
    if (o.levels == 0)
        error = "--levels must be a whole number from 1, not '" + std::string(v) + "'";
    return o.levels != 0;
}

bool take_depth(options& o, std::string_view v, std::string& error) {
    // The limit 6 has to agree with the help text, the message and the value list "1 2 3 4 5 6" in
    // the table. o.levels is not looked at here.
    o.depth = small_number(v, 6);
    if (o.depth == 0) error = "--depth must be 1 to 6, not '" + std::string(v) + "'";
    return o.depth != 0;
}

bool take_rule(options& o, std::string_view v, std::string& error) {
    o.rule = small_number(v, 2);
    if (o.rule == 0) error = "--rule must be 1 or 2, not '" + std::string(v) + "'";
    return o.rule != 0;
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
                // The shifted one has to be 64 bits wide: a shift by 40 is undefined for a 32-bit
                // int.
                unit = std::uint64_t{1} << 40;
                break;
            default:
                break;
        }
        // A unit other than 1 means a letter was found. "10M" becomes "10" here and ends as 10 *
        // 1048576 = 10485760; "K" alone becomes empty and is refused by the next test.
        if (unit != 1) s.remove_suffix(1);
    }
    std::uint64_t v = 0;
    if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The division tests for overflow before the multiplication, which would wrap silently. With
    // T, 16777215 passes and 16777216 is refused. "10MB" fails on r.ptr: B is no unit, so parsing
    // stops at the M.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > UINT64_MAX / unit)
        return std::nullopt;
    return v * unit;
}

// The member to set and the name for the message are template arguments, so each instance is a
// plain function with the signature the table stores, and one body serves both bounds.
template <std::uint64_t options::*bound, const char* name>
bool take_size(options& o, std::string_view v, std::string& error) {
    const auto n = byte_count(v);
    // Only nullopt is a refusal: 0 is accepted here, unlike in --levels. After a refusal the bound
    // keeps its earlier value.
    if (!n)
        error = std::string(name) + " must be a number of bytes, with K, M, G or T for 1024, " +
                "1024^2 ... (10M), not '" + std::string(v) + "'";
    else
        o.*bound = *n;
    return n.has_value();
}
// These are named arrays because a string literal cannot be a template argument.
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

// The switch asks for what is the default anyway, so nothing is stored; true tells the caller that
// the option was accepted.
bool take_nothing(options&, std::string_view, std::string&) { return true; }

// An entry holds the spelling, the value's name (empty for a switch), the handler, the help text,
// the manual text in roff and, for --depth and --rule, the values allowed. A change to what a
// handler accepts must be carried into these texts by hand.
constexpr option_def section[] = {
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
     drive_paths ? "list files and enter folders with the hidden attribute, and\n"
                   "list files with the system attribute outside drive C; links,\n"
                   "junctions and devices stay skipped"
                 : "list hidden files and enter hidden folders (names starting\n"
                   "with a dot); links, FIFOs, sockets and devices stay skipped",
     R"roff(List hidden files and enter hidden folders (on Linux names starting with a dot;
on Windows the hidden attribute, and there also files with the system attribute
outside drive C, such as desktop.ini).
Symbolic links, FIFOs, sockets and devices stay skipped.)roff"},
    {"--min-size", "SIZE", take_size<&options::min_size, min_size_name>,
     "only files of at least SIZE bytes; K, M, G, T (or k, m, g, t)\n"
     "multiply by 1024, 1024^2 ... (--min-size 10M)",
     R"roff(Only files of at least
.I SIZE
bytes.
.IR K ,
.IR M ,
.I G
or
.I T
(or
.IR k ,
.IR m ,
.IR g ,
.IR t )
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
     "with one, their paths below the FOLDER (cache/*/old), as\n"
     "printed (*/skip/*) or absolute (/home/u/d/skip/*); a trailing /\n"
     "for folders only; * and ? stop at a /, ** does not; a pattern\n"
     "that left nothing out is named",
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
changes nothing there), the path as printed (the
.I FOLDER
as given, then the path below it:
.I */skip/*
leaves out
.I d/skip/x1.txt
of the
.I FOLDER
.IR d )
and the absolute path
.RI ( /home/u/d/skip/* );
a trailing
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
Letter case counts (on Windows it does not).
A pattern that excluded nothing in the whole run is named on stderr:
"\-\-exclude 'PATTERN' matched nothing".)roff"},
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
};

}  // namespace

// The span points into a constant array that lives as long as the program, so the caller may keep
// it.
std::span<const option_def> scan_option_section() { return section; }

}  // namespace ds::cli
