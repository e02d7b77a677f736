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
           "Scans every FOLDER into the file list (\"2.扫描文件\"), checks it for duplicates\n"
           "(\"3.排重\") and prints the duplicate groups: the first file of each group, then\n"
           "its copies, one path a line, a blank line after each group.\n"
           "  --ext EXT      only files with this extension, e.g. .mp3 (default .*: every file)\n"
           "  --depth N      levels to walk, the window's depth list: 1 = two levels, 2 = three,\n"
           "                 3 = four, 4 = five (default), 5 = six, 6 = all levels\n"
           "  --rule N       folders entered: 1 = any but hidden and system ones (default),\n"
           "                 2 = only folders whose path holds \"##\"\n"
           "  --ignore-ext   compare files of equal size whatever their extension\n"
           "                 (\"排重时忽略文件后缀名\")\n"
           "  --complete     compare every file with every other file of its size (and\n"
           "                 extension), not only neighbours in the sorted list\n"
           "                 (\"完整排重(比较所有同大小文件)\")\n"
           "  --scan-only    no duplicate check\n"
           "  --format F     print the whole file list instead of the groups: tsv = tab-\n"
           "                 separated UTF-8 text, lines ending in LF; tsv16 = UTF-16 bytes\n"
           "                 as in dupsweeper.dat\n"
           "  --export FILE  write the whole file list to FILE: an Excel workbook for .xlsx,\n"
           "                 UTF-16 tab-separated text for .txt (\"导出文件列表\")\n"
           "  --delete       delete every marked copy (\"删除所有重复文件\"): the first file\n"
           "                 of a group and system folders are never touched; asks first\n"
           "  --yes          delete without asking (needed when stdin is not a terminal)\n"
           "  --quiet        no progress line and no summary\n"
           "  -h, --help     this text\n"
           "Like the window, a scan that is not stopped writes dupsweeper.dat into the\n"
           "working directory, replacing the one there.\n"
           "Ctrl-C stops a scan or check like the Stop button; during --delete it lets\n"
           "the current file finish and stops.\n"
           "Exit status: 0 done, 1 bad usage, 2 a FOLDER could not be searched (the others\n"
           "were scanned), 3 stopped, 4 the export failed or a marked copy stayed.\n";
}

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
        struct flag {
            std::string_view name;
            bool* value;
        };
        const flag flags[] = {{"-h", &o.help},
                              {"--help", &o.help},
                              {"-q", &o.quiet},
                              {"--quiet", &o.quiet},
                              {"--scan-only", &o.scan_only},
                              {"--ignore-ext", &o.ignore_ext},
                              {"--complete", &o.complete},
                              {"--delete", &o.do_delete},
                              {"--yes", &o.yes}};
        bool is_flag = false;
        for (const auto& f : flags) {
            if (arg == f.name) {
                *f.value = true;
                is_flag = true;
            }
        }
        if (is_flag) continue;

        // Options with a value: "--name value" or "--name=value".
        std::string_view name = arg, value;
        bool has_value = false;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        if (name != "--ext" && name != "--depth" && name != "--rule" && name != "--format" &&
            name != "--export")
            return fail("unknown option " + std::string(arg));
        if (!has_value) {
            if (i + 1 >= args.size()) return fail("option " + std::string(name) + " needs a value");
            value = args[++i];
        }
        if (name == "--ext") {
            o.ext = std::string(value);
        } else if (name == "--depth") {
            o.depth = small_number(value, 6);
            if (o.depth == 0) return fail("depth must be 1 to 6, not " + std::string(value));
        } else if (name == "--rule") {
            o.rule = small_number(value, 2);
            if (o.rule == 0) return fail("rule must be 1 or 2, not " + std::string(value));
        } else if (name == "--export") {
            if (value.empty()) return fail("--export needs a file name");
            o.export_file = std::string(value);
        } else {
            if (value == "tsv")
                o.format = out_format::tsv;
            else if (value == "tsv16")
                o.format = out_format::tsv16;
            else
                return fail("unknown format " + std::string(value));
        }
    }
    if (o.help) return o;
    if (o.folders.empty()) return fail("no folder to scan");
    if (o.scan_only && (o.do_delete || o.ignore_ext || o.complete))
        return fail("--scan-only does not go with --delete, --ignore-ext or --complete");
    if (o.yes && !o.do_delete) return fail("--yes only goes with --delete");
    return o;
}

}  // namespace ds::cli
