/*
 * Wraps the console and the standard streams so that the callers need no platform code of their
 * own. Signals and console events only raise a counter, which the program polls through
 * interrupted(). Output goes through write_stdout, which relies on prepare_console having set
 * stdout's mode or ignored SIGPIPE first. On Windows, the saved code page and the tail of a cut
 * UTF-8 sequence are kept between calls.
 */
#include "cli/terminal.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include "base/text.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace ds::cli {

namespace {

// Atomic because it is raised in a signal handler, or on Windows in a thread the system starts for
// the event. Nothing here resets it.
std::atomic<int> g_interrupts{0};
std::atomic<bool> g_second_ends{true};

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    const int n = ++g_interrupts;
    // FALSE hands the event on to the default handler, which ends the program.
    return (n > 1 && g_second_ends.load()) ? FALSE : TRUE;
}
#else
extern "C" void note_interrupt(int) { ++g_interrupts; }
#endif

}  // namespace

void install_interrupt_handler(bool second_ends) {
    g_second_ends = second_ends;
#ifdef _WIN32
    // SetConsoleCtrlHandler adds an entry at each call, so it is called once; later calls only
    // change g_second_ends.
    static bool installed = false;
    if (!installed) SetConsoleCtrlHandler(on_console_event, TRUE);
    installed = true;
#else
    // A terminal closed (SIGHUP) or a polite kill (SIGTERM) stops like Ctrl-C.
    struct sigaction sa {};
    sa.sa_handler = note_interrupt;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action for the signal that came, so a second SIGINT ends
    // the program while a first SIGTERM is still only counted. Without SA_RESTART a blocked read
    // fails, which lets answered_yes return on Ctrl-C.
    sa.sa_flags = second_ends ? SA_RESETHAND : 0;
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&set, sig);
    }
    // A blocked mask is inherited from the parent process and would keep the handler from running.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

bool interrupted() { return g_interrupts.load() != 0; }

bool is_terminal(int fd) {
#ifdef _WIN32
    return _isatty(fd) != 0;
#else
    return isatty(fd) != 0;
#endif
}

#ifdef _WIN32
namespace {

UINT g_old_output_cp = 0;

void restore_code_page() {
    if (g_old_output_cp != 0) SetConsoleOutputCP(g_old_output_cp);
}

// The length of the text without a UTF-8 sequence cut off at its end.
std::size_t whole_sequences(std::string_view s) {
    // Counts the continuation bytes at the end. For "a", E2, 82 it is 1; the lead E2 needs 3 bytes
    // but has 2, so the result is 1 and only "a" is ready.
    std::size_t back = 0;
    while (back < s.size() && back < 4 &&
           (static_cast<unsigned char>(s[s.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back == s.size()) return s.size();
    const auto lead = static_cast<unsigned char>(s[s.size() - 1 - back]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return need > back + 1 ? s.size() - 1 - back : s.size();
}

}  // namespace
#endif

void prepare_console() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    const UINT now = GetConsoleOutputCP();
    if (now != 0 && now != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        g_old_output_cp = now;
        std::atexit(restore_code_page);
    }
#else
    // A reader of stdout that goes away makes the writes fail (EPIPE), which
    // the program reports, instead of ending it by SIGPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool write_stdout(std::string_view utf8) {
#ifdef _WIN32
    static std::string pending;  // the start of a sequence the last call cut
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which sends redirected output to fwrite below.
    if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
        pending.append(utf8);
        const std::size_t n = whole_sequences(pending);
        const std::u16string text = from_utf8(std::string_view(pending).substr(0, n));
        pending.erase(0, n);
        for (std::size_t done = 0; done < text.size();) {
            DWORD wrote = 0;
            const DWORD ask =
                static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 14));
            // WriteConsoleW may take less than asked, hence the loop; a count of 0 would repeat
            // forever.
            if (!WriteConsoleW(out, text.data() + done, ask, &wrote, nullptr) || wrote == 0)
                return false;
            done += wrote;
        }
        return true;
    }
#endif
    // Success may only mean buffered: a full disk can first show at the flush in
    // with_output_written.
    return std::fwrite(utf8.data(), 1, utf8.size(), stdout) == utf8.size();
}

bool read_stdin(const std::function<void(std::string_view)>& take) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    // The buffer is reused for each piece, so `take` must copy what it wants to keep.
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) take(std::string_view(buf, n));
    return std::ferror(stdin) == 0;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> out;
#ifdef _WIN32
    (void)argv;
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide) {
        for (int i = 1; i < n; ++i)
            out.push_back(to_utf8(reinterpret_cast<const char16_t*>(wide[i])));
        // One block holds the array and its strings, so it is freed only after the conversion.
        LocalFree(wide);
        return out;
    }
#endif
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

}  // namespace ds::cli
