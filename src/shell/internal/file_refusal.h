#pragma once

// Files named on the command line that are not opened, and what the user
// is told about them.

#include <optional>
#include <string>

#include "shell/app_handler.h"

namespace tv::shell {

// Why `path` cannot be opened as a file (missing, a folder, a FIFO, a
// device, ...); nothing for a regular file, links followed. Never opens it.
std::optional<RefusedFile> refusal_of(const std::string& path);

// The reason for standard error, in English ("there is no such file").
std::string refusal_reason(const RefusedFile& refused);

// The notice in the UI language, naming the file and the reason.
std::string refusal_notice(const RefusedFile& refused);

}  // namespace tv::shell
