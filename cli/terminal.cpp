#include "cli/terminal.h"

#include <atomic>
#include <csignal>
#include <cstdio>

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
    static bool installed = false;
    if (!installed) SetConsoleCtrlHandler(on_console_event, TRUE);
    installed = true;
#else
    // A terminal closed (SIGHUP) or a polite kill (SIGTERM) stops like Ctrl-C.
    struct sigaction sa {};
    sa.sa_handler = note_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = second_ends ? SA_RESETHAND : 0;
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&set, sig);
    }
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

void prepare_console() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
#else
    // A reader of stdout that goes away makes the writes fail (EPIPE), which
    // the program reports, instead of ending it by SIGPIPE.
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool read_stdin(const std::function<void(std::string_view)>& take) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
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
        LocalFree(wide);
        return out;
    }
#endif
    for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
    return out;
}

}  // namespace ds::cli
