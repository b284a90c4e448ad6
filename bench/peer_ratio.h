#pragma once

// Side-by-side figures against another library doing the same job on the
// same input. A benchmark program that includes this header defines its main
// with TV_BENCH_MAIN_WITH_PEERS(pairs): the usual console table, then one
// line per pair with both wall times and their ratio (ours / peer; below 1
// ours is faster). With --benchmark_repetitions the medians are compared, and
// the line gives the ratio's noise: the standard error of the ratio of the
// medians, in percent, from each side's coefficient of variation cv over its
// n repetitions (a median's standard error is about 1.2533 · cv / sqrt(n);
// the ratio's, the two sides' combined). A ratio whose noise is above 5 %
// does not tell a change of a few percent.
//
// Pool cases run inside pool_arena(), so that both sides get the same number
// of threads whatever the machine has. Every pair names the threads each
// side ran on, printed beside its ratio: a ratio means little without them.
// A side on all threads counts those TBB may run at once, which follows the
// CPUs the process may run on (taskset, cgroups), not the machine's; so
// does a pool side, whose arena of kPoolThreads gets no more workers than
// that (pinned to two CPUs it runs on two).
//
// Pairs name runs without their min_time and repeats parts: how long and how
// often a case was run is not what it measured. A pair of which only one
// side ran still gets its line, so that a misspelt name shows instead of
// leaving a gap.

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

namespace tv::bench {

// Threads of the pool cases on both sides.
inline constexpr int kPoolThreads = 4;
// A side that uses every hardware thread (a library's own pool).
inline constexpr int kAllThreads = 0;

inline tbb::task_arena& pool_arena() {
    static tbb::task_arena arena(kPoolThreads);
    return arena;
}

// CPUs this process may run on.
inline int affinity_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
    return CPU_COUNT(&set);
}

// Threads TBB runs at once in this process: its default arena's, or fewer
// under a global_control limit, and no more than the CPUs the process may
// run on now. TBB sizes its default arena from the CPUs once, when it first
// starts; a process pinned to fewer afterwards runs those workers on fewer.
inline int tbb_threads() {
    const int arena =
        static_cast<int>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    return std::min(arena, affinity_cpus());
}

// Threads a side given as `threads` ran on.
inline int threads_of(int threads) { return threads == kAllThreads ? tbb_threads() : std::min(threads, tbb_threads()); }

// A run's name as pairs give it: without how long or how many times it was
// made to run.
inline std::string pair_name(const benchmark::BenchmarkReporter::Run& run) {
    benchmark::BenchmarkName name = run.run_name;
    name.min_time.clear();
    name.min_warmup_time.clear();
    name.repetitions.clear();
    return name.str();
}

// Two runs by their benchmark names, e.g. "BM_Validate/1000/real_time", and the
// threads each ran on.
struct PeerPair {
    const char* ours;
    const char* peer;
    int ours_threads;
    int peer_threads;
};

class PeerRatioReporter final : public benchmark::ConsoleReporter {
public:
    explicit PeerRatioReporter(std::span<const PeerPair> pairs) : pairs_(pairs.begin(), pairs.end()) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string name = pair_name(run);
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = seconds;
                // A percentage aggregate holds its value as it is, not per
                // iteration.
                if (run.aggregate_name == "cv" && run.aggregate_unit == benchmark::kPercentage && run.repetitions > 0)
                    median_errors_[name] =
                        1.2533 * run.real_accumulated_time / std::sqrt(static_cast<double>(run.repetitions));
            } else {
                last_[name] = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        bool header = false;
        for (const PeerPair& pair : pairs_) {
            const double* ours = find(pair.ours);
            const double* peer = find(pair.peer);
            if (ours == nullptr && peer == nullptr) continue;
            if (!header) {
                out << "\nSide by side (wall time per iteration; " << affinity_cpus() << " CPUs for this process of "
                    << std::thread::hardware_concurrency() << " hardware threads, all-thread cases on "
                    << threads_of(kAllThreads) << ", pool cases on " << threads_of(pool_arena().max_concurrency())
                    << ")\n";
                out << line("ours / peer", "ours ms", "peer ms", "ratio", "noise", "threads");
                header = true;
            }
            const std::string label = std::string(pair.ours) + " / " + pair.peer;
            const std::string threads =
                std::to_string(threads_of(pair.ours_threads)) + " / " + std::to_string(threads_of(pair.peer_threads));
            const bool both = ours != nullptr && peer != nullptr && *peer > 0.0;
            out << line(label, ms_text(ours), ms_text(peer), both ? fixed(*ours / *peer, 2) : "-", noise_text(pair),
                        threads);
        }
        out.flush();
    }

private:
    static std::string fixed(double v, int decimals) {
        char text[64];
        std::snprintf(text, sizeof(text), "%.*f", decimals, v);
        return text;
    }
    static std::string ms_text(const double* seconds) { return seconds ? fixed(*seconds * 1e3, 3) : "not run"; }
    static std::string line(const std::string& label, const std::string& ours, const std::string& peer,
                            const std::string& ratio, const std::string& noise, const std::string& threads) {
        char text[512];
        std::snprintf(text, sizeof(text), "%-52s %12s %12s %8s %7s %9s\n", label.c_str(), ours.c_str(), peer.c_str(),
                      ratio.c_str(), noise.c_str(), threads.c_str());
        return text;
    }
    // The ratio's noise in percent, "-" without repetitions on both sides.
    std::string noise_text(const PeerPair& pair) const {
        const auto ours = median_errors_.find(pair.ours);
        const auto peer = median_errors_.find(pair.peer);
        if (ours == median_errors_.end() || peer == median_errors_.end()) return "-";
        return fixed(100.0 * std::sqrt(ours->second * ours->second + peer->second * peer->second), 1) + "%";
    }

    const double* find(const std::string& name) const {
        if (const auto m = medians_.find(name); m != medians_.end()) return &m->second;
        if (const auto l = last_.find(name); l != last_.end()) return &l->second;
        return nullptr;
    }

    std::vector<PeerPair> pairs_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> last_;
    // Relative standard errors of the medians of repeated runs.
    std::map<std::string, double> median_errors_;
};

inline int run_with_peers(int argc, char** argv, std::span<const PeerPair> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PeerRatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tv::bench

#define TV_BENCH_MAIN_WITH_PEERS(pairs) \
    int main(int argc, char** argv) { return ::tv::bench::run_with_peers(argc, argv, pairs); }
