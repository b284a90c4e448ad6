// The side-by-side table of the benchmark programs, fed runs as the library
// reports them.

#include "peer_ratio.h"

#include <sched.h>

#include <sstream>

#include <gtest/gtest.h>

namespace tv::bench {
namespace {

using Run = benchmark::BenchmarkReporter::Run;

// One iteration of `function`/`args` that took `ms`, run for `min_time`
// ("" when the case keeps the default).
Run run_of(const std::string& function, const std::string& args, const std::string& min_time, double ms) {
    Run run;
    run.run_name.function_name = function;
    run.run_name.args = args;
    run.run_name.min_time = min_time;
    run.iterations = 1;
    run.time_unit = benchmark::kMillisecond;
    run.real_accumulated_time = ms / 1e3;
    return run;
}

// The table's text after `runs`.
std::string table(std::span<const PeerPair> pairs, const std::vector<Run>& runs) {
    PeerRatioReporter reporter(pairs);
    std::ostringstream out;
    std::ostringstream errors;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&errors);
    reporter.ReportRuns(runs);
    reporter.Finalize();
    const std::string text = out.str();
    const std::size_t side = text.find("Side by side");
    return side == std::string::npos ? std::string() : text.substr(side);
}

// The table line that starts with `label`, or "" when there is none.
std::string line_of(const std::string& text, const std::string& label) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(label + " ")) return line;
    }
    return {};
}

TEST(PeerRatio, PairsFindRunsWithALongerMinimumTime) {
    const PeerPair pairs[] = {{"BM_Build/1000", "BM_PeerBuild/1000", 1, 1}};
    const std::string text =
        table(pairs, {run_of("BM_Build", "1000", "min_time:3.000", 20.0), run_of("BM_PeerBuild", "1000", "", 40.0)});
    const std::string line = line_of(text, "BM_Build/1000 / BM_PeerBuild/1000");
    ASSERT_FALSE(line.empty()) << text;
    EXPECT_NE(line.find("20.000"), std::string::npos) << line;
    EXPECT_NE(line.find("40.000"), std::string::npos) << line;
    EXPECT_NE(line.find(" 0.50 "), std::string::npos) << line;
}

TEST(PeerRatio, PairWithOneSideMissingStillGetsItsLine) {
    const PeerPair pairs[] = {{"BM_Build/1000", "BM_Misspelt/1000", 1, 1}, {"BM_Other/1", "BM_PeerOther/1", 1, 1}};
    const std::string text = table(pairs, {run_of("BM_Build", "1000", "", 20.0)});
    const std::string line = line_of(text, "BM_Build/1000 / BM_Misspelt/1000");
    ASSERT_FALSE(line.empty()) << text;
    EXPECT_NE(line.find("not run"), std::string::npos) << line;
    EXPECT_TRUE(line_of(text, "BM_Other/1 / BM_PeerOther/1").empty()) << "neither side ran: filtered out\n" << text;
}

// Pinned to one CPU (each test runs in a process of its own, and TBB reads
// the CPUs when it first starts), a side on all threads ran on one.
TEST(PeerRatio, AllThreadsAreTheCpusThisProcessMayUse) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const PeerPair pairs[] = {{"BM_Build/1000", "BM_PeerBuild/1000", kAllThreads, kPoolThreads}};
    const std::string text =
        table(pairs, {run_of("BM_Build", "1000", "", 20.0), run_of("BM_PeerBuild", "1000", "", 40.0)});
    const std::string line = line_of(text, "BM_Build/1000 / BM_PeerBuild/1000");
    ASSERT_FALSE(line.empty()) << text;
    EXPECT_TRUE(line.ends_with(" 1 / " + std::to_string(kPoolThreads))) << line;
    EXPECT_NE(text.find("1 CPUs for this process"), std::string::npos) << text;
    EXPECT_NE(text.find("all-thread cases on 1,"), std::string::npos) << text;
}

}  // namespace
}  // namespace tv::bench
