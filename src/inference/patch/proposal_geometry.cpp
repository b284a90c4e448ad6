// The proposal's projection and border (see the header).

#include "inference/patch/internal/proposal_geometry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/normalize.h"
#include "solver/layout.h"

namespace tv::inference::patch {

// Compares points with the depth image of a segmentation view and finds the border of a solved
// patch. ViewProjection multiplies the projection and view matrices once and reuses the product
// for each pixel lookup; at_depth_of combines it with depth_slope_at to judge whether two points
// lie about equally far from the camera. The object keeps a pointer to the view, which must
// therefore outlive it, and the matrix does not follow later changes to the camera.
// nearest_on_segment and border_neighbours use none of this state.
ViewProjection::ViewProjection(const segmentation::SegmentationView& view)
    : view_(&view),
      view_projection_(solver::multiply(solver::projection_matrix(view.camera, view.width, view.height),
                                        solver::view_matrix(view.camera))) {}

base::Vec2 ViewProjection::pixel(base::Vec3 p) const {
    return solver::project_to_pixel(p, view_projection_, view_->width, view_->height);
}

bool ViewProjection::at_depth_of(base::Vec3 p, base::Vec3 q) const {
    const float depth = base::vector_length(p - view_->camera.position);
    // The larger of the fixed tolerance and 2 percent of the distance: at depth 10 with a
    // tolerance of 0.05 the slack starts at 0.2.
    float slack = std::max(view_->depth_tolerance, depth * 0.02f);
    const base::Vec2 a = pixel(p), b = pixel(q);
    const float apart = std::hypot(a.x - b.x, a.y - b.y);
    // A tilted surface changes depth between the two pixels, so the slack grows with their
    // separation: a slope of 0.03 over 5 pixels adds 0.15. The slope is taken at p, so swapping p
    // and q can change the answer.
    if (std::isfinite(apart)) slack += depth_slope_at(a) * apart;
    return std::fabs(base::vector_length(q - view_->camera.position) - depth) <= slack;
}

float ViewProjection::depth_slope_at(base::Vec2 at) const {
    const std::int64_t w = view_->width, h = view_->height;
    if (w < 3 || h < 3 || view_->depth.size() != static_cast<std::size_t>(w * h)) return 0.0f;
    // The negated test also rejects NaN. The limits leave room for both neighbours after rounding:
    // with w = 100, x is at most 98 and x + 1 is the last column.
    if (!(at.x >= 1.0f && at.y >= 1.0f && at.x <= static_cast<float>(w - 2) && at.y <= static_cast<float>(h - 2)))
        return 0.0f;
    const auto x = static_cast<std::int64_t>(std::lround(at.x)), y = static_cast<std::int64_t>(std::lround(at.y));
    const auto depth = [&](std::int64_t i, std::int64_t j) { return view_->depth[static_cast<std::size_t>(j * w + i)]; };
    const float d = depth(x, y);
    if (!std::isfinite(d)) return 0.0f;
    // The smaller of the two one-sided steps, each only where it is finite.
    const auto step = [&](float before, float after) {
        const float back = std::isfinite(before) ? std::fabs(d - before) : INFINITY;
        const float ahead = std::isfinite(after) ? std::fabs(after - d) : INFINITY;
        // At a silhouette one neighbour lies on another surface, and the smaller step ignores that
        // jump: a depth of 5 between 4.9 and 9 gives 0.1. With no finite neighbour the step is 0.
        const float smaller = std::fmin(back, ahead);
        return std::isfinite(smaller) ? smaller : 0.0f;
    };
    return std::hypot(step(depth(x - 1, y), depth(x + 1, y)), step(depth(x, y - 1), depth(x, y + 1)));
}

SegmentPoint nearest_on_segment(base::Vec2 a, base::Vec2 b, base::Vec2 q) {
    const base::Vec2 ab = b - a, aq = q - a;
    const float ll = ab.x * ab.x + ab.y * ab.y;
    // A segment of zero length takes t = 0, which avoids the division and measures from a. For a =
    // (0, 0), b = (10, 0) and q = (12, 3), t clamps to 1 and the squared distance is 13.
    const float t = ll > 0.0f ? std::clamp((aq.x * ab.x + aq.y * ab.y) / ll, 0.0f, 1.0f) : 0.0f;
    const base::Vec2 c = a + ab * t;
    return {t, (q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y)};
}

std::vector<std::array<std::uint32_t, 2>> border_neighbours(const solver::SolutionTopology& solution) {
    const std::size_t count = solution.vertices ? solution.vertices->size() : 0;
    std::vector<std::array<std::uint32_t, 2>> neighbours(count, {kNoVertex, kNoVertex});
    if (!solution.faces || !solution.corners) return neighbours;
    const std::vector<std::uint32_t>& corners = *solution.corners;
    const auto each_edge = [&](auto&& visit) {
        std::size_t first = 0;
        for (const solver::SolutionFace& face : *solution.faces) {
            const std::size_t n = face.vertex_count;
            // Ends the walk at the first face whose corners run past the array. Both walks below
            // stop at the same face, so the use counts match the edges visited later.
            if (first + n > corners.size()) return;
            for (std::size_t i = 0; i < n; ++i) visit(corners[first + i], corners[first + (i + 1) % n]);
            first += n;
        }
    };
    const auto key = [](std::uint32_t a, std::uint32_t b) {
        // The smaller vertex goes in the high half, so edges 3-7 and 7-3 share one key whichever
        // way a face runs.
        return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
    };
    std::unordered_map<std::uint64_t, int> uses;
    each_edge([&](std::uint32_t a, std::uint32_t b) { ++uses[key(a, b)]; });
    const auto add = [&](std::uint32_t v, std::uint32_t other) {
        if (v >= count) return;
        auto& slots = neighbours[v];
        if (slots[0] == kNoVertex) {
            slots[0] = other;
        } else if (slots[1] == kNoVertex) {
            slots[1] = other;
        }
    };
    each_edge([&](std::uint32_t a, std::uint32_t b) {
        // An edge used by one face lies on the border. Two quads that share an edge leave six such
        // edges, and each of the six vertices gets both slots filled.
        if (uses[key(a, b)] != 1) return;
        add(a, b);
        add(b, a);
    });
    return neighbours;
}

}  // namespace tv::inference::patch
