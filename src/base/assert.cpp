#include "base/assert.h"

#include <cstdio>
#include <cstdlib>

namespace tv::base {

void panic(std::string_view message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tv::base
