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

// An aggregate of repeated runs: `name` is "median" (a time, per
// iteration) or "cv" (a fraction, as it is).
Run aggregate_of(const std::string& function, const std::string& name, double value) {
    Run run = run_of(function, "", "", name == "cv" ? 0.0 : value);
    run.run_type = Run::RT_Aggregate;
    run.run_name.repetitions = "repeats:4";
    run.repetitions = 4;
    run.aggregate_name = name;
    run.iterations = 1;
    if (name == "cv") {
        run.aggregate_unit = benchmark::kPercentage;
        run.real_accumulated_time = value;
    }
    return run;
}

// With repetitions (named in the runs' names, which pairs leave out) the
// medians are compared, and the ratio's noise is the standard error of the
// medians' ratio: here 1.2533 · sqrt(0.03² + 0.04²) / sqrt(4) = 3.1 %. A
// side without repetitions leaves it open.
TEST(PeerRatio, RepeatedRunsGiveTheMediansRatioAndItsNoise) {
    const PeerPair pairs[] = {{"BM_Rays", "BM_PeerRays", 1, 1}, {"BM_Once", "BM_PeerOnce", 1, 1}};
    const std::string text =
        table(pairs, {aggregate_of("BM_Rays", "mean", 99.0), aggregate_of("BM_Rays", "median", 30.0),
                      aggregate_of("BM_Rays", "cv", 0.03), aggregate_of("BM_PeerRays", "median", 40.0),
                      aggregate_of("BM_PeerRays", "cv", 0.04), run_of("BM_Once", "", "", 10.0),
                      run_of("BM_PeerOnce", "", "", 20.0)});
    const std::string repeated = line_of(text, "BM_Rays / BM_PeerRays");
    ASSERT_FALSE(repeated.empty()) << text;
    EXPECT_NE(repeated.find(" 0.75 "), std::string::npos) << repeated;
    EXPECT_NE(repeated.find(" 3.1% "), std::string::npos) << repeated;
    const std::string once = line_of(text, "BM_Once / BM_PeerOnce");
    EXPECT_NE(once.find(" 0.50       - "), std::string::npos) << once;
    EXPECT_NE(text.find("ratio   noise"), std::string::npos) << text;
}

TEST(PeerRatio, PairWithOneSideMissingStillGetsItsLine) {
    const PeerPair pairs[] = {{"BM_Build/1000", "BM_Misspelt/1000", 1, 1}, {"BM_Other/1", "BM_PeerOther/1", 1, 1}};
    const std::string text = table(pairs, {run_of("BM_Build", "1000", "", 20.0)});
    const std::string line = line_of(text, "BM_Build/1000 / BM_Misspelt/1000");
    ASSERT_FALSE(line.empty()) << text;
    EXPECT_NE(line.find("not run"), std::string::npos) << line;
    EXPECT_TRUE(line_of(text, "BM_Other/1 / BM_PeerOther/1").empty()) << "neither side ran: filtered out\n" << text;
}

// Pins this process to its first `count` CPUs while it lives, then gives
// it back the CPUs it had: the tests share one process, and a test after
// this one must start on all of them.
class PinnedCpus {
public:
    explicit PinnedCpus(int count) {
        if (sched_getaffinity(0, sizeof(allowed_), &allowed_) != 0) return;
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &allowed_)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        }
        restore_ = true;
        is_pinned_ = CPU_COUNT(&pinned) == count && sched_setaffinity(0, sizeof(pinned), &pinned) == 0;
    }
    ~PinnedCpus() {
        if (restore_) sched_setaffinity(0, sizeof(allowed_), &allowed_);
    }
    PinnedCpus(const PinnedCpus&) = delete;
    PinnedCpus& operator=(const PinnedCpus&) = delete;

    bool is_pinned() const { return is_pinned_; }

private:
    cpu_set_t allowed_;
    bool restore_ = false;
    bool is_pinned_ = false;
};

// Pinned to one CPU, a side on all threads ran on one, and so did a pool
// side: its arena gets no worker beyond the CPUs.
TEST(PeerRatio, AllThreadsAreTheCpusThisProcessMayUse) {
    const PinnedCpus pinned(1);
    ASSERT_TRUE(pinned.is_pinned()) << "cannot pin to one CPU";
    const PeerPair pairs[] = {{"BM_Build/1000", "BM_PeerBuild/1000", kAllThreads, kPoolThreads}};
    const std::string text =
        table(pairs, {run_of("BM_Build", "1000", "", 20.0), run_of("BM_PeerBuild", "1000", "", 40.0)});
    const std::string line = line_of(text, "BM_Build/1000 / BM_PeerBuild/1000");
    ASSERT_FALSE(line.empty()) << text;
    EXPECT_TRUE(line.ends_with(" 1 / 1")) << line;
    EXPECT_NE(text.find("1 CPUs for this process"), std::string::npos) << text;
    EXPECT_NE(text.find("all-thread cases on 1, pool cases on 1)"), std::string::npos) << text;
}

// Pinned to two CPUs, fewer than the pool's threads, the pool sides ran on
// two; a side on one thread stays on one.
TEST(PeerRatio, PoolSidesRunOnNoMoreThreadsThanTheCpus) {
    static_assert(kPoolThreads > 2);
    if (affinity_cpus() < 2) GTEST_SKIP() << "needs two CPUs";
    const PinnedCpus pinned(2);
    ASSERT_TRUE(pinned.is_pinned()) << "too few CPUs to pin to";
    const PeerPair pairs[] = {{"BM_Rays/pool:1", "BM_PeerRays/pool:1", kPoolThreads, kPoolThreads},
                              {"BM_Rays/pool:0", "BM_PeerRays/pool:0", 1, 1}};
    const std::string text = table(pairs, {run_of("BM_Rays", "pool:1", "", 10.0), run_of("BM_PeerRays", "pool:1", "", 20.0),
                                           run_of("BM_Rays", "pool:0", "", 30.0), run_of("BM_PeerRays", "pool:0", "", 40.0)});
    EXPECT_TRUE(line_of(text, "BM_Rays/pool:1 / BM_PeerRays/pool:1").ends_with(" 2 / 2")) << text;
    EXPECT_TRUE(line_of(text, "BM_Rays/pool:0 / BM_PeerRays/pool:0").ends_with(" 1 / 1")) << text;
    EXPECT_NE(text.find("pool cases on 2)"), std::string::npos) << text;
}

}  // namespace
}  // namespace tv::bench
