#pragma once

// One event a line. Tagged components pass their bracketed prefix as part of
// the text ("[InferenceService] worker started"). Each line is written with
// one call, so lines from different threads do not interleave.

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tv::base {

void write_stdout_line(std::string_view line);
void write_stderr_line(std::string_view line);

template <class... Args>
void log_info(fmt::format_string<Args...> format, Args&&... args) {
    write_stdout_line(fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) {
    write_stderr_line(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tv::base
