#pragma once

// Side-by-side figures against another library doing the same job on the
// same input. A benchmark program that includes this header defines its main
// with TV_BENCH_MAIN_WITH_PEERS(pairs): the usual console table, then one
// line per pair with both wall times and their ratio (ours / peer; below 1
// ours is faster). With --benchmark_repetitions the medians are compared.
//
// Pool cases run inside pool_arena(), so that both sides get the same number
// of threads whatever the machine has. Every pair names the threads each
// side ran on, printed beside its ratio: a ratio means little without them.

#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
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

// Two runs by their full benchmark names, e.g. "BM_Validate/1000", and the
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
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = seconds;
            } else {
                last_[name] = seconds;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool header = false;
        for (const PeerPair& pair : pairs_) {
            const double* ours = find(pair.ours);
            const double* peer = find(pair.peer);
            if (ours == nullptr || peer == nullptr || *peer <= 0.0) continue;
            if (!header) {
                std::printf("\nSide by side (wall time per iteration; %u hardware threads, pool cases on %d)\n",
                            std::thread::hardware_concurrency(), kPoolThreads);
                std::printf("%-52s %12s %12s %8s %9s\n", "ours / peer", "ours ms", "peer ms", "ratio", "threads");
                header = true;
            }
            const std::string label = std::string(pair.ours) + " / " + pair.peer;
            const std::string threads = thread_text(pair.ours_threads) + " / " + thread_text(pair.peer_threads);
            std::printf("%-52s %12.3f %12.3f %8.2f %9s\n", label.c_str(), *ours * 1e3, *peer * 1e3, *ours / *peer,
                        threads.c_str());
        }
        std::fflush(stdout);
    }

private:
    static std::string thread_text(int threads) {
        return std::to_string(threads == kAllThreads ? static_cast<int>(std::thread::hardware_concurrency()) : threads);
    }

    const double* find(const std::string& name) const {
        if (const auto m = medians_.find(name); m != medians_.end()) return &m->second;
        if (const auto l = last_.find(name); l != last_.end()) return &l->second;
        return nullptr;
    }

    std::vector<PeerPair> pairs_;
    std::map<std::string, double> medians_;
    std::map<std::string, double> last_;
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
