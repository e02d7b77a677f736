// ds_private_mounts COMMAND [ARG...]: runs the command in a mount namespace of its
// own (as the core tests that mount do), so that script tests mount where no one
// else sees it. DS_MOUNTS tells the command "private", or why not.
#include "support/private_mounts.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ds_private_mounts COMMAND [ARG...]\n");
        return 2;
    }
    const std::string& error = ds::testing::enter_private_mount_namespace();
    (void)::setenv("DS_MOUNTS", error.empty() ? "private" : ("not private: " + error).c_str(), 1);
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "ds_private_mounts: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
