#include "cli/options.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "scan/n_filetouch.h"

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

std::u16string trimmed(std::u16string_view s) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::u16string(s);
}

// Why the text after an extension's dot cannot be one; empty when it can.
std::string not_an_extension(std::u16string_view rest) {
    if (rest.empty()) return "no extension given";
    for (const char16_t c : rest) {
        if (c == u'.')
            return "an extension is what follows the last dot of a name, e.g. ." +
                   to_utf8(rest.substr(rest.rfind(u'.') + 1));
        if (c == u'/' || c == u'\\') return "an extension holds no folder separator";
        if (c == u'*' || c == u'?') return "the only wildcard is a leading *. as in *.mp3";
        if (c < 0x20 || c == 0x7F) return "an extension holds no control characters";
    }
    return {};
}

}  // namespace

bool add_extensions(std::string_view value, std::vector<std::u16string>& out, bool& all_files,
                    std::string& error) {
    const std::u16string text = from_utf8(value);
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = text.find(u',', from);
        const std::u16string item = trimmed(std::u16string_view(text).substr(
            from, comma == std::u16string::npos ? std::u16string::npos : comma - from));
        std::u16string ext = item;
        if (ext == u"*" || ext == u"*.*" || ext == u".*") {
            all_files = true;
        } else {
            if (ext.rfind(u"*.", 0) == 0) ext.erase(0, 1);
            if (ext.empty() || ext[0] != u'.') ext.insert(ext.begin(), u'.');
            if (const std::string why = not_an_extension(std::u16string_view(ext).substr(1));
                !why.empty()) {
                error = "--ext '" + to_utf8(item) + "' is not an extension: " + why;
                return false;
            }
            lower_in_place(ext);
            if (std::find(out.begin(), out.end(), ext) == out.end()) out.push_back(std::move(ext));
        }
        if (comma == std::u16string::npos) break;
        from = comma + 1;
    }
    if (all_files) out.clear();
    return true;
}

const char* usage() {
    return "usage: dupsweeper-cli [options] FOLDER...\n"
           "Scans every FOLDER (\"2.扫描文件\"), checks the files for duplicates (\"3.排重\")\n"
           "and prints the duplicate groups: the first file of each group, then its copies,\n"
           "one path a line, a blank line after each group.\n"
           "  --ext EXT       only files with this extension: mp3, .MP3 and *.mp3 all mean\n"
           "                  .mp3; several as mp3,wav or with several --ext (default: all)\n"
           "  --levels N      walk N levels: 1 = each FOLDER alone, 2 = with its subfolders,\n"
           "                  ... (default: all levels)\n"
           "  --depth N       the window's depth list instead: 1 = two levels, 2 = three,\n"
           "                  3 = four, 4 = five, 5 = six, 6 = all levels\n"
           "  --rule N        folders entered: 1 = any but hidden and system ones (default),\n"
           "                  2 = only folders whose path holds \"##\"\n"
           "  --ignore-ext    compare files of equal size whatever their extension\n"
           "                  (\"排重时忽略文件后缀名\")\n"
           "  --complete      compare every file with every other file of its size (and\n"
           "                  extension), not only neighbours in the sorted list\n"
           "                  (\"完整排重\", the default)\n"
           "  --neighbours    compare each file only with the one sorted before it, as\n"
           "                  the window does with \"完整排重\" unticked: faster, but misses\n"
           "                  equal files that another file of their size sorts between\n"
           "  --threads N     threads of the complete check (default: one per logical\n"
           "                  processor; 1 = all on one thread)\n"
           "  --scan-only     no duplicate check\n"
           "  --format F      json = the groups as one JSON document; tsv = the whole file\n"
           "                  list as tab-separated UTF-8, LF line ends; tsv16 = the same\n"
           "                  as UTF-16 bytes with CR LF, the results file's format\n"
           "  -0, --null      the group listing with a NUL after each path and another\n"
           "                  after each group\n"
           "  --results FILE  write the scan's file list to FILE, as the window writes\n"
           "                  dupsweeper.dat (nothing is written without it)\n"
           "  --export FILE   write the whole file list to FILE: an Excel workbook for .xlsx,\n"
           "                  UTF-16 tab-separated text for .txt (\"导出文件列表\")\n"
           "  --delete        delete every marked copy (\"删除所有重复文件\"): the first file\n"
           "                  of a group and system folders are never touched; asks first\n"
           "  --yes           delete without asking (needed when stdin is not a terminal)\n"
           "  -q, --quiet     no progress line and no summary\n"
           "  -h, --help      this text\n"
           "  --version       the version\n"
           "Ctrl-C stops a scan or check like the Stop button; during --delete it lets\n"
           "the current file finish and stops.\n"
           "Exit status: 0 done, 1 bad usage; otherwise the sum of 2 something could not\n"
           "be read (a FOLDER, a subfolder or a file: groups may be missing), 4 something\n"
           "asked for was not done (a marked copy stayed, or the export, the results file\n"
           "or the output could not be written) and 8 stopped.\n";
}

std::optional<options> parse_options(const std::vector<std::string>& args, std::string& error) {
    options o;
    bool only_folders = false, all_files = false;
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
        struct flag {
            std::string_view name;
            bool* value;
        };
        const flag flags[] = {{"-h", &o.help},
                              {"--help", &o.help},
                              {"--version", &o.version},
                              {"-q", &o.quiet},
                              {"--quiet", &o.quiet},
                              {"-0", &o.null_separated},
                              {"--null", &o.null_separated},
                              {"--scan-only", &o.scan_only},
                              {"--ignore-ext", &o.ignore_ext},
                              {"--complete", &o.complete},
                              {"--neighbours", &o.neighbours},
                              {"--delete", &o.do_delete},
                              {"--yes", &o.yes}};
        const auto f = std::find_if(std::begin(flags), std::end(flags),
                                    [&](const flag& x) { return x.name == arg; });
        if (f != std::end(flags)) {
            *f->value = true;
            continue;
        }

        // Options with a value: "--name value" or "--name=value".
        std::string_view name = arg, value;
        bool has_value = false;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        constexpr std::string_view with_value[] = {"--ext",     "--depth",   "--levels",
                                                   "--rule",    "--format",  "--results",
                                                   "--export",  "--threads"};
        if (std::find(std::begin(with_value), std::end(with_value), name) == std::end(with_value))
            return fail("unknown option " + std::string(arg));
        if (!has_value) {
            if (i + 1 >= args.size()) return fail("option " + std::string(name) + " needs a value");
            value = args[++i];
        }
        const std::string v(value);
        if (name == "--ext") {
            if (!add_extensions(value, o.extensions, all_files, error)) return std::nullopt;
        } else if (name == "--depth") {
            o.depth = small_number(value, 6);
            if (o.depth == 0) return fail("--depth must be 1 to 6, not '" + v + "'");
        } else if (name == "--levels") {
            o.levels = positive_number(value);
            if (o.levels == 0)
                return fail("--levels must be a whole number from 1, not '" + v + "'");
        } else if (name == "--threads") {
            o.threads = positive_number(value);
            if (o.threads == 0)
                return fail("--threads must be a whole number from 1, not '" + v + "'");
        } else if (name == "--rule") {
            o.rule = small_number(value, 2);
            if (o.rule == 0) return fail("--rule must be 1 or 2, not '" + v + "'");
        } else if (name == "--export" || name == "--results") {
            if (value.empty()) return fail(std::string(name) + " needs a file name");
            (name == "--export" ? o.export_file : o.results_file) = v;
        } else if (value == "tsv") {
            o.format = out_format::tsv;
        } else if (value == "tsv16") {
            o.format = out_format::tsv16;
        } else if (value == "json") {
            o.format = out_format::json;
        } else {
            return fail("--format must be json, tsv or tsv16, not '" + v + "'");
        }
    }
    if (all_files) o.extensions.clear();  // a later --ext cannot narrow "every file"
    if (o.help || o.version) return o;
    if (o.folders.empty()) return fail("no folder to scan");
    if (std::find(o.folders.begin(), o.folders.end(), "") != o.folders.end())
        return fail("a FOLDER is an empty text");
    if (o.depth != 0 && o.levels != 0) return fail("--depth and --levels do not go together");
    if (o.scan_only && (o.do_delete || o.ignore_ext || o.complete || o.neighbours || o.threads))
        return fail(
            "--scan-only does not go with --delete, --ignore-ext, --complete, --neighbours or "
            "--threads");
    if (o.complete && o.neighbours) return fail("--complete and --neighbours do not go together");
    if (o.neighbours && o.threads) return fail("--threads is for the complete check, not --neighbours");
    if (o.scan_only && o.format == out_format::json)
        return fail("--format json lists duplicate groups; it does not go with --scan-only");
    if (o.null_separated && (o.scan_only || o.format != out_format::groups))
        return fail("-0 is for the group listing; it does not go with --format or --scan-only");
    if (o.yes && !o.do_delete) return fail("--yes only goes with --delete");
    return o;
}

}  // namespace ds::cli
