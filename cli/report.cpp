#include "cli/report.h"

#include <cstdio>

namespace ds::cli {

void error_line(const std::string& what) {
    std::fprintf(stderr, "dupsweeper-cli: %s\n", what.c_str());
}

std::string count(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool answered_yes() {
    std::fflush(stderr);
    char line[64];
    if (!std::fgets(line, sizeof line, stdin)) {
        std::fputc('\n', stderr);
        return false;
    }
    const std::string a(line);
    return a == "y\n" || a == "Y\n" || a == "yes\n" || a == "YES\n" || a == "Yes\n";
}

}  // namespace ds::cli
