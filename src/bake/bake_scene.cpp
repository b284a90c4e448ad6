// Bake targets and the projection of texels onto them.
//
// The projection looks both ways along the cage normal: in front first,
// then behind, where a hit nearer than the front one wins, because the
// target may lie on either side of the cage. Each pass keeps the nearest
// hit over all targets; list order only breaks exact ties.

#include "bake/bake_scene.h"

#include <cmath>
#include <limits>

#include "base/normalize.h"
#include "editmesh/octahedral.h"

namespace tv::bake {

namespace {

constexpr float kNudge = 1e-4f;
constexpr float kInf = std::numeric_limits<float>::infinity();

Vec3 hit_normal(const BakeTarget& target, std::uint32_t triangle) {
    const auto normals = target.bvh->triangle_normals();
    if (triangle < normals.size()) return normals[triangle];
    const auto& p = *target.positions;
    const auto& i = *target.indices;
    const Vec3 a = p[i[3 * triangle]], b = p[i[3 * triangle + 1]], c = p[i[3 * triangle + 2]];
    return base::normalize_or_self(base::cross(b - a, c - a));
}

}  // namespace

BakeTarget make_bake_target(const target::TargetGeometry& piece) {
    BakeTarget t;
    t.positions = std::make_shared<const std::vector<Vec3>>(piece.positions.vector());
    const std::uint64_t triangles = piece.triangle_count();
    const target::BitVec& hidden = piece.triangle_hidden;
    if (hidden.size > 0 && hidden.is_consistent() && hidden.count_ones() > 0) {
        std::vector<std::uint32_t> visible;
        visible.reserve(piece.indices.size());
        for (std::uint64_t tri = 0; tri < triangles; ++tri) {
            if (tri < hidden.size && hidden.get(tri)) continue;
            visible.insert(visible.end(), piece.indices.begin() + 3 * tri, piece.indices.begin() + 3 * tri + 3);
        }
        t.indices = std::make_shared<const std::vector<std::uint32_t>>(std::move(visible));
    } else {
        std::vector<std::uint32_t> all(piece.indices.begin(), piece.indices.begin() + 3 * triangles);
        t.indices = std::make_shared<const std::vector<std::uint32_t>>(std::move(all));
    }
    if (piece.colors && piece.colors->size() == piece.positions.size()) {
        t.colors = std::make_shared<const std::vector<target::Rgb8>>(piece.colors->vector());
    }
    editmesh::MeshBvhInput input;
    input.positions = t.positions;
    input.indices = t.indices;
    input.triangle_normals = true;
    t.bvh = std::make_shared<const editmesh::MeshBvh>(editmesh::MeshBvh::build(std::move(input)));
    t.occlusion =
        std::make_shared<const OcclusionRayIndex>(OcclusionRayIndex::build(*t.positions, *t.indices, target::BitVec{}));
    return t;
}

SurfaceFrame interpolate_surface_frame(const EditMeshVertex& a, const EditMeshVertex& b, const EditMeshVertex& c,
                                       float w0, float w1, float w2) {
    using editmesh::decode_octahedral_normal;
    SurfaceFrame f;
    f.position = a.position * w0 + b.position * w1 + c.position * w2;
    f.normal =
        base::normalize_or_self(decode_octahedral_normal(a.normal) * w0 + decode_octahedral_normal(b.normal) * w1 +
                                decode_octahedral_normal(c.normal) * w2);
    f.tangent = decode_octahedral_normal(a.tangent) * w0 + decode_octahedral_normal(b.tangent) * w1 +
                decode_octahedral_normal(c.tangent) * w2;
    f.bitangent = base::cross(f.normal, f.tangent) * tangent_sign(a);
    return f;
}

std::optional<TargetHit> project_to_targets(std::span<const BakeTarget> targets, Vec3 p, Vec3 d) {
    std::optional<TargetHit> best;
    float front = kInf;
    const auto remember = [&](std::uint32_t t, const editmesh::RayHit& hit) {
        best = TargetHit{t, hit.triangle, hit.point, hit.w0, hit.w1, hit.w2, hit_normal(targets[t], hit.triangle)};
    };
    const Vec3 ahead = p - d * kNudge;
    for (std::uint32_t t = 0; t < targets.size(); ++t) {
        if (const auto hit = targets[t].bvh->traverse_ray(ahead, d, front)) {
            front = hit->t;
            remember(t, *hit);
        }
    }
    const Vec3 behind = p + d * kNudge;
    const Vec3 back = d * -1.0f;
    float limit = front;
    for (std::uint32_t t = 0; t < targets.size(); ++t) {
        if (const auto hit = targets[t].bvh->traverse_ray(behind, back, limit)) {
            limit = hit->t;
            remember(t, *hit);
        }
    }
    return best;
}

std::optional<OcclusionHit> project_to_occlusion_targets(std::span<const BakeTarget> targets, Vec3 p, Vec3 d) {
    std::optional<OcclusionHit> best;
    float front = kInf;
    for (const BakeTarget& target : targets) {
        if (!target.occlusion) continue;
        if (const auto hit = target.occlusion->nearest_hit(p - d * kNudge, d, front)) {
            front = hit->t;
            best = hit;
        }
    }
    float limit = front;
    for (const BakeTarget& target : targets) {
        if (!target.occlusion) continue;
        if (const auto hit = target.occlusion->nearest_hit(p + d * kNudge, d * -1.0f, limit)) {
            limit = hit->t;
            best = hit;
        }
    }
    return best;
}

}  // namespace tv::bake
