#pragma once

// Error values. Every subsystem declares its own error enumerations (or small
// variant records) with the exact user- or log-facing messages, and a free
// function `message(Error)` that returns that text. Fallible functions return
// `std::expected<T, Error>`; operations without a value return `Status<Error>`.

#include <expected>
#include <string_view>

namespace tv::base {

template <class E>
using Status = std::expected<void, E>;

}  // namespace tv::base
