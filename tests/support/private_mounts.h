// A mount namespace of this process's own, for tests that mount: no other process
// (test, user, the machine) sees their mounts, and a killed test leaves nothing
// mounted, as the namespace ends with its last process.
#pragma once

#ifndef _WIN32

#include <string>

namespace ds::testing {

// Moves the calling thread into a new mount namespace from which no mount or
// unmount propagates to any other namespace, the first time it is called; later
// calls give the first call's answer. Empty when that worked, otherwise why not
// (not root, no namespaces, a root mount shared with the machine that cannot be
// made private), for a test's skip message.
//
// The program keeps its mount table open once read, and an open table goes on
// showing the namespace it was opened in: call this before anything reads it.
// Including scoped_mount.h does so before main.
const std::string& enter_private_mount_namespace();

}  // namespace ds::testing

#endif
