// Guide snapping of a fill proposal (see the header). Distances are in
// pixels of the fitted view, the grid the regions were found on.

#include "inference/patch/internal/guide_snapping.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "inference/patch/internal/proposal_geometry.h"

namespace tv::inference::patch {
namespace {

// A new vertex this close to a guide lies on the guide: the regions'
// borders follow the guide's pixels to within a pixel or two of
// quantisation, so a patch side that should run along the guide can lie
// beside it, or cross it where the guide bends.
constexpr float kGuideSnapPixels = 3.5f;
// How far a border vertex between two guide vertices may have been laid off
// the guide and still be taken back onto it: the patch sides are laid
// straight between their corners, so where a guide rounds a corner a side
// can cut the curve by about the corner's radius.
constexpr float kGuideBorderPixels = 48.0f;

// The point of the guides nearest to `p` as the camera sees it, when one is
// within `radius` pixels and at about p's depth (not a part of a guide
// hidden behind the surface there).
std::optional<base::Vec3> guide_point_near(const segmentation::SegmentationView& view, const ViewProjection& projection,
                                           base::Vec3 p, float radius) {
    const base::Vec2 q = projection.pixel(p);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
    std::optional<base::Vec3> best;
    float best_d = radius * radius;
    for (const auto& stroke : view.guides)
        for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
            const base::Vec2 a = projection.pixel(stroke[i]);
            const base::Vec2 b = projection.pixel(stroke[i + 1]);
            if (!std::isfinite(a.x + a.y + b.x + b.y)) continue;
            const SegmentPoint near = nearest_on_segment(a, b, q);
            if (!(near.squared_distance <= best_d)) continue;
            const base::Vec3 on = stroke[i] + (stroke[i + 1] - stroke[i]) * near.t;
            if (!projection.at_depth_of(p, on)) continue;
            best_d = near.squared_distance;
            best = on;
        }
    return best;
}

}  // namespace

void snap_to_guides(solver::SolutionTopology& solution, const segmentation::SegmentationView& view) {
    if (view.guides.empty() || !solution.vertices) return;
    const ViewProjection projection(view);
    auto vertices = std::make_shared<std::vector<solver::SolutionVertex>>(*solution.vertices);
    std::vector<bool> on_guide(vertices->size(), false);
    for (std::size_t i = 0; i < vertices->size(); ++i) {
        solver::SolutionVertex& v = (*vertices)[i];
        if (v.kind != solver::SolutionVertex::Kind::New) continue;
        if (const auto on = guide_point_near(view, projection, v.position, kGuideSnapPixels)) {
            v.position = *on;
            on_guide[i] = true;
        }
    }
    const std::vector<std::array<std::uint32_t, 2>> neighbours = border_neighbours(solution);
    for (std::size_t i = 0; i < vertices->size(); ++i) {
        solver::SolutionVertex& v = (*vertices)[i];
        if (v.kind != solver::SolutionVertex::Kind::New || on_guide[i]) continue;
        const auto [a, b] = neighbours[i];
        if (a == kNoVertex || b == kNoVertex || !on_guide[a] || !on_guide[b]) continue;
        if (const auto on = guide_point_near(view, projection, v.position, kGuideBorderPixels)) v.position = *on;
    }
    solution.vertices = std::move(vertices);
}

}  // namespace tv::inference::patch
