#pragma once

// Sends standard output to /dev/null while it lives: loops without a fill
// print the patch solver's error line, and runs over many loops read
// outcomes, not lines.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tv::solver::test {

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

}  // namespace tv::solver::test
