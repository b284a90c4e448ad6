#pragma once

// Sends standard output to /dev/null while it lives: the patch solver
// prints an error line for every loop it cannot fill, which a run over
// many loops (the benchmarks, the tests and the training bindings, which
// read outcomes) would otherwise flood its output with.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tv::base {

class MutedStdout {
public:
    MutedStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), close(null);
    }
    ~MutedStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) dup2(saved_, 1), close(saved_);
    }
    MutedStdout(const MutedStdout&) = delete;
    MutedStdout& operator=(const MutedStdout&) = delete;

private:
    int saved_ = -1;
};

}  // namespace tv::base
