/*
 * Turns a 2D polyline into points spaced along its length, with its sharp bends kept as points.
 * find_path_corners cleans the input and fills a PolylinePath, whose arc_lengths run parallel to
 * its points; plan_path_segments reads its corners and shares a segment count among the spans
 * between them; subdivide_polyline_spans then samples each span through path_point_at_arc_length.
 * A plan holds indices into the path it was made from, so both must be passed on together.
 * simplify_polyline and polyline_point_at_length work on bare point lists and need none of this.
 */
#include "solver/path_geometry.h"
#include "base/normalize.h"
#include "solver/internal/float_order.h"
#include "solver/internal/vec_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv::solver {

using base::Vec2;

namespace {

using internal::dot2;
using internal::total_order_key;

float squared_distance_to_segment(Vec2 p, Vec2 s, Vec2 e) {
    Vec2 d = e - s;
    float len2 = dot2(d, d);
    // A segment this short has no usable direction, and dividing by len2 could blow up, so the
    // distance to its start stands in.
    if (len2 <= 1.1920929e-7f) return dot2(p - s, p - s);
    float t = std::clamp(dot2(p - s, d) / len2, 0.0f, 1.0f);
    Vec2 q = s + d * t - p;
    return dot2(q, q);
}

}  // namespace

// Starts from the two end points and keeps the farthest point of a range whenever it strays more
// than the tolerance from the chord, then treats both halves alike. With (0,0), (1,0.1), (2,0) and
// tolerance 0.2, the squared distance 0.01 is under 0.04, so the middle point goes. Short input or
// an unusable tolerance returns the points unchanged.
std::vector<Vec2> simplify_polyline(const std::vector<Vec2>& points, float tolerance) {
    if (points.size() < 3 || !std::isfinite(tolerance) || !(tolerance > 0.0f)) return points;
    std::vector<bool> keep(points.size(), false);
    keep.front() = keep.back() = true;
    std::vector<std::pair<std::size_t, std::size_t>> stack{{0, points.size() - 1}};
    while (!stack.empty()) {
        auto [s, e] = stack.back();
        stack.pop_back();
        if (e <= s + 1) continue;
        std::size_t far = s + 1;
        float best = squared_distance_to_segment(points[far], points[s], points[e]);
        for (std::size_t i = s + 2; i < e; ++i) {
            float d = squared_distance_to_segment(points[i], points[s], points[e]);
            // Only a strictly greater distance replaces the best, so the lowest index wins a tie.
            if (total_order_key(d) > total_order_key(best)) best = d, far = i;
        }
        if (best > tolerance * tolerance) {
            keep[far] = true;
            stack.push_back({s, far});
            stack.push_back({far, e});
        }
    }
    // Ranges come off the stack out of path order; collecting by flag restores it.
    std::vector<Vec2> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (keep[i]) out.push_back(points[i]);
    }
    return out;
}

// Needs one arc length per point, in ascending order. With arc lengths 0, 2, 5 and s = 3, the
// search lands on index 2 and t is 1/3 of the last segment. Values of s beyond either end give
// that end point, since both f and t are clamped.
Vec2 path_point_at_arc_length(const PolylinePath& path, float s) {
    const auto& a = path.arc_lengths;
    const std::size_t count = a.size();
    if (count == 0) return {};
    if (count == 1) return path.points[0];
    std::size_t f = static_cast<std::size_t>(std::upper_bound(a.begin(), a.end(), s) - a.begin());
    f = std::clamp<std::size_t>(f, 1, count - 1);
    float span = a[f] - a[f - 1];
    float t = span > 0.0f ? std::clamp((s - a[f - 1]) / span, 0.0f, 1.0f) : 0.0f;
    return path.points[f - 1] + (path.points[f] - path.points[f - 1]) * t;
}

std::optional<PolylinePath> find_path_corners(std::vector<Vec2> points, float window, float angle) {
    if (points.size() < 2) return std::nullopt;
    for (Vec2 p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    }
    PolylinePath path;
    for (Vec2 p : points) {
        // Points closer than 1e-4 to the last kept one are skipped, so repeated points add no
        // zero-length steps to the arc lengths.
        if (path.points.empty() || dot2(p - path.points.back(), p - path.points.back()) >= 1e-8f)
            path.points.push_back(p);
    }
    if (path.points.size() < 2) return std::nullopt;
    float total = 0.0f;
    path.arc_lengths.push_back(0.0f);
    for (std::size_t i = 1; i < path.points.size(); ++i) {
        Vec2 d = path.points[i] - path.points[i - 1];
        total += std::sqrt(dot2(d, d));
        path.arc_lengths.push_back(total);
    }
    if (!(total >= 1e-5f) || !std::isfinite(total)) return std::nullopt;
    Vec2 ends = path.points.back() - path.points.front();
    path.closed = dot2(ends, ends) < 1e-8f;
    // The reach on each side of a point is at least 0.5 but never over a quarter of the path,
    // which takes precedence: window 3 on a path of length 8 gives 2. The angle is in radians and
    // stays below pi, where a larger angle still means a smaller cosine.
    const float e = std::min(std::max(window, 0.5f), total / 4.0f);
    const float c = std::cos(std::min(std::max(angle, 0.05f), 3.0f));

    struct Candidate {
        float score;
        std::uint32_t index;
    };
    std::vector<Candidate> candidates;
    const std::size_t n = path.points.size();
    for (std::size_t i = 1; n >= 3 && i + 1 < n; ++i) {
        float u_pos = path.arc_lengths[i];
        float a, b;
        if (path.closed) {
            a = std::fmod(u_pos - e, total);
            // fmod keeps the sign of its first argument, so a position before the start is moved
            // up by one full length.
            if (a < 0.0f) a += total;
            b = std::fmod(u_pos + e, total);
            if (b < 0.0f) b += total;
        } else {
            if (u_pos < e || total - u_pos < e) continue;
            a = u_pos - e;
            b = u_pos + e;
        }
        Vec2 u = base::normalize_or_zero(path.points[i] - path_point_at_arc_length(path, a));
        Vec2 v = base::normalize_or_zero(path_point_at_arc_length(path, b) - path.points[i]);
        // The cosine of the turn between the incoming and outgoing directions: 1 when straight, 0
        // at a right angle, -1 at a reversal. Lower therefore means sharper.
        float score = dot2(u, v);
        if (score < c) candidates.push_back({score, static_cast<std::uint32_t>(i)});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        auto kx = total_order_key(x.score), ky = total_order_key(y.score);
        return kx != ky ? kx < ky : x.index < y.index;
    });
    // Corners are accepted greedily, sharpest first, so a blunt bend cannot displace a sharper one
    // nearby. With e = 2, a corner at 10 blocks a candidate at 12.5, as 2.5 is below 3. The order
    // of this list matters: plan_path_segments takes its corners from the front.
    path.corners.push_back(0);
    for (const Candidate& cand : candidates) {
        float u_pos = path.arc_lengths[cand.index];
        if (u_pos < e || total - u_pos < e) continue;
        bool apart = std::all_of(path.corners.begin(), path.corners.end(),
                                 [&](std::uint32_t k) { return std::fabs(path.arc_lengths[k] - u_pos) >= 1.5f * e; });
        if (apart) path.corners.push_back(cand.index);
    }
    path.corners.push_back(static_cast<std::uint32_t>(n - 1));
    return path;
}

std::optional<SegmentPlan> plan_path_segments(const PolylinePath& path, std::uint32_t segments) {
    if (path.points.empty() || (path.closed && segments < 3)) return std::nullopt;
    const auto last = static_cast<std::uint32_t>(path.points.size() - 1);
    SegmentPlan plan;
    plan.breakpoints.push_back(0);
    std::size_t found = path.corners.size() >= 2 ? path.corners.size() - 2 : 0;
    std::size_t take = std::min<std::size_t>(segments > 0 ? segments - 1 : 0, found);
    for (std::size_t i = 0; i < take; ++i) plan.breakpoints.push_back(path.corners[1 + i]);
    plan.breakpoints.push_back(last);
    // The corners arrive by sharpness, while spans need ascending path positions.
    std::sort(plan.breakpoints.begin(), plan.breakpoints.end());
    const std::size_t spans = plan.breakpoints.size() - 1;
    if (spans == 1) {
        plan.counts = {std::max(segments, 1u)};
        return plan;
    }
    plan.counts.assign(spans, 1);
    // There are at least two spans here, which takes segments >= spans, so the subtraction cannot
    // wrap. Each remaining segment goes to the span whose pieces are currently longest: lengths 6
    // and 2 with four segments go from counts 1, 1 to 2, 1 and then 3, 1.
    for (std::size_t left = segments - spans; left > 0; --left) {
        std::size_t best = 0;
        float best_value = 0.0f;
        for (std::size_t j = 0; j < spans; ++j) {
            float length = path.arc_lengths[plan.breakpoints[j + 1]] - path.arc_lengths[plan.breakpoints[j]];
            float value = length / static_cast<float>(plan.counts[j]);
            if (j == 0 || total_order_key(value) > total_order_key(best_value)) best = j, best_value = value;
        }
        ++plan.counts[best];
    }
    return plan;
}

std::vector<Vec2> subdivide_polyline_spans(const PolylinePath& path, const SegmentPlan& plan) {
    std::vector<Vec2> out;
    const auto& a = path.arc_lengths;
    for (std::size_t j = 0; j < plan.counts.size(); ++j) {
        std::uint32_t b0 = plan.breakpoints[j];
        std::uint32_t b1 = plan.breakpoints[j + 1];
        std::uint32_t k = plan.counts[j];
        // Each span adds its start but not its end, which the next span adds, so breakpoints
        // appear once and exactly. The result has one point more than the sum of the counts.
        out.push_back(path.points[b0]);
        for (std::uint32_t m = 1; m < k; ++m) {
            float s = a[b0] + (a[b1] - a[b0]) * static_cast<float>(m) / static_cast<float>(k);
            out.push_back(path_point_at_arc_length(path, s));
        }
    }
    out.push_back(path.points.back());
    return out;
}

Vec2d polyline_point_at_length(const std::vector<Vec2d>& points, double t) {
    if (points.empty()) return {};
    if (points.size() == 1) return points[0];
    auto length = [](Vec2d a, Vec2d b) { return std::hypot(b.x - a.x, b.y - a.y); };
    double total = 0.0;
    for (std::size_t i = 1; i < points.size(); ++i) total += length(points[i - 1], points[i]);
    // g is the distance still to walk. For segments of length 3 and 1 with t = 0.875, it starts at
    // 3.5, drops to 0.5 after the first and lands halfway along the second. If rounding leaves
    // some over, the last point is returned.
    double g = std::clamp(t, 0.0, 1.0) * total;
    for (std::size_t i = 1; i < points.size(); ++i) {
        double l = length(points[i - 1], points[i]);
        if (l > 1e-12 && g <= l) {
            return {points[i - 1].x + (points[i].x - points[i - 1].x) * g / l,
                    points[i - 1].y + (points[i].y - points[i - 1].y) * g / l};
        }
        g -= l;
    }
    return points.back();
}

}  // namespace tv::solver
