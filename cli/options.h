// The command line's options: one table from which the parsing, the usage text,
// the man page's option list and the bash completion are made.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/copy_action.h"
#include "dedup/keep.h"

namespace ds::cli {

enum class out_format { groups, tsv, tsv16, json };

// The formats of -o FORMAT[:FILE], as rmlint's -o takes them: one table for the
// parser, the usage text, the man page and the completion.
enum class listing_format { fdupes, json, csv, summary };
struct listing_format_entry {
    std::string_view word;
    listing_format format;
    std::string_view help;
};
inline constexpr listing_format_entry listing_formats[] = {
    {"fdupes", listing_format::fdupes, "the group listing, as without -o"},
    {"json", listing_format::json, "the groups as one JSON document, as --format json"},
    {"csv", listing_format::csv, "one row per file: group, size, path, kept"},
    {"summary", listing_format::summary, "the line of -m"},
};
// One -o: a format, and its file (empty: stdout).
struct listing_output {
    listing_format format = listing_format::fdupes;
    std::string file;
    bool operator==(const listing_output&) const = default;
};

// --folders: whole folders that are copies of each other, by their names and
// bytes (names) or by their bytes alone (content).
enum class folder_match { off, names, content };

struct options {
    std::vector<std::string> folders;  // as given, bytes of the file system
    // Wanted extensions in the stored form (".mp3"); empty = every file.
    std::vector<std::u16string> extensions;
    bool all_files = false;  // an --ext meant every file: no later one narrows it
    int depth = 0;           // the window's depth list, 1..6; 0 = not given
    int levels = 0;          // levels to walk, 1 = the folder alone; 0 = not given
    int rule = 1;
    bool scan_only = false;
    bool ignore_ext = false;
    bool complete = false;    // the default; given, it only rules out --neighbours
    bool neighbours = false;  // the neighbour pass instead of the complete check
    int threads = 0;          // threads of the complete check; 0 = the machine's
    // What the walk lists beyond the window's rules.
    bool hidden = false;
    std::uint64_t min_size = 0;
    std::uint64_t max_size = UINT64_MAX;
    std::vector<std::string> excludes;  // glob patterns, as given
    bool one_file_system = false;
    bool stdin0 = false;  // more FOLDERs and FILEs on stdin, each ended by a NUL
    bool empty = false;   // empty files are grouped too
    out_format format = out_format::groups;
    bool null_separated = false;  // -0: the group listing with NULs
    // The listing habits of fdupes and jdupes: the first file of each group left
    // out (-f), each group's size before it (-S), each group on one line (-1).
    bool omit_first = false;
    bool show_sizes = false;
    bool same_line = false;
    bool hard_links = false;              // -H: names of one file listed as duplicates too
    bool isolate = false;                 // -I: a group must span two FOLDERs
    std::vector<listing_output> outputs;  // -o, in their order; none: the listing
    folder_match folder_groups = folder_match::off;  // --folders
    // rmlint's lint: empty folders and links that lead nowhere, listed apart (and
    // acted on by --delete only when asked for).
    bool empty_folders = false;
    bool broken_links = false;
    std::optional<std::string> plan_file;   // --plan FILE: the decision written, nothing done
    std::optional<std::string> apply_file;  // --apply FILE: the decision of a plan done
    std::optional<std::string> export_file;
    std::optional<std::string> results_file;
    bool do_delete = false;  // --delete or --action: the marked copies are acted on
    copy_action action = copy_action::remove;
    keep_rule keep;          // which file of each group is kept
    bool keep_args = false;  // --keep args: the first FOLDER given that holds one
    bool keep_order_given = false;
    std::optional<std::string> undo_log;  // --undo LOG: only the undo
    bool dry_run = false;                 // what --delete (or --action) would do, without doing it
    bool yes = false;
    bool summarize = false;  // -m: one summary line instead of the listing
    bool quiet = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    bool operator==(const options&) const = default;
};

// A word an option's value may be, with what it means: the rows of a core table
// (the keep orders) as the usage text, the man page and the completion show them.
struct value_word {
    std::string_view word;
    std::string_view help;
};

// Where an option's help and man entry list its words (option_def::words).
inline constexpr std::string_view words_mark = "@words";

// One option. Its names and value name make the left column of the usage text,
// the head of its man page entry and the words of the completion.
struct option_def {
    std::string_view names;  // "--ext", or a short and a long name: "-q, --quiet"
    std::string_view value;  // the value's name ("EXT"); empty for an option without one
    // Sets what the option means; value is empty for an option without one.
    // False with a one-line reason for a value it does not take.
    bool (*take)(options& o, std::string_view value, std::string& error);
    std::string_view help;  // its lines of the usage text, '\n' between lines
    std::string_view man;   // its man page entry after the head: roff
    // What the completion offers for the value: words between blanks, "<file>"
    // for file names, empty for free text.
    std::string_view completes = {};
    // The man page head when it is not the names and the value (roff).
    std::string_view man_head = {};
    // For a value that is a word of a table: its words. words_mark in help and
    // man stands for them (the help's paragraph is wrapped again), and the
    // completion offers them before `completes`.
    std::vector<value_word> (*words)() = nullptr;
    // The value is optional and comes only after "=" ("--folders=content").
    bool optional_value = false;
};

// Every option, in the order of the usage text.
std::span<const option_def> option_table();

// Parses the arguments (without the program name); on a bad command line returns
// nullopt and sets error to a one-line reason. Short options without a value go
// together in one argument ("-q0"). FOLDERs may come on stdin with --stdin0:
// then none need be given here.
std::optional<options> parse_options(const std::vector<std::string>& args, std::string& error);

// The usage text, ending in a newline.
std::string usage();
// The man page's option entries (from ".TP" on), ending in a newline.
std::string man_options();
// The bash completion script.
std::string bash_completion();

}  // namespace ds::cli
