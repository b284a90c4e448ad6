#include "view/cage_depth.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/small_vector.h"
#include "document/update/fill_preview.h"
#include "view/internal/target_ray.h"

namespace tv::view {

namespace {

using base::Vec3;

// How far behind the first target surface on the camera's ray to `point`
// the point lies: 0 in front of the target; none when the ray leaves the
// target again before the point, which then lies behind a whole part of
// it (its far side, or a limb in front) rather than just under the
// surface it was built on.
std::optional<float> depth_under_surface(const document::Object& object, Vec3 eye, Vec3 point) {
    const Vec3 offset = point - eye;
    const float distance = std::sqrt(base::dot(offset, offset));
    if (!(distance > 0.0f)) return 0.0f;
    const Vec3 direction = offset * (1.0f / distance);
    const auto entry = internal::target_hit_distance(object, eye, direction, distance);
    if (!entry) return 0.0f;
    // Stepped past the entry by a share of the distance, so that the
    // re-cast does not find the entry again at any scale.
    const float step = 1e-4f * distance;
    const float from = *entry + step;
    if (from < distance && internal::target_nearest_hit_accepted(object, eye + direction * from, direction,
                                                                 distance - from, [](float) { return true; }))
        return std::nullopt;
    return distance - *entry;
}

// Steps of the sample lattice along each side of a face's fan triangles.
constexpr int kLattice = 3;

// The depth of a face's corners, middle and a lattice over it under the
// target, or none when the face is not one lying on the target's near side.
std::optional<float> corners_depth(const document::Object& object, Vec3 eye, std::span<const Vec3> corners,
                                   float limit) {
    if (corners.size() < 3) return std::nullopt;
    Vec3 middle{};
    for (const Vec3 p : corners) middle = middle + p;
    middle = middle * (1.0f / static_cast<float>(corners.size()));
    float deepest = 0.0f;
    for (const Vec3 p : corners) {
        const auto d = depth_under_surface(object, eye, p);
        if (!d || *d > limit) return std::nullopt;
        deepest = std::max(deepest, *d);
    }
    const auto measure = [&](Vec3 p) {
        const auto d = depth_under_surface(object, eye, p);
        if (d && *d <= limit) deepest = std::max(deepest, *d);
    };
    // A lattice over each triangle of the fan from the middle: a bump of
    // the target under one part of a face is found wherever it is.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec3 a = corners[i], b = corners[(i + 1) % corners.size()];
        for (int u = 0; u <= kLattice; ++u) {
            for (int v = 0; u + v <= kLattice; ++v) {
                if (u + v == kLattice && (u == 0 || v == 0)) continue;  // a corner
                const float s = static_cast<float>(u) / kLattice, t = static_cast<float>(v) / kLattice;
                measure(middle * (1.0f - s - t) + a * s + b * t);
            }
        }
    }
    return deepest;
}

// The corners of face f of a topology, or none when one is out of range.
std::optional<base::SmallVector<Vec3, 6>> face_corners(const editmesh::Topology& topology,
                                                       std::span<const Vec3> positions, editmesh::FaceId f) {
    base::SmallVector<Vec3, 6> corners;
    for (const editmesh::HalfEdgeId h : topology.face_halfedges_small6(topology.fcon[f])) {
        if (!topology.is_halfedge(h) || topology.hcon[h].vertex >= positions.size()) return std::nullopt;
        corners.push_back(positions[topology.hcon[h].vertex]);
    }
    return corners;
}

// The deepest of the counted faces of a topology, sampled evenly when it
// has more than kCageDepthFaces; `shown` leaves hidden faces out.
template <typename Shown>
std::optional<float> deepest_face(const document::Object& object, Vec3 eye, const editmesh::Topology& topology,
                                  std::span<const Vec3> positions, float limit, Shown shown) {
    const std::size_t faces = topology.face_count();
    const std::size_t stride = std::max<std::size_t>(1, (faces + kCageDepthFaces - 1) / kCageDepthFaces);
    std::optional<float> deepest;
    for (std::size_t f = 0; f < faces; f += stride) {
        const auto face = static_cast<editmesh::FaceId>(f);
        if (!shown(face)) continue;
        const auto corners = face_corners(topology, positions, face);
        if (!corners) continue;
        if (const auto d = corners_depth(object, eye, std::span<const Vec3>(corners->data(), corners->size()), limit))
            deepest = std::max(deepest.value_or(0.0f), *d);
    }
    return deepest;
}

}  // namespace

std::optional<float> cage_depth_under_target(const document::Object& object, const ViewKey& view_key, float limit) {
    if (object.target_bvhs.empty()) return std::nullopt;
    const Vec3 eye = view_key.camera.position;
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const auto shown = [&](editmesh::FaceId f) {
        return f >= mesh.fdata.flags.size() || (mesh.fdata.flags[f] & editmesh::kFaceHidden) == 0;
    };
    std::optional<float> deepest = deepest_face(object, eye, mesh.topology, mesh.vdata.positions, limit, shown);
    // The proposed fill is drawn with the same depth: its faces, often
    // larger than the cage's, dip deeper under a round target.
    if (const document::InferencePreview* preview = document::ready_preview(object.inference.preview)) {
        const auto proposed =
            deepest_face(object, eye, preview->topology, preview->positions, limit, [](editmesh::FaceId) { return true; });
        if (proposed) deepest = std::max(deepest.value_or(0.0f), *proposed);
    }
    return deepest;
}

}  // namespace tv::view
