/*
 * Both functions report to standard error and then abort, so destructors and atexit handlers do
 * not run.
 */
#include "base/assert.h"

#include <cstdio>
#include <cstdlib>

namespace tv::base {

void panic(std::string_view message) {
    // abort need not flush stdio buffers, so pending output is written first.
    std::fflush(stdout);
    // The precision bounds the read, as a string_view need not end in a null.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

void assertion_failed(std::string_view condition, std::string_view file, int line, std::string_view hint) {
    std::fflush(stdout);
    std::fprintf(stderr, "assertion failed: %.*s\n  at %.*s:%d\n", static_cast<int>(condition.size()), condition.data(),
                 static_cast<int>(file.size()), file.data(), line);
    if (!hint.empty()) std::fprintf(stderr, "  hint: %.*s\n", static_cast<int>(hint.size()), hint.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tv::base
