#pragma once

// Files and processes for the save and read tests: the shared temporary
// folder and file helpers, and running a checker program with a fixed
// argument list.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

extern char** environ;

namespace tv::document::test_support {

using namespace tv::test_support;

// Runs `argv` (looked up in PATH) with its output discarded unless
// `keep_output`; the exit status, or -1 when the program cannot be started.
inline int run_program(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    if (WIFEXITED(status)) {
        // posix_spawnp reports a missing program as exit status 127.
        return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
    }
    return -2;
}

}  // namespace tv::document::test_support
