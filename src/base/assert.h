#pragma once

#include <string_view>

namespace tv::base {

// Stops the program after writing `message` and a line break to standard
// error. For broken invariants and caller bugs only; anything the outside
// world can get wrong is an error value instead.
[[noreturn]] void panic(std::string_view message);

}  // namespace tv::base

// Checks an internal invariant; on failure prints "assertion failed: <cond>"
// and stops the program.
#define TV_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : ::tv::base::panic("assertion failed: " #cond))
