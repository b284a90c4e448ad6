#pragma once

// The layouts the occlusion ray index's any-hit query walks, made from the
// binary tree after its build (bake/occlusion_ray_index.h).

#include <span>
#include <vector>

#include "bake/occlusion_ray_index.h"

namespace tv::bake::internal {

// Hits at or below this distance do not count (the surface a ray starts on).
inline constexpr float kEpsilon = 1e-7f;

struct AnyHitLayout {
    std::vector<OcclusionBlock> blocks;
    std::vector<OcclusionWideNode> nodes;  // node 0 is the root
};

// The blocks of every leaf (each leaf starting a block; its `block` set)
// and the eight-wide form of the tree whose root is nodes[0].
AnyHitLayout make_any_hit_layout(std::vector<OcclusionNode>& nodes, std::span<const OcclusionTriangle> triangles);

}  // namespace tv::bake::internal
