#pragma once

// What the proposal's clean-up passes share: the fitted view's projection
// and the proposal's border.

#include <array>
#include <cstdint>
#include <vector>

#include "inference/segmentation/segmentation.h"
#include "solver/solution_topology.h"

namespace tv::inference::patch {

inline constexpr std::uint32_t kNoVertex = 0xffffffffu;

// World points as the fitted view's camera sees them.
class ViewProjection {
public:
    explicit ViewProjection(const segmentation::SegmentationView& view);
    // In pixels of the view; not finite behind the camera.
    base::Vec2 pixel(base::Vec3 p) const;
    // Whether q lies at about p's distance from the camera, give or take
    // how far the surface seen at p runs away in depth over the pixels
    // between them (a flank that turns from the camera): a point of a guide
    // or edge hidden behind the surface at p does not.
    bool at_depth_of(base::Vec3 p, base::Vec3 q) const;

private:
    // The change of the view's depth per pixel at p's pixel, from the
    // smoother side along each axis (a silhouette beside it does not
    // count); 0 without a depth image.
    float depth_slope_at(base::Vec2 pixel) const;

    const segmentation::SegmentationView* view_;
    solver::Mat4 view_projection_;
};

// The nearest point to `q` of the segment a-b, as the parameter t in [0, 1]
// along it, and its squared distance to q.
struct SegmentPoint {
    float t = 0.0f;
    float squared_distance = 0.0f;
};
SegmentPoint nearest_on_segment(base::Vec2 a, base::Vec2 b, base::Vec2 q);

// Each vertex's neighbours along the proposal's border (the edges that one
// face alone uses); kNoVertex where it has fewer than two.
std::vector<std::array<std::uint32_t, 2>> border_neighbours(const solver::SolutionTopology& solution);

}  // namespace tv::inference::patch
