// The alignment search: for templates with curved sides, a dynamic
// programme puts each template corner on any boundary point so that corner
// angles and side turnings match best; the two most likely templates win.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/assert.h"
#include "solver/internal/float_order.h"
#include "solver/patch_solver.h"

namespace tv::solver {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.1415927f;
constexpr float kQuarterPi = 0.7853982f;
constexpr float kSideWeight = 0.25f;
// Marks "no link" in the 16-bit back table, so real offsets must stay below it.
constexpr std::uint16_t kNoBack = 65535;

struct AlignedPath {
    std::vector<std::size_t> points;  // boundary point per template corner
    bool mirrored = false;
};

// Finds the cheapest placement of one template's corners on the boundary. The cost is the sum of
// squared corner angle errors plus `kSideWeight` times the squared turning error of each side. The
// template and the angles are referred to, not copied, and must outlive the aligner.
class TemplateAligner {
public:
    TemplateAligner(const PatchTemplate& t, std::span<const float> angles, float positive, float negative)
        : t_(t), angles_(angles), n_(angles.size()), c_(t.corner_count), positive_(positive), negative_(negative) {}

    // Lowers `bound` to the best cost found and gives its path, if any
    // placement beats the bound.
    std::optional<AlignedPath> search(float& bound) {
        cost_.assign(c_ * n_, 0.0f);
        back_.assign(c_ * n_, kNoBack);
        std::optional<AlignedPath> best;
        for (bool mirrored : {false, true}) {
            const float sign = mirrored ? -1.0f : 1.0f;
            // Mirroring negates each turning, so the range flips too: a positive turn of 2 and a
            // negative one of -1 give [-1, 2] plainly and [-2, 1] mirrored.
            const float lo = mirrored ? -positive_ : negative_;
            const float hi = mirrored ? -negative_ : positive_;
            TV_ASSERT(lo <= hi);
            // Adds up each corner's cheapest angle match and the part of its side's turning
            // outside [lo, hi]. If even this optimistic sum reaches the bound, the orientation is
            // skipped without running the programme.
            float lower_bound = 0.0f;
            for (std::size_t k = 0; k < c_; ++k) {
                float least = kInfinity;
                for (std::size_t v = 0; v < n_; ++v) {
                    float d = wrap_angle(sign * angles_[v] - t_.corners[k].theta);
                    cost_[k * n_ + v] = d * d;
                    least = std::min(least, d * d);
                }
                float turn = t_.corners[k].turning;
                float excess = turn - std::clamp(turn, lo, hi);
                lower_bound += least + kSideWeight * excess * excess;
            }
            if (lower_bound >= bound) continue;
            // Each point is tried for corner 0. `bound` falls with every path found, so a later
            // start or the mirrored pass must be strictly cheaper to replace it.
            for (std::size_t s = 0; s < n_; ++s) {
                if (!(cost_[s] < bound)) continue;
                if (auto path = search_from(s, mirrored, bound)) best = std::move(path);
            }
        }
        return best;
    }

private:
    std::size_t point_at(std::size_t s, std::size_t off, bool mirrored) const {
        // Adding n_ before subtracting keeps the unsigned value from wrapping: mirrored, with n_ =
        // 8, s = 2 and off = 5, the result is 5.
        return mirrored ? (s + n_ - off % n_) % n_ : (s + off) % n_;
    }

    std::optional<AlignedPath> search_from(std::size_t s, bool mirrored, float& bound) {
        std::vector<float> cum(n_ + 1, 0.0f);
        for (std::size_t i = 0; i < n_; ++i) {
            float a = mirrored ? -angles_[(s + n_ - i) % n_] : angles_[(s + i) % n_];
            // A point's turning is what its signed angle lacks to a half turn: 3.0 adds about
            // 0.14, -3.0 about -0.14. `cum[b] - cum[a + 1]` is then the turning of the points
            // strictly between offsets a and b.
            cum[i + 1] = cum[i] + std::copysign(kPi, a) - a;
        }
        std::vector<float> dp(n_, kInfinity), next(n_);
        // `dp[l]` is the least cost with the latest corner at offset l from s; corner 0 is fixed
        // at offset 0.
        dp[0] = cost_[s];
        std::int64_t rem = t_.boundary_length;
        for (std::size_t k = 1; k < c_; ++k) {
            const std::size_t m = t_.corners[k - 1].between;
            // `rem` counts the points the template still needs from corner k onwards, and `last`
            // is the furthest offset that leaves them. With three sides of one inner point each, a
            // boundary length of 6 and 8 points, `rem` is 4 at k = 1, so corner 1 goes no further
            // than offset 4.
            rem -= static_cast<std::int64_t>(m + 1);
            const std::int64_t last = static_cast<std::int64_t>(n_) - rem;
            std::fill(next.begin(), next.end(), kInfinity);
            for (std::int64_t l = 0; l < last; ++l) {
                if (!(dp[l] < bound)) continue;
                for (std::int64_t off = l + static_cast<std::int64_t>(m) + 1; off <= last; ++off) {
                    if (off >= static_cast<std::int64_t>(n_)) break;
                    float t = cum[off] - cum[l + 1] - t_.corners[k - 1].turning;
                    float d = cost_[k * n_ + point_at(s, off, mirrored)] + dp[l] + kSideWeight * t * t;
                    // Cost terms are squares, so a partial cost that has reached the bound cannot
                    // recover. On a tie the smaller l stays.
                    if (d < bound && d < next[off]) {
                        next[off] = d;
                        // Links from earlier starts need no clearing: an offset with a finite cost
                        // in this run had its link written in this run, and the walk back starts
                        // from such an offset.
                        back_[k * n_ + off] = static_cast<std::uint16_t>(l);
                    }
                }
            }
            std::swap(dp, next);
        }
        const std::size_t m = t_.corners[c_ - 1].between;
        if (m >= n_) return std::nullopt;
        std::optional<AlignedPath> best;
        for (std::size_t off = 0; off + m < n_; ++off) {
            // The closing side runs from the last corner round to s, with at least m points left
            // between them.
            float t = cum[n_] - cum[off + 1] - t_.corners[c_ - 1].turning;
            float d = dp[off] + kSideWeight * t * t;
            if (!(d < bound)) continue;
            AlignedPath path{std::vector<std::size_t>(c_), mirrored};
            path.points[0] = s;
            std::size_t o = off;
            for (std::size_t l = c_ - 1; l >= 1; --l) {
                path.points[l] = point_at(s, o, mirrored);
                // Row l holds the offset of corner l - 1, so the walk goes from the last corner
                // down to corner 1.
                o = back_[l * n_ + o];
                if (o == kNoBack) return best;  // an unreachable path: cannot happen for finite costs
            }
            best = std::move(path);
            bound = d;
        }
        return best;
    }

    const PatchTemplate& t_;
    std::span<const float> angles_;
    std::size_t n_, c_;
    float positive_, negative_;
    std::vector<float> cost_;
    std::vector<std::uint16_t> back_;
};

bool has_curved_side(const PatchTemplate& t) {
    // The limit is 45 degrees of turning in either direction.
    return std::any_of(t.corners.begin(), t.corners.end(),
                       [](const TemplateCorner& c) { return std::fabs(c.turning) > kQuarterPi; });
}

}  // namespace

std::vector<PatchMapping> align_templates(const PatchTemplateLibrary& library, std::span<const float> angles,
                                          float positive_turn, float negative_turn, std::span<const PatchMapping> tried,
                                          const PatchSolverSettings& settings) {
    const std::size_t n = angles.size();
    const float two_sigma_sq = settings.sigma * settings.sigma * 2.0f;
    // Likelihood is exp(-cost / two_sigma_sq), so this is the cost at which it equals the minimum:
    // sigma 0.5 and a minimum of 0.1 give 0.5 * 2.303, about 1.15. The floor keeps the logarithm
    // finite for a minimum of zero.
    const float base_bound = -two_sigma_sq * std::log(std::max(settings.min_likelihood, 1.1754944e-38f));
    std::vector<PatchMapping> result;
    for (std::size_t c = 3; c <= n; ++c) {
        for (const PatchTemplate& record : library.with_corners(c)) {
            const TemplateRef t = &record;
            if (n < t->boundary_length || (is_restricted(*t) && !settings.allow_odd_boundaries)) continue;
            if (t->corner_count != c || !has_curved_side(*t)) continue;
            float bound = base_bound;
            // With two results held, a newcomer has to cost less than the second one.
            if (result.size() == 2) bound = std::min(base_bound, -two_sigma_sq * std::log(result[1].likelihood));
            TemplateAligner aligner(*t, angles, positive_turn, negative_turn);
            auto path = aligner.search(bound);
            if (!path) continue;
            // Points are stored ascending, and `rotation` remembers where corner 0 went: a
            // mirrored path 5, 2, 0 becomes 0, 2, 5 with rotation 2.
            const std::size_t r0 = path->points[0];
            std::sort(path->points.begin(), path->points.end());
            const std::size_t rotation = static_cast<std::size_t>(
                std::find(path->points.begin(), path->points.end(), r0) - path->points.begin());
            PatchMapping mapping{t,
                                 std::make_shared<const std::vector<std::size_t>>(std::move(path->points)),
                                 rotation,
                                 nullptr,
                                 std::exp(-bound / two_sigma_sq),
                                 path->mirrored};
            if (std::find(tried.begin(), tried.end(), mapping) != tried.end()) continue;
            result.push_back(std::move(mapping));
            std::stable_sort(result.begin(), result.end(), [](const PatchMapping& a, const PatchMapping& b) {
                return internal::total_order_key(a.likelihood) > internal::total_order_key(b.likelihood);
            });
            if (result.size() > 2) result.resize(2);
        }
    }
    return result;
}

}  // namespace tv::solver
