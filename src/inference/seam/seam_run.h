#pragma once

// The seam inference run on one piece's graph: the network encodes every
// edge once, then proposes seam edges one at a time (the best-scoring
// eligible interior edge, ties broken by a fixed seeded visiting order)
// while recording the stop probability before every choice. The stop curve
// then decides how many of the proposed edges to keep.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "inference/seam/seam_graph.h"
#include "inference/seam/seam_network.h"

namespace tv::inference::seam {

struct SeamRunOutput {
    std::vector<std::uint64_t> chosen_edges;  // in the order chosen
    // Entry i: the stop probability when i edges had been chosen; one entry
    // more than chosen_edges.
    std::vector<float> stop_probabilities;
};

// `seam_state` holds one byte per graph edge (1 for a seam) and receives
// the chosen edges. At most min(max_new_seams, eligible edges) are chosen,
// so the walk is bounded by the graph's edge count. A cancelled run returns
// the cancel error and nothing of the walk. `after_step`, when given, is
// called after each chosen edge with the count chosen so far, before the
// cancel flag is read.
using SeamStepHook = std::function<void(std::size_t chosen)>;
SeamResult<SeamRunOutput> run_seam_inference(std::shared_ptr<const SeamGraph> graph, const SeamNetwork& network,
                                             std::span<std::uint8_t> seam_state, std::uint64_t max_new_seams,
                                             const std::atomic<bool>& cancel, const SeamStepHook& after_step = {});

// The order in which edges are visited when choosing: 0 .. edges-1
// shuffled by Fisher-Yates with SplitMix64 from seed 9401.
std::vector<std::uint32_t> seam_visiting_order(std::size_t edges);

// The first strict interior local maximum (a plateau rising from the left
// and falling on the right; its first index) whose value reaches
// min_stop_confidence and whose height relative to the curve's range
// exceeds stop_confidence. Nothing for a flat or short curve. Each index is
// looked at a bounded number of times.
std::optional<std::size_t> stop_curve_peak(std::span<const float> p, double stop_confidence,
                                           double min_stop_confidence);

}  // namespace tv::inference::seam
