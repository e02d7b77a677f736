// The command line's options and their parsing; the usage text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ds::cli {

enum class out_format { groups, tsv, tsv16, json };

struct options {
    std::vector<std::string> folders;  // as given, bytes of the file system
    // Wanted extensions in the stored form (".mp3"); empty = every file.
    std::vector<std::u16string> extensions;
    int depth = 0;   // the window's depth list, 1..6; 0 = not given
    int levels = 0;  // levels to walk, 1 = the folder alone; 0 = not given
    int rule = 1;
    bool scan_only = false;
    bool ignore_ext = false;
    bool complete = false;    // the default; given, it only rules out --neighbours
    bool neighbours = false;  // the neighbour pass instead of the complete check
    int threads = 0;          // threads of the complete check; 0 = the machine's
    out_format format = out_format::groups;
    bool null_separated = false;  // -0: the group listing with NULs
    std::optional<std::string> export_file;
    std::optional<std::string> results_file;
    bool do_delete = false;
    bool yes = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses the arguments (without the program name); on a bad command line returns
// nullopt and sets error to a one-line reason.
std::optional<options> parse_options(const std::vector<std::string>& args, std::string& error);

// Adds the extensions of one --ext value to `out` in the stored form: "mp3",
// ".MP3" and "*.mp3" give ".mp3"; commas separate several; ".*", "*" and "*.*"
// mean every file (out is then cleared and all_files set). False with a
// one-line reason for anything that cannot be an extension.
bool add_extensions(std::string_view value, std::vector<std::u16string>& out, bool& all_files,
                    std::string& error);

// The usage text, ending in a newline.
const char* usage();

}  // namespace ds::cli
