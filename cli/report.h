// What the command line's phases share to report: the exit status's bits, a
// line on stderr, counts in words and the answer to a question.
#pragma once

#include <string>

namespace ds::cli {

// Exit status: 1 alone, or the sum of the bits below (0 = everything done).
constexpr int exit_done = 0;
constexpr int exit_usage = 1;
constexpr int exit_unread = 2;    // a folder, subfolder or file could not be read
constexpr int exit_not_done = 4;  // a copy stayed, or the export, results file or output failed
constexpr int exit_stopped = 8;

// "dupsweeper-cli: WHAT" on stderr.
void error_line(const std::string& what);
// "1 file", "2 files".
[[nodiscard]] std::string count(long long n, const char* one, const char* many);
// The answer to the question just asked on stderr: false for anything but y /
// yes, and on Ctrl-C.
[[nodiscard]] bool answered_yes();

}  // namespace ds::cli
