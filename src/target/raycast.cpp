#include "target/raycast.h"

#include <cmath>
#include <limits>

#include "base/assert.h"
#include "target/target_bvh.h"
#include "target/validate.h"

namespace tv::target {
namespace {

float length(Vec3 v) { return std::sqrt(dot(v, v)); }

Vec3 triangle_normal(const TargetGeometry& g, std::uint32_t t) {
    TV_ASSERT(3 * std::uint64_t(t) + 2 < g.indices.size());
    const Vec3 p = g.positions[g.indices[3 * t]];
    const Vec3 q = g.positions[g.indices[3 * t + 1]];
    const Vec3 r = g.positions[g.indices[3 * t + 2]];
    const Vec3 n = cross(q - p, r - p);
    const float l = length(n);
    return l > 0.0f ? n * (1.0f / l) : Vec3{};
}

}  // namespace

TargetRayHit raycast(const TargetData& data, Vec3 origin, Vec3 direction) {
    const auto* pieces = std::get_if<TargetMeshPieces>(&data);
    if (pieces == nullptr) return {};
    TV_ASSERT(pieces->size() <= kMaxTargetPieces);
    TargetRayHit best;
    float best_distance = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const TargetGeometry& piece = (*pieces)[i];
        if (!piece.bvh) return {};
        if (piece.bvh->bvh.nodes().empty()) continue;
        const auto hit = piece.bvh->bvh.traverse_ray(origin, direction, std::numeric_limits<float>::infinity());
        if (!hit) continue;
        const float distance = length(hit->point - origin);
        if (!(distance < best_distance)) continue;
        best_distance = distance;
        best.hit = 1;
        best.triangle = piece.bvh->piece_triangle(hit->triangle);
        best.point = hit->point;
        best.normal = triangle_normal(piece, best.triangle);
        best.piece = std::uint16_t(i);
    }
    return best;
}

}  // namespace tv::target
