/*
 * Checks how the process entry reads its arguments: an informational option prints text, answers
 * status 0 and starts nothing, while other command lines go whole to the application start, whose
 * status becomes the result. The run helper gathers status, output and the arguments of each start
 * in one Outcome, so a row can check what did not happen as well as what did. Near misses of the
 * option names are tried on the parser directly.
 */
#include "shell/internal/command_line.h"

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::shell {
namespace {

struct Outcome {
    int status;
    std::string out;
    std::vector<std::vector<std::string>> starts;  // the arguments of each start
};

// Runs the entry with a stand-in for the application that answers
// `start_status`.
Outcome run(std::vector<std::string> arguments, int start_status = 7) {
    std::ostringstream out;
    Outcome outcome{};
    // The callback records its arguments before it answers, so an empty starts list proves that
    // nothing was launched. The default status 7 cannot be confused with the 0 of a printed help.
    outcome.status = process_entry(arguments, out, [&](std::span<const std::string> given) {
        outcome.starts.emplace_back(given.begin(), given.end());
        return start_status;
    });
    outcome.out = out.str();
    return outcome;
}

TEST(CommandLine, InformationalOptions) {
    const std::string notice = std::string(reverse_engineering_notice()) + "\n";
    // Help is the usage text, then the notice and one newline. A command line asking for both
    // therefore still holds the notice once.
    const std::string help = std::string(kUsageText) + notice;
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
    };
    const Row rows[] = {
        {"help", {"tavrilo", "--help"}, help},
        {"short help", {"tavrilo", "-h"}, help},
        {"help after other arguments", {"tavrilo", "model.tv3", "other", "--help"}, help},
        {"notice", {"tavrilo", "--reverse-engineering-notice"}, notice},
        {"help and notice print each once", {"tavrilo", "-h", "--reverse-engineering-notice", "--help"}, help},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome result = run(row.arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, row.out);
        EXPECT_TRUE(result.starts.empty());
    }
}

TEST(CommandLine, OnlyExactMatchesAreOptions) {
    for (const char* argument : {"--HELP", "-H", "--helpme", "--help=1", "-help", " --help", "--reverse-engineering"}) {
        SCOPED_TRACE(argument);
        const CommandLine parsed = parse_command_line(std::vector<std::string>{"tavrilo", argument});
        EXPECT_FALSE(parsed.wants_help);
        EXPECT_FALSE(parsed.wants_notice);
    }
    // The program name itself is never an option.
    EXPECT_FALSE(parse_command_line(std::vector<std::string>{"--help"}).wants_help);
}

TEST(CommandLine, UsageTextIsExact) {
    EXPECT_EQ(kUsageText,
              "Launch without these options to open the application.\n\n"
              "  --help, -h                     Show this help and reverse engineering notice\n"
              "  --reverse-engineering-notice   Print the full reverse engineering notice\n\n");
    EXPECT_FALSE(reverse_engineering_notice().empty());
    // The entry adds the final newline itself, so one at the end of the notice would print a blank
    // line.
    EXPECT_NE(reverse_engineering_notice().back(), '\n');
}

TEST(CommandLine, OtherwiseStartsTheApplicationWithEveryArgument) {
    const std::vector<std::vector<std::string>> rows = {
        {"tavrilo"},
        {"tavrilo", "model.tv3"},
        {"tavrilo", "--HELP", "--help=1", "second"},
        {},
    };
    for (const std::vector<std::string>& arguments : rows) {
        SCOPED_TRACE(arguments.size());
        for (const int status : {0, 1}) {
            const Outcome result = run(arguments, status);
            // The run's status is the process's: a failed start is not a success.
            EXPECT_EQ(result.status, status);
            EXPECT_EQ(result.out, "");
            // Exactly one start with the same list, program name included. For the empty row that
            // is one start with no arguments, not zero starts.
            EXPECT_EQ(result.starts, std::vector<std::vector<std::string>>{arguments});
        }
    }
}

}  // namespace
}  // namespace tv::shell
