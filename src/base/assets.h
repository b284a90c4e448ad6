#pragma once

#include <optional>
#include <string_view>

namespace tv::base {

// The bytes of a file that was compiled into the program from assets/,
// looked up by its path under assets/ ("translations/en.json"). The bytes
// live for the whole process. Nothing when no such file was embedded.
std::optional<std::string_view> asset(std::string_view name);

}  // namespace tv::base
