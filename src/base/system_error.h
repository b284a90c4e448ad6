#pragma once

// Texts for failed system calls. Each names what was attempted, on which
// file, and the operating system's reason, so that a log line or an error
// detail can be acted on without a debugger:
//   "cannot open /home/ana/model.tv3: No such file or directory"

#include <string>
#include <string_view>

namespace tv::base {

// `reason` as strerror words it, safe to call from any thread.
std::string system_error_reason(int error_number);

// "cannot <operation> <path>: <reason>". `operation` is a verb phrase
// ("open", "rename over"); an empty `path` is left out.
std::string system_error_text(std::string_view operation, std::string_view path, int error_number);

// The same for a call on an open descriptor, naming the file the descriptor
// refers to (or "descriptor <fd>" when that cannot be found out).
std::string descriptor_error_text(std::string_view operation, int fd, int error_number);

}  // namespace tv::base
