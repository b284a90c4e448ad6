#include "view/cage_depth.h"

#include <algorithm>
#include <cmath>

#include "base/small_vector.h"

namespace tv::view {

namespace {

using base::Vec3;

// How far behind the first target surface on the camera's ray to `point`
// the point lies; 0 when nothing of the target is in front of it.
float depth_behind_target(const document::Object& object, Vec3 eye, Vec3 point) {
    const Vec3 offset = point - eye;
    const float distance = std::sqrt(base::dot(offset, offset));
    if (!(distance > 0.0f)) return 0.0f;
    const Vec3 direction = offset * (1.0f / distance);
    std::optional<float> nearest;
    for (const document::TargetPieceBvh& piece : object.target_bvhs) {
        const auto hit = piece.bvh.traverse_ray(eye, direction, nearest.value_or(distance));
        if (hit && (!nearest || hit->t < *nearest)) nearest = hit->t;
    }
    return nearest ? std::max(distance - *nearest, 0.0f) : 0.0f;
}

float length(Vec3 v) { return std::sqrt(base::dot(v, v)); }

// The depth of face f's middle and edge middles under the target, or none
// when the face is not one lying on the target's near side.
std::optional<float> face_depth(const document::Object& object, Vec3 eye, editmesh::FaceId f) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const editmesh::Topology& topology = mesh.topology;
    if (f < mesh.fdata.flags.size() && (mesh.fdata.flags[f] & editmesh::kFaceHidden) != 0) return std::nullopt;
    base::SmallVector<Vec3, 6> corners;
    for (const editmesh::HalfEdgeId h : topology.face_halfedges_small6(topology.fcon[f])) {
        if (!topology.is_halfedge(h) || topology.hcon[h].vertex >= mesh.vdata.positions.size()) return std::nullopt;
        corners.push_back(mesh.vdata.positions[topology.hcon[h].vertex]);
    }
    if (corners.size() < 3) return std::nullopt;
    float width = 0.0f;
    Vec3 middle{};
    for (const Vec3 p : corners) {
        for (const Vec3 q : corners) width = std::max(width, length(p - q));
        middle = middle + p;
    }
    middle = middle * (1.0f / static_cast<float>(corners.size()));
    float deepest = 0.0f;
    for (const Vec3 p : corners) {
        const float d = depth_behind_target(object, eye, p);
        if (d > width) return std::nullopt;
        deepest = std::max(deepest, d);
    }
    const auto measure = [&](Vec3 p) {
        const float d = depth_behind_target(object, eye, p);
        if (d <= width) deepest = std::max(deepest, d);
    };
    measure(middle);
    for (std::size_t i = 0; i < corners.size(); ++i) measure((corners[i] + corners[(i + 1) % corners.size()]) * 0.5f);
    return deepest;
}

}  // namespace

std::optional<float> cage_depth_under_target(const document::Object& object, const ViewKey& view_key) {
    if (object.target_bvhs.empty()) return std::nullopt;
    const std::size_t faces = object.editmesh.source_mesh.topology.face_count();
    const std::size_t stride = std::max<std::size_t>(1, (faces + kCageDepthFaces - 1) / kCageDepthFaces);
    std::optional<float> deepest;
    for (std::size_t f = 0; f < faces; f += stride) {
        const auto d = face_depth(object, view_key.camera.position, static_cast<editmesh::FaceId>(f));
        if (d) deepest = std::max(deepest.value_or(0.0f), *d);
    }
    return deepest;
}

}  // namespace tv::view
