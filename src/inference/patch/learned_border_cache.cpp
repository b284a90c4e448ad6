// One kept entry, process-wide, behind a lock: fill requests run on the one
// inference worker, tests and benchmarks on threads of their own.

#include "inference/patch/internal/learned_border_cache.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace tv::inference::patch {
namespace {

// Pairs the input of one run with the borders it gave, and hands those borders back when a later
// input compares equal. Features and depth are copied into vectors because the input holds only
// spans, whose memory may be gone by the next request. An entry is replaced whole, so borders
// never sit beside another run's input.
struct KeptBorders {
    const RegionFieldNet* net = nullptr;
    std::vector<segmentation::NormalFeature> features;
    std::vector<float> depth;
    std::int32_t width = 0;
    std::int32_t height = 0;
    segmentation::LearnedRegionParams params;
    segmentation::LearnedBorders borders;
};

std::mutex kept_mutex;
std::optional<KeptBorders> kept;

bool same_feature(const segmentation::NormalFeature& a, const segmentation::NormalFeature& b) {
    return a.feature0 == b.feature0 && a.feature1 == b.feature1 && a.covered == b.covered;
}

bool made_from(const KeptBorders& entry, const LearnedBorderInput& input) {
    // The net is matched by address, not by its weights. Equal sizes must be established before
    // memcmp, which reads that many floats from both arrays; bitwise, a NaN matches itself but 0.0
    // differs from -0.0.
    return entry.net == input.net && entry.width == input.width && entry.height == input.height &&
           entry.params == input.params &&
           std::ranges::equal(entry.features, input.features, same_feature) &&
           entry.depth.size() == input.depth.size() &&
           (input.depth.empty() ||
            std::memcmp(entry.depth.data(), input.depth.data(), input.depth.size() * sizeof(float)) == 0);
}

}  // namespace

std::optional<segmentation::LearnedBorders> kept_learned_borders(const LearnedBorderInput& input) {
    const std::lock_guard lock(kept_mutex);
    if (!kept || !made_from(*kept, input)) return std::nullopt;
    // The returned copy is made while the lock is still held.
    return kept->borders;
}

void keep_learned_borders(const LearnedBorderInput& input, const segmentation::LearnedBorders& borders) {
    // Built before locking, so other threads don't wait for these copies.
    KeptBorders entry{.net = input.net,
                      .features = {input.features.begin(), input.features.end()},
                      .depth = {input.depth.begin(), input.depth.end()},
                      .width = input.width,
                      .height = input.height,
                      .params = input.params,
                      .borders = borders};
    const std::lock_guard lock(kept_mutex);
    kept = std::move(entry);
}

void forget_learned_borders() {
    const std::lock_guard lock(kept_mutex);
    kept.reset();
}

}  // namespace tv::inference::patch
