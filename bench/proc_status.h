// A field of /proc/self/status in KiB (VmRSS, VmHWM, ...), for the benchmarks'
// memory figures; -1 when it cannot be read.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ds::bench {

inline long long status_kib(std::string_view key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        const std::string_view l(line);
        if (l.size() > key.size() && l.substr(0, key.size()) == key && l[key.size()] == ':')
            kb = std::atoll(line + key.size() + 1);
    }
    std::fclose(f);
    return kb;
}

}  // namespace ds::bench
