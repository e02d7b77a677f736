// The command line's options and their parsing; the usage text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ds::cli {

enum class out_format { groups, tsv, tsv16 };

struct options {
    std::vector<std::string> folders;  // as given, bytes of the file system
    std::string ext = ".*";
    int depth = 4;
    int rule = 1;
    bool scan_only = false;
    bool ignore_ext = false;
    bool complete = false;
    out_format format = out_format::groups;
    std::optional<std::string> export_file;
    bool do_delete = false;
    bool yes = false;
    bool quiet = false;
    bool help = false;
};

// Parses the arguments (without the program name); on a bad command line returns
// nullopt and sets error to a one-line reason.
std::optional<options> parse_options(const std::vector<std::string>& args, std::string& error);

// The usage text, ending in a newline.
const char* usage();

}  // namespace ds::cli
