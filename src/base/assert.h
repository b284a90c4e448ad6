#pragma once

#include <string_view>

namespace tv::base {

// Stops the program after writing `message` and a line break to standard
// error. For broken invariants and caller bugs only; anything the outside
// world can get wrong is an error value instead.
[[noreturn]] void panic(std::string_view message);

// The failure path of TV_ASSERT and TV_ASSERT_MSG: writes
//   assertion failed: <condition>
//     at <file>:<line>
//     hint: <hint>          (only when `hint` is not empty)
// to standard error and stops the program.
[[noreturn]] void assertion_failed(std::string_view condition, std::string_view file, int line,
                                   std::string_view hint = {});

}  // namespace tv::base

// Checks an internal invariant; on failure prints "assertion failed: <cond>"
// and where, and stops the program.
#define TV_ASSERT(cond) ((cond) ? static_cast<void>(0) : ::tv::base::assertion_failed(#cond, __FILE__, __LINE__))

// Checks a precondition that a caller can break. `hint` tells the caller how
// to fix the call; it is evaluated only when the check fails.
#define TV_ASSERT_MSG(cond, hint) \
    ((cond) ? static_cast<void>(0) : ::tv::base::assertion_failed(#cond, __FILE__, __LINE__, (hint)))
