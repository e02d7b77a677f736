#include "cli/options.h"

#include <string_view>

namespace ds::cli {

namespace {

// 1..max from a one-digit text, 0 otherwise.
int small_number(std::string_view s, int max) {
    if (s.size() != 1 || s[0] < '1' || s[0] > '0' + max) return 0;
    return s[0] - '0';
}

}  // namespace

const char* usage() {
    return "usage: dupsweeper-cli [options] FOLDER...\n"
           "Scans every FOLDER into the file list, as \"2.扫描文件\" does in the window.\n"
           "  --ext EXT      only files with this extension, e.g. .mp3 (default .*: every file)\n"
           "  --depth N      levels to walk, the window's depth list: 1 = two levels, 2 = three,\n"
           "                 3 = four, 4 = five (default), 5 = six, 6 = all levels\n"
           "  --rule N       folders entered: 1 = any but hidden and system ones (default),\n"
           "                 2 = only folders whose path holds \"##\"\n"
           "  --format F     print the file list on stdout: tsv = tab-separated UTF-8 text,\n"
           "                 lines ending in LF; tsv16 = the UTF-16 bytes of dupsweeper.dat\n"
           "  --quiet        no progress line\n"
           "  -h, --help     this text\n"
           "Like the window, a scan that is not stopped writes dupsweeper.dat into the\n"
           "working directory, replacing the one there.\n"
           "Ctrl-C stops the scan like the Stop button.\n"
           "Exit status: 0 done, 1 bad usage, 2 a FOLDER could not be searched (the others\n"
           "were scanned), 3 stopped.\n";
}

std::optional<options> parse_options(int argc, char** argv, std::string& error) {
    options o;
    bool only_folders = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg(argv[i]);
        if (only_folders || arg.empty() || arg[0] != '-' || arg == "-") {
            o.folders.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_folders = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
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
        if (name != "--ext" && name != "--depth" && name != "--rule" && name != "--format") {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
        if (!has_value) {
            if (i + 1 >= argc) {
                error = "option " + std::string(name) + " needs a value";
                return std::nullopt;
            }
            value = argv[++i];
        }
        if (name == "--ext") {
            o.ext = std::string(value);
        } else if (name == "--depth") {
            o.depth = small_number(value, 6);
            if (o.depth == 0) {
                error = "depth must be 1 to 6, not " + std::string(value);
                return std::nullopt;
            }
        } else if (name == "--rule") {
            o.rule = small_number(value, 2);
            if (o.rule == 0) {
                error = "rule must be 1 or 2, not " + std::string(value);
                return std::nullopt;
            }
        } else {
            if (value == "tsv") o.format = out_format::tsv;
            else if (value == "tsv16") o.format = out_format::tsv16;
            else {
                error = "unknown format " + std::string(value);
                return std::nullopt;
            }
        }
    }
    if (!o.help && o.folders.empty()) {
        error = "no folder to scan";
        return std::nullopt;
    }
    return o;
}

}  // namespace ds::cli
