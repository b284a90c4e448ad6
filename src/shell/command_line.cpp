/*
 * Answers the help and notice options on `out` and returns 0 without starting the application;
 * otherwise hands the full argument list to `start` and returns its status.
 */
#include "shell/internal/command_line.h"

#include <ostream>

#include "base/assets.h"

namespace tv::shell {

std::string_view reverse_engineering_notice() {
    // A missing asset gives an empty notice. Trailing line ends are cut because process_entry adds
    // one itself.
    std::string_view notice = base::asset("notice.txt").value_or("");
    while (!notice.empty() && (notice.back() == '\n' || notice.back() == '\r')) notice.remove_suffix(1);
    return notice;
}

CommandLine parse_command_line(std::span<const std::string> arguments) {
    CommandLine command_line;
    // Index 0 is the program name; unknown arguments are passed over here.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "-h" || arguments[i] == "--help") command_line.wants_help = true;
        if (arguments[i] == "--reverse-engineering-notice") command_line.wants_notice = true;
    }
    return command_line;
}

int process_entry(std::span<const std::string> arguments, std::ostream& out, const StartApplication& start) {
    const CommandLine command_line = parse_command_line(arguments);
    if (command_line.wants_help) out << kUsageText;
    if (command_line.wants_help || command_line.wants_notice) {
        out << reverse_engineering_notice() << '\n';
        out.flush();
        return 0;
    }
    return start(arguments);
}

}  // namespace tv::shell
