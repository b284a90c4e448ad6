// The seam inference run and the stop-curve peak test.

#include "inference/seam/seam_run.h"

#include <cmath>
#include <limits>

#include "inference/failure_codes.h"

namespace tv::inference::seam {
namespace {

// Changing the seed changes which of several equally scored edges is chosen, and with it the
// resulting cuts.
constexpr std::uint64_t kVisitSeed = 9401;

// Uses only unsigned 64-bit arithmetic, where overflow wraps by definition, so a seed gives the
// same sequence on every platform.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, m) by rejection, so no value is favoured.
    std::uint64_t below(std::uint64_t m) {
        // The largest multiple of m that fits; draws at or above it are repeated. For m = 10 the
        // six values from 18446744073709551610 up are rejected, which would otherwise favour
        // remainders 0 to 5. m must not be 0.
        const std::uint64_t limit = m * (std::numeric_limits<std::uint64_t>::max() / m);
        for (;;) {
            const std::uint64_t z = next();
            if (z < limit) return z % m;
        }
    }

private:
    std::uint64_t state_;
};

// Gives the upper bound for the walk's length. It agrees with `eligible` as long as state bytes
// are 0 or 1.
std::uint64_t eligible_count(const SeamGraph& graph, std::span<const std::uint8_t> state) {
    const std::size_t n = std::min(state.size(), graph.interior.size());
    std::uint64_t count = 0;
    for (std::size_t e = 0; e < n; ++e) count += graph.interior[e] != 0 && state[e] == 0 ? 1 : 0;
    return count;
}

bool eligible(const SeamGraph& graph, std::span<const std::uint8_t> state, std::size_t e) {
    return graph.interior[e] != 0 && (state[e] & 1u) == 0;
}

// The best eligible edge in visiting order; a later one wins only with a
// strictly greater score.
SeamResult<std::uint32_t> best_edge(const SeamGraph& graph, std::span<const std::uint8_t> state,
                                    std::span<const float> scores, std::span<const std::uint32_t> order) {
    std::optional<std::uint32_t> best;
    for (std::uint32_t e : order) {
        // Tested before eligibility, so a nonfinite score fails the run even on an edge that could
        // not be chosen.
        if (!std::isfinite(scores[e])) return std::unexpected(SeamError::message(failure_codes::kSeamScoreNotFinite));
        if (!eligible(graph, state, e)) continue;
        if (!best || scores[e] > scores[*best]) best = e;
    }
    if (!best) return std::unexpected(SeamError::message(failure_codes::kSeamNoEligibleEdge));
    return *best;
}

}  // namespace

std::vector<std::uint32_t> seam_visiting_order(std::size_t edges) {
    std::vector<std::uint32_t> order(edges);
    for (std::size_t i = 0; i < edges; ++i) order[i] = static_cast<std::uint32_t>(i);
    SplitMix64 random(kVisitSeed);
    // Position m - 1 is swapped with one drawn from 0 to m - 1, itself included. With fewer than
    // two edges nothing is drawn.
    for (std::size_t m = edges; m >= 2; --m) std::swap(order[m - 1], order[random.below(m)]);
    return order;
}

SeamResult<SeamRunOutput> run_seam_inference(std::shared_ptr<const SeamGraph> graph, const SeamNetwork& network,
                                             std::span<std::uint8_t> seam_state, std::uint64_t max_new_seams,
                                             const std::atomic<bool>& cancel, const SeamStepHook& after_step) {
    const SeamGraph& g = *graph;
    const RowMatrix embedding = network.encode(encoder_inputs(g));
    const std::size_t edges = g.edge_count();
    // The shape is checked before the step data is prepared from the embedding. A graph without
    // edges is refused here too.
    if (edges == 0 || embedding.rows() != static_cast<Eigen::Index>(edges) ||
        embedding.cols() != static_cast<Eigen::Index>(network.config().context_width))
        return std::unexpected(SeamError::message(failure_codes::kSeamEmbeddingShape));
    const SeamStepData data = prepare_seam_step(network, g, embedding);
    SeamStepWorkspace workspace(g, network.config().context_width);

    const std::uint64_t k = std::min(max_new_seams, eligible_count(g, seam_state));
    SeamRunOutput out;
    out.chosen_edges.reserve(k);
    out.stop_probabilities.reserve(k + 1);
    const std::vector<std::uint32_t> order = seam_visiting_order(edges);
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(SeamError::cancel());
    for (;;) {
        // Scores are computed afresh from the current state, so each choice takes the earlier ones
        // into account.
        const auto step = seam_step(g, data, workspace, seam_state);
        if (!step) return std::unexpected(SeamError::message(step.error()));
        // The logistic function: a logit of 0 gives 0.5, and one of 2 about 0.88. Very large
        // logits settle at 0 or 1, so the check below catches NaN.
        const float p = 1.0f / (1.0f + std::exp(-step->stop_logit));
        if (!std::isfinite(p)) return std::unexpected(SeamError::message(failure_codes::kSeamStopNotFinite));
        out.stop_probabilities.push_back(p);
        // Tested after the probability is stored, which gives the curve its one extra entry. With
        // k = 0 the result is a single probability and no edge.
        if (out.chosen_edges.size() == k) return out;
        const auto best = best_edge(g, seam_state, step->scores, order);
        if (!best) return std::unexpected(best.error());
        // Writes into the caller's array, which therefore stays changed even when the run is
        // cancelled or fails later.
        seam_state[*best] = 1;
        out.chosen_edges.push_back(*best);
        if (after_step) after_step(out.chosen_edges.size());
        if (cancel.load(std::memory_order_relaxed)) return std::unexpected(SeamError::cancel());
    }
}

std::optional<std::size_t> stop_curve_peak(std::span<const float> p, double stop_confidence,
                                           double min_stop_confidence) {
    const std::size_t n = p.size();
    if (n == 0) return std::nullopt;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (float x : p) {
        lo = std::fmin(lo, x);
        hi = std::fmax(hi, x);
    }
    // A flat curve must leave here, since the height below divides by hi - lo.
    if (lo >= hi || n < 3) return std::nullopt;
    std::size_t r = 1;
    while (r + 1 < n) {
        if (!(p[r] > p[r - 1])) {
            ++r;
            continue;
        }
        std::size_t j = r + 1;
        while (j < n && p[j] == p[r]) ++j;
        if (j == n) return std::nullopt;  // the plateau runs to the end
        const double height = (static_cast<double>(p[r]) - lo) / (static_cast<double>(hi) - lo);
        // The small margin keeps rounding from accepting a height that merely equals the stop
        // confidence.
        if (p[j - 1] > p[j] && p[r] >= min_stop_confidence && height - stop_confidence > 1e-12) return r;
        // Resumes at the first value that differs from the plateau, so a curve still rising there
        // is tested as a new candidate and no plateau is scanned twice.
        r = j;
    }
    return std::nullopt;
}

}  // namespace tv::inference::seam
