// What the command line needs of its console, on POSIX and on Windows: Ctrl-C,
// whether a stream is a terminal, binary and UTF-8 output, UTF-8 arguments.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ds::cli {

// Installs the Ctrl-C handler (on POSIX also for SIGTERM and SIGHUP) and makes
// sure they reach it. With second_ends true a second one ends the program at
// once; otherwise every one only sets the flag.
void install_interrupt_handler(bool second_ends = true);
// True once Ctrl-C was pressed (or SIGTERM or SIGHUP came).
[[nodiscard]] bool interrupted();

// Whether the stream (0 stdin, 1 stdout, 2 stderr) is a terminal.
[[nodiscard]] bool is_terminal(int fd);
// Sets up the streams: stdout writes bytes unchanged; on Windows the console's
// output code page is UTF-8 (for stderr) until the program ends, then what it
// was; elsewhere a closed stdout fails writes instead of ending the program.
void prepare_console();
// Writes UTF-8 text to stdout: on a Windows console as UTF-16 through
// WriteConsoleW, which shows every character whatever the code page (a
// sequence split between two calls is completed by the next); elsewhere, and
// when stdout is redirected, the bytes unchanged. False when the write failed.
[[nodiscard]] bool write_stdout(std::string_view utf8);
// Standard input to its end, bytes unchanged, handed to `take` a piece at a
// time as it comes; false on a read error.
[[nodiscard]] bool read_stdin(const std::function<void(std::string_view)>& take);
// The program's arguments (without argv[0]) as UTF-8 bytes; on Windows taken
// from the wide command line, elsewhere the bytes as given.
[[nodiscard]] std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace ds::cli
