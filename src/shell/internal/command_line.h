#pragma once

// The process entry: answers the informational options, otherwise starts
// the application.

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace tv::shell {

// The usage lines printed by "-h" / "--help", each followed by a line break.
inline constexpr std::string_view kUsageText =
    "Launch without these options to open the application.\n"
    "\n"
    "  --help, -h                     Show this help and reverse engineering notice\n"
    "  --reverse-engineering-notice   Print the full reverse engineering notice\n"
    "\n";

// The notice carried in the program, without a trailing line break.
std::string_view reverse_engineering_notice();

struct CommandLine {
    bool wants_help = false;
    bool wants_notice = false;
};

// Looks at every argument after the program name; only exact, full matches
// of "-h", "--help" and "--reverse-engineering-notice" count.
CommandLine parse_command_line(std::span<const std::string> arguments);

// Starts the application with the process arguments and returns the exit
// status of its run.
using StartApplication = std::function<int(std::span<const std::string> arguments)>;

// Runs the process for `arguments` (program name first) and returns its exit
// status. The informational options print to `out` and start nothing;
// otherwise `start` runs the application with all arguments.
int process_entry(std::span<const std::string> arguments, std::ostream& out, const StartApplication& start);

}  // namespace tv::shell
