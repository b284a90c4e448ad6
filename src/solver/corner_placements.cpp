// Corner-subset placements: the loop's points ranked by how long they
// survive a simplification and by how sharply the loop turns at them; every
// level of either ranking is a corner subset on which the templates with
// that many corners are tried in all rotations and both orientations.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/normalize.h"
#include "solver/internal/float_order.h"
#include "solver/internal/vec_math.h"
#include "solver/patch_solver.h"

namespace tv::solver {

using base::Vec2;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// The largest rank there is, so survivors pass every `rank >= level` test.
constexpr std::uint32_t kSurvivor = 0xFFFFFFFFu;

// Compares contents, not pointers: two nulls are equal, and a null never equals a list, even an
// empty one.
bool same_indices(const std::shared_ptr<const std::vector<std::size_t>>& a,
                  const std::shared_ptr<const std::vector<std::size_t>>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// Step r of the simplification removes the live point closest to the chord
// of its live neighbours; the last three points survive.
std::vector<std::uint32_t> simplification_ranks(std::span<const BoundaryPoint> points) {
    const std::size_t n = points.size();
    std::vector<std::uint32_t> rank(n, kSurvivor);
    std::vector<std::size_t> prev(n), next(n);
    // A ring of neighbour links over the live points, so removing a point only relinks the two
    // beside it.
    for (std::size_t i = 0; i < n; ++i) prev[i] = (i + n - 1) % n, next[i] = (i + 1) % n;
    std::vector<bool> live(n, true);
    // Written as r + 3 < n because n - 3 would wrap for short loops. Five points give ranks 0 and
    // 1 to two of them, and the other three keep kSurvivor.
    for (std::size_t r = 0; r + 3 < n; ++r) {
        std::size_t best = n;
        float best_deviation = 0.0f;
        for (std::size_t v = 0; v < n; ++v) {
            if (!live[v]) continue;
            Vec2 p = points[prev[v]].plane, q = points[next[v]].plane, x = points[v].plane;
            float chord = internal::length2(q - p);
            // The cross product over the chord gives the distance from the chord's line. When the
            // neighbours nearly coincide there is no usable line, so the distance to p is taken
            // instead of dividing by almost zero.
            float deviation =
                chord < 1.1920929e-7f ? internal::length2(x - p) : std::fabs(internal::cross2(q - p, x - p)) / chord;
            // The strict comparison leaves a tie with the lowest index.
            if (best == n || deviation < best_deviation) best = v, best_deviation = deviation;
        }
        live[best] = false;
        rank[best] = static_cast<std::uint32_t>(r);
        next[prev[best]] = next[best];
        prev[next[best]] = prev[best];
    }
    return rank;
}

// The straightest n - 3 points get ranks 0, 1, ...; the three sharpest
// survive.
std::vector<std::uint32_t> straightness_ranks(std::span<const float> angles) {
    const std::size_t n = angles.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    // An angle of ±pi is straight, so the key is how far |angle| lies from pi: 3.0 gives about
    // 0.14 and sorts before 1.57, which gives about 1.57. Stability keeps equal angles in loop
    // order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::fabs(kPi - std::fabs(angles[a])) < std::fabs(kPi - std::fabs(angles[b]));
    });
    std::vector<std::uint32_t> rank(n, kSurvivor);
    for (std::size_t k = 0; k + 3 < n; ++k) rank[order[k]] = static_cast<std::uint32_t>(k);
    return rank;
}

struct Fit {
    // Stays at the largest float when no rotation is feasible; match_subset then gets a likelihood
    // that is practically zero.
    float cost = 3.4028235e38f;
    bool mirrored = false;
    std::size_t rotation = 0;
};

// The best rotation and orientation of `t` on the subset, if any is
// feasible (every side holds the template's least interior points).
Fit best_fit(const PatchTemplate& t, const std::vector<std::size_t>& subset, std::span<const float> angles,
             std::size_t n) {
    const std::size_t c = t.corner_count;
    Fit best;
    for (bool mirrored : {false, true}) {
        for (std::size_t r = 0; r < c; ++r) {
            bool feasible = true;
            float cost = 0.0f;
            for (std::size_t j = 0; j < c && feasible; ++j) {
                // Template corner j meets subset corner `at`. With c = 4 and r = 1 the corners
                // come as 1, 2, 3, 0, or mirrored as 1, 0, 3, 2. The added c and 2 * c keep the
                // unsigned differences from going below zero.
                std::size_t at = mirrored ? (r + c - j) % c : (r + j) % c;
                std::size_t to = mirrored ? (r + 2 * c - j - 1) % c : (r + j + 1) % c;
                // Loop points strictly between the two corners, across the wrap too: with n = 10,
                // from point 8 to point 2 is (2 - 8 + 10 - 1) % 10 = 3, namely points 9, 0 and 1.
                std::size_t between =
                    mirrored ? (subset[at] - subset[to] + n - 1) % n : (subset[to] - subset[at] + n - 1) % n;
                if (between < t.corners[j].between) feasible = false;
            }
            if (!feasible) continue;
            for (std::size_t j = 0; j < c; ++j) {
                std::size_t at = mirrored ? (r + c - j) % c : (r + j) % c;
                // Walking the loop backwards turns the other way at each corner, so the angle
                // changes sign.
                float phi = mirrored ? -angles[at] : angles[at];
                // Wrapping makes angles on either side of ±pi close: 3.1 against -3.1 differs by
                // about -0.08, not 6.2.
                float d = wrap_angle(phi - t.corners[j].theta);
                cost += d * d;
            }
            // On equal cost the earlier candidate stays: unmirrored first, then the lowest
            // rotation.
            if (cost < best.cost) best = {cost, mirrored, r};
        }
    }
    return best;
}

void match_subset(const PatchTemplateLibrary& library, const std::vector<std::size_t>& subset,
                  std::span<const float> angles, std::size_t n, const PatchSolverSettings& settings,
                  std::vector<PatchMapping>& out) {
    // Made on the first accepted template and then shared by all mappings added for this subset.
    std::shared_ptr<const std::vector<std::size_t>> shared;
    for (const PatchTemplate& record : library.with_corners(subset.size())) {
        // Mappings hold this pointer, not a copy, so the template records must outlive them.
        const TemplateRef t = &record;
        if (is_restricted(*t) && !settings.allow_odd_boundaries) continue;
        if (t->corner_count == 0 || n < t->boundary_length || t->corner_count != subset.size()) continue;
        Fit fit = best_fit(*t, subset, angles, n);
        // A cost of 0.5 with sigma 0.5 gives exp(-1), about 0.37.
        float likelihood = std::exp(-fit.cost / (2.0f * settings.sigma * settings.sigma));
        // The negated form also rejects a NaN likelihood.
        if (!(likelihood > settings.min_likelihood)) continue;
        // Both rankings can yield the same subset, as at level 0 where each holds the whole loop.
        // A repeated placement is merged and keeps the higher likelihood.
        auto same = std::find_if(out.begin(), out.end(), [&](const PatchMapping& m) {
            return m.patch_template == t && m.rotation == fit.rotation && m.mirrored == fit.mirrored && m.corners &&
                   *m.corners == subset;
        });
        if (same != out.end()) {
            same->likelihood = std::max(same->likelihood, likelihood);
            continue;
        }
        if (!shared) shared = std::make_shared<const std::vector<std::size_t>>(subset);
        out.push_back({t, shared, fit.rotation, nullptr, likelihood, fit.mirrored});
    }
}

}  // namespace

bool operator==(const PatchMapping& a, const PatchMapping& b) {
    return a.patch_template == b.patch_template && a.mirrored == b.mirrored && a.rotation == b.rotation &&
           same_indices(a.corners, b.corners) && same_indices(a.side_split, b.side_split);
}

// Signed angle from the direction of `next` to that of `previous`, in [-pi, pi]; its sign tells
// which way the loop bends. If a neighbour coincides with `at`, its direction is zero and so is
// the angle.
float interior_angle(Vec2 previous, Vec2 at, Vec2 next) {
    Vec2 u = base::normalize_or_zero(next - at);
    Vec2 v = base::normalize_or_zero(previous - at);
    return std::atan2(internal::cross2(u, v), internal::dot2(u, v));
}

float interior_angle(std::span<const Vec2> points, std::size_t i) {
    const std::size_t n = points.size();
    return interior_angle(points[(i + n - 1) % n], points[i], points[(i + 1) % n]);
}

// The deviation from straight on, with the angle's sign: pi/2 gives pi/2, -pi/2 gives -pi/2, and
// ±pi gives 0.
float turning(float angle) { return std::copysign(kPi, angle) - angle; }

LoopTurning loop_turning(std::span<const Vec2> points) {
    LoopTurning result;
    for (std::size_t i = 0; i < points.size(); ++i) {
        result.angles.push_back(interior_angle(points, i));
        const float tau = turning(result.angles.back());
        if (tau > 0.0f) result.positive += tau;
        if (tau < 0.0f) result.negative += tau;
    }
    return result;
}

// Brings x into (-pi, pi]. fmod keeps the sign of x, hence the first correction: -4 becomes about
// 2.28, and 4 becomes about -2.28.
float wrap_angle(float x) {
    float r = std::fmod(x, kTwoPi);
    if (r < 0.0f) r += kTwoPi;
    if (r > kPi) r -= kTwoPi;
    return r;
}

std::vector<PatchMapping> generate_patch_mappings(const PatchTemplateLibrary& library,
                                                  std::span<const BoundaryPoint> points,
                                                  const PatchSolverSettings& settings) {
    const std::size_t n = points.size();
    std::vector<PatchMapping> out;
    // Fewer than three points cannot form a corner subset, and the arc-length mappings are skipped
    // as well.
    if (n < 3) return out;
    std::vector<Vec2> plane(n);
    for (std::size_t i = 0; i < n; ++i) plane[i] = points[i].plane;
    std::vector<float> angles(n);
    for (std::size_t i = 0; i < n; ++i) angles[i] = interior_angle(plane, i);
    const auto simplify = simplification_ranks(points);
    const auto straight = straightness_ranks(angles);

    // Level L keeps n - L points: a loop of five is tried with 5, 4 and 3 corners.
    for (std::size_t level = 0; level + 3 <= n; ++level) {
        std::vector<std::size_t> subset;
        for (std::size_t i = 0; i < n; ++i) {
            if (simplify[i] >= level) subset.push_back(i);
        }
        const std::size_t m = subset.size();
        std::vector<float> subset_angles(m);
        for (std::size_t j = 0; j < m; ++j) {
            // Angles are measured anew between neighbours in the subset, since dropping points
            // changes the shape seen at each corner. The straightness pass below keeps the
            // full-loop angles instead.
            subset_angles[j] =
                interior_angle(plane[subset[(j + m - 1) % m]], plane[subset[j]], plane[subset[(j + 1) % m]]);
        }
        match_subset(library, subset, subset_angles, n, settings, out);
    }
    for (std::size_t level = 0; level + 3 <= n; ++level) {
        std::vector<std::size_t> subset;
        std::vector<float> subset_angles;
        for (std::size_t i = 0; i < n; ++i) {
            if (straight[i] >= level) subset.push_back(i), subset_angles.push_back(angles[i]);
        }
        match_subset(library, subset, subset_angles, n, settings, out);
    }
    // Has to come before the sort, so that these mappings are ranked with the others.
    append_arc_length_mappings(library, points, settings, out);
    // More corners come first, then higher likelihood, then the shorter template boundary; full
    // ties keep the order of generation.
    std::stable_sort(out.begin(), out.end(), [](const PatchMapping& a, const PatchMapping& b) {
        if (a.patch_template->corner_count != b.patch_template->corner_count) {
            return a.patch_template->corner_count > b.patch_template->corner_count;
        }
        auto la = internal::total_order_key(a.likelihood), lb = internal::total_order_key(b.likelihood);
        if (la != lb) return la > lb;
        return a.patch_template->boundary_length < b.patch_template->boundary_length;
    });
    return out;
}

}  // namespace tv::solver
