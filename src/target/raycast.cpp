#include "target/raycast.h"

#include <array>
#include <cmath>
#include <limits>

#include "base/assert.h"
#include "base/vec_length.h"
#include "target/target_bvh.h"
#include "target/validate.h"

namespace tv::target {
namespace {


// From the corners the ray query read (the piece's positions, copied), so
// that the normal costs no further reads of the index list.
Vec3 triangle_normal(const std::array<Vec3, 3>& corners) {
    const auto& [p, q, r] = corners;
    const Vec3 n = cross(q - p, r - p);
    const float l = base::vector_length(n);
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
        const float distance = base::vector_length(hit->point - origin);
        if (!(distance < best_distance)) continue;
        best_distance = distance;
        best.hit = 1;
        best.triangle = piece.bvh->piece_triangle(hit->triangle);
        best.point = hit->point;
        best.normal = triangle_normal(piece.bvh->bvh.hit_corners(*hit));
        best.piece = std::uint16_t(i);
    }
    return best;
}

}  // namespace tv::target
