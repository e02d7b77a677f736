// The command line's parsing: the arguments read one by one against the option
// table, then the rules of which options go together.
#include "cli/options.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "cli/option_sections.h"

namespace ds::cli {

namespace {

// Reads the command line into an options value, or gives a reason why not. parse_options lets
// read_arguments take the arguments from left to right; find_option looks each name up in the
// table and the row's take function stores the value. The modes that need no FOLDER return next,
// and the rest passes scan_conflict, output_conflict and listing_conflict, where the first reason
// found is the one reported. A failure at any point leaves its text in error and no options. Names
// must match whole, without abbreviations, and find_option gives nullptr for an unknown one.
const option_def* find_option(std::string_view name) {
    for (const option_def& d : option_table()) {
        const auto names = names_of(d);
        if (std::find(names.begin(), names.end(), name) != names.end()) return &d;
    }
    return nullptr;
}

// Short options together: "-q0" is "-q -0". False with error set.
bool take_short_options(options& o, std::string_view arg, std::string& error) {
    for (const char c : arg.substr(1)) {
        const std::string one{'-', c};
        const option_def* d = find_option(one);
        if (!d) {
            error = "unknown option " + one + " in " + std::string(arg);
            return false;
        }
        // Refused even as the last letter, so a value cannot be attached to a short name, nor can
        // "=" follow one.
        if (!d->value.empty()) {
            error = "option " + one + " needs a value; it does not go together with others as in " +
                    std::string(arg);
            return false;
        }
        if (!d->take(o, {}, error)) return false;
    }
    return true;
}

// The arguments into o, each option taken by its row of the table. False with
// error set.
bool read_arguments(const std::vector<std::string>& args, options& o, std::string& error) {
    bool only_folders = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg(args[i]);
        // A lone "-" and an empty argument count as folders here; scan_conflict refuses the empty
        // one later. After "--" everything is a folder, even a second "--".
        if (only_folders || arg.empty() || arg[0] != '-' || arg == "-") {
            o.folders.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_folders = true;
            continue;
        }
        // A single short option such as "-q" has size 2 and goes on below, where it may take a
        // value from the next argument.
        if (arg.size() > 2 && arg[1] != '-') {
            if (!take_short_options(o, arg, error)) return false;
            continue;
        }
        // "--name value" or "--name=value" for an option with a value.
        std::string_view name = arg, value;
        bool has_value = false;
        // Split at the first "=", so a value may hold more of them: "--exclude=a=b" gives the
        // value "a=b".
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        const option_def* d = find_option(name);
        // A flag written with a value, such as --quiet=1, is reported as unknown too.
        if (!d || (d->value.empty() && has_value)) {
            error = "unknown option " + std::string(arg);
            return false;
        }
        // The next argument is the value even if it starts with "-", and ++i keeps the loop from
        // reading it again. An optional value comes only after "="; without one, take gets an
        // empty text.
        if (!d->value.empty() && !has_value && !d->optional_value) {
            if (i + 1 >= args.size()) {
                error = "option " + std::string(name) + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (!d->take(o, value, error)) return false;
    }
    return true;
}

// What the scan and the check may be asked together; the reason when not.
std::string scan_conflict(const options& o) {
    // With --stdin0 the names are not read yet; main checks for at least one row after reading
    // them.
    if (o.folders.empty() && !o.stdin0) return "no folder to scan";
    if (std::find(o.folders.begin(), o.folders.end(), "") != o.folders.end())
        return "a FOLDER is an empty text";
    // 0 stands for not given in both.
    if (o.depth != 0 && o.levels != 0) return "--depth and --levels do not go together";
    if (o.scan_only && (o.do_delete || o.ignore_ext || o.complete || o.neighbours || o.threads ||
                        o.empty || o.dry_run))
        return "--scan-only does not go with --delete, --dry-run, --ignore-ext, --complete, "
               "--neighbours, --threads or --empty";
    if (o.complete && o.neighbours) return "--complete and --neighbours do not go together";
    if (o.neighbours && o.threads) return "--threads is for the complete check, not --neighbours";
    // Equal limits are allowed and select a single size.
    if (o.min_size > o.max_size) return "--min-size is above --max-size";
    return {};
}

// What the output and the action may be asked together; the reason when not.
std::string output_conflict(const options& o) {
    if (o.summarize && (o.scan_only || o.null_separated || o.format != out_format::groups))
        return "-m prints a line instead of the group listing; it does not go with "
               "--format, -0 or --scan-only";
    if (o.dry_run && o.format != out_format::groups)
        return "--dry-run prints what --delete would do instead of the groups; it does not "
               "go with --format";
    // The tsv formats stay allowed with --scan-only, as list_phase writes the file list without
    // needing groups.
    if (o.scan_only && o.format == out_format::json)
        return "--format json lists duplicate groups; it does not go with --scan-only";
    if (o.null_separated && (o.scan_only || o.format != out_format::groups))
        return "-0 is for the group listing; it does not go with --format or --scan-only";
    // The --yes of --undo and --apply never gets here, because parse_options returns for them
    // earlier.
    if (o.yes && !o.do_delete) return "--yes only goes with --delete, --action or --apply";
    // The names use up stdin, so no answer could be read from it; --yes, --dry-run and --plan need
    // none.
    if (o.stdin0 && o.do_delete && !o.yes && !o.dry_run && !o.plan_file)
        return "--stdin0 reads the FOLDERs from stdin, so --delete cannot ask there: add --yes";
    return {};
}

// What the listing habits, --folders and --plan may be asked with; the reason
// when not.
std::string listing_conflict(const options& o) {
    // Only a format other than groups can be noticed here: --format groups looks the same as no
    // --format.
    if (!o.outputs.empty() &&
        (o.format != out_format::groups || o.summarize || o.dry_run || o.scan_only))
        return "-o writes the groups; it does not go with --format, -m, --dry-run or "
               "--scan-only";
    if ((o.same_line || o.show_sizes) && o.null_separated)
        return "-1 and -S shape the listing for reading; they do not go with -0";
    if ((o.omit_first || o.show_sizes || o.same_line || o.hard_links || o.isolate) && o.scan_only)
        return "-f, -S, -1, -H and -I shape the duplicate groups; they do not go with "
               "--scan-only";
    // With --folders, groups_phase calls folders_phase in place of write_outputs, so options that
    // shape the listing would do nothing. -I is not refused: it changes the groups in check_phase,
    // before that.
    if (o.folder_groups != folder_match::off &&
        (o.format != out_format::groups || !o.outputs.empty() || o.summarize || o.omit_first ||
         o.show_sizes || o.same_line || o.hard_links || o.plan_file || o.scan_only))
        return "--folders lists folders; it does not go with --format, -o, -m, -f, -S, -1, -H, "
               "--plan or --scan-only";
    if (o.plan_file && (o.dry_run || o.yes || o.scan_only || o.hard_links))
        return "--plan writes what an action would do; it does not go with --dry-run, --yes, -H "
               "or --scan-only";
    return {};
}

// --apply FILE takes its groups and its action from the plan: nothing else but
// the answer, the dry run and how much is said.
bool apply_alone(const options& o) {
    // Starts from the defaults and copies what may go with --apply; any other difference that ==
    // finds, a FOLDER for instance, makes the result false. A new option meant to go with --apply
    // has to be copied here, or it is refused.
    options alone;
    alone.apply_file = o.apply_file;
    alone.yes = o.yes;
    alone.dry_run = o.dry_run;
    alone.quiet = o.quiet;
    alone.verbose = o.verbose;
    return alone == o;
}

}  // namespace

// Splits at a comma followed by a space: "-q, --quiet" gives "-q" and "--quiet". The views point
// into the row's own text. man_head uses the first name unchecked, so each row needs at least one.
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

// Built on the first call and not changed afterwards, so the pointers from find_option stay valid.
// The order of the sections is also the order of the usage text and the man page, and of two rows
// sharing a name the first would win.
std::span<const option_def> option_table() {
    static const std::vector<option_def> table = [] {
        std::vector<option_def> all;
        for (const auto section :
             {scan_option_section(), check_option_section(), action_option_section()})
            all.insert(all.end(), section.begin(), section.end());
        return all;
    }();
    return table;
}

std::optional<options> parse_options(const std::vector<std::string>& args, std::string& error) {
    options o;
    if (!read_arguments(args, o, error)) return std::nullopt;
    if (o.all_files) o.extensions.clear();  // a later --ext cannot narrow "every file"
    // Before the conflict checks, since --help alone would fail with "no folder to scan". An
    // unknown option next to it is still an error, as the arguments were read first.
    if (o.help || o.version) return o;
    if (o.undo_log) {
        if (!o.folders.empty() || o.do_delete || o.scan_only || o.export_file || o.results_file ||
            o.stdin0 || o.dry_run) {
            error = "--undo LOG goes alone (with -q and --yes at most)";
            return std::nullopt;
        }
        return o;
    }
    // Returns before scan_conflict for the same reason: a plan comes without a FOLDER.
    if (o.apply_file) {
        if (!apply_alone(o)) {
            error = "--apply FILE goes alone (with --yes, --dry-run, -q or -v at most)";
            return std::nullopt;
        }
        return o;
    }
    // On success this leaves error empty, whatever it held before.
    error = scan_conflict(o);
    if (error.empty()) error = output_conflict(o);
    if (error.empty()) error = listing_conflict(o);
    if (!error.empty()) return std::nullopt;
    // Done after all arguments are read, because a FOLDER may follow --keep on the command line.
    // Those of --stdin0 are added in check_phase.
    if (o.keep_args)
        for (const std::string& f : o.folders) o.keep.under.push_back(from_utf8(f));
    return o;
}

}  // namespace ds::cli
