// The texts the command line's phases share: errors, counts and sizes.
#include "cli/run.h"

#include <cstdio>

#include "fs/os_error.h"

namespace ds::cli {

// Returns exit_usage, so a caller can print the reason and end with the same statement.
int usage_error(const std::string& why) {
    std::fprintf(stderr, "dupsweeper-cli: %s\ntry 'dupsweeper-cli --help'\n", why.c_str());
    return exit_usage;
}

void error_line(const std::string& what) {
    std::fprintf(stderr, "dupsweeper-cli: %s\n", what.c_str());
}

const char* folder_reason(plat::folder_error why) {
    switch (why) {
        case plat::folder_error::missing:
            return "no such folder";
        case plat::folder_error::not_folder:
            // A regular file is listed: this is a link, a FIFO, a device ...
            return "neither a folder nor a regular file";
        case plat::folder_error::no_access:
            return "permission denied";
        default:
            return "it cannot be read";
    }
}

// Only exactly 1 takes the singular: 0 gives "0 files".
std::string count(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool answered_yes() {
    std::fflush(stderr);
    // fgets keeps the newline, so the whole line has to match: "yes please", or a "y" ended by end
    // of input without a newline, counts as no.
    char line[64];
    // Null at end of input or on a failed read; the newline then ends the line the question was
    // left on.
    if (!std::fgets(line, sizeof line, stdin)) {
        std::fputc('\n', stderr);
        return false;
    }
    const std::string a(line);
    return a == "y\n" || a == "Y\n" || a == "yes\n" || a == "YES\n" || a == "Yes\n";
}

// A failed write counts even when this last flush succeeds, because ferror remembers earlier ones.
// The bit is added to the others, so status 2 becomes 6; when it is already set, no further line
// is printed.
int with_output_written(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if ((status & exit_not_done) == 0)
        error_line("cannot write the output: " + plat::cause_english(plat::last_c_error()));
    return status | exit_not_done;
}

// Each count above zero brings its own leading "; ", so the result can be appended to a sentence
// as it is, and is empty when nothing was passed over.
std::string passed_over(const scan_result& rep) {
    std::string s;
    auto add = [&](std::uint32_t n, const char* one, const char* many) {
        if (n > 0) s += "; " + count(n, one, many);
    };
    add(rep.folders_beyond_depth, "folder not entered (depth limit)",
        "folders not entered (depth limit)");
    add(rep.hidden_or_system_skipped, "hidden or system entry skipped",
        "hidden or system entries skipped");
    add(rep.unnamable_skipped, "entry skipped whose name no Windows path can hold",
        "entries skipped whose names no Windows path can hold");
    add(rep.subfolders_unsearchable, "folder could not be searched",
        "folders could not be searched");
    add(rep.excluded, "entry excluded", "entries excluded");
    add(rep.outside_sizes, "file outside the size limits", "files outside the size limits");
    add(rep.folders_other_device, "folder on another file system not entered",
        "folders on other file systems not entered");
    return s;
}

// Below 1024 the exact count stands alone; from 1024 on it follows the rounded size in brackets.
std::string bytes_text(std::uint64_t n) {
    const std::string exact = count(static_cast<long long>(n), "byte", "bytes");
    return n < 1024 ? exact : cli::human_bytes(n) + " (" + exact + ")";
}

}  // namespace ds::cli
