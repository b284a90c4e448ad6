// Vertex openness by rays over the hemisphere (seam_openness.h).

#include "inference/seam/seam_openness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "editmesh/circulators.h"
#include "editmesh/mesh_bvh.h"

namespace tv::inference::seam {
namespace {

using base::Vec3;

// Ray origins are lifted off the surface by this share of the mesh's box
// diagonal, so that a ray does not meet the faces round its own vertex.
constexpr float kLift = 1e-4f;

float norm(Vec3 v) { return std::sqrt(base::dot(v, v)); }

// Unit directions round +z, cosine-weighted: a Fibonacci spiral over the
// unit disk lifted onto the hemisphere, the same for every vertex.
std::array<Vec3, kOpennessRays> hemisphere() {
    std::array<Vec3, kOpennessRays> out{};
    const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < kOpennessRays; ++i) {
        const double r = std::sqrt((i + 0.5) / kOpennessRays), a = golden * i;
        out[i] = {float(r * std::cos(a)), float(r * std::sin(a)), float(std::sqrt(std::max(0.0, 1.0 - r * r)))};
    }
    return out;
}

// Per vertex, the sum of its faces' area-weighted (Newell) normals; and
// the faces as fan triangles.
void gather(const editmesh::Topology& topology, std::span<const Vec3> positions, std::vector<Vec3>& normals,
            std::vector<std::uint32_t>& triangles) {
    normals.assign(topology.vertex_count(), Vec3{0, 0, 0});
    std::vector<std::uint32_t> corners;
    for (std::uint32_t f = 0; f < topology.face_count(); ++f) {
        corners.clear();
        editmesh::for_each_face_halfedge_checked(topology, f, [&](std::uint32_t h) {
            corners.push_back(topology.hcon[h].vertex);
        });
        Vec3 n{0, 0, 0};
        for (std::size_t k = 0; k < corners.size(); ++k)
            n = n + base::cross(positions[corners[k]], positions[corners[(k + 1) % corners.size()]]);
        for (const std::uint32_t v : corners) normals[v] = normals[v] + n;
        for (std::size_t k = 1; k + 1 < corners.size(); ++k)
            triangles.insert(triangles.end(), {corners[0], corners[k], corners[k + 1]});
    }
}

}  // namespace

std::vector<float> vertex_openness(const editmesh::Topology& topology, std::span<const Vec3> positions) {
    std::vector<float> open(topology.vertex_count(), 1.0f);
    if (positions.size() < topology.vertex_count() || positions.empty()) return open;
    std::vector<Vec3> normals;
    auto triangles = std::make_shared<std::vector<std::uint32_t>>();
    gather(topology, positions, normals, *triangles);
    if (triangles->empty()) return open;
    Vec3 lo = positions[0], hi = positions[0];
    for (const Vec3& p : positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const float diagonal = norm(hi - lo);
    const editmesh::MeshBvh bvh = editmesh::MeshBvh::build(
        {.positions = std::make_shared<const std::vector<Vec3>>(positions.begin(), positions.end()),
         .indices = triangles});
    const std::array<Vec3, kOpennessRays> rays = hemisphere();
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, topology.vertex_count(), 64), [&](const auto& range) {
        std::array<Vec3, kOpennessRays> directions;
        std::array<float, kOpennessRays> max_t, hits;
        max_t.fill(2.0f * diagonal);
        for (std::uint32_t v = range.begin(); v != range.end(); ++v) {
            const float length = norm(normals[v]);
            if (!(length > 0.0f)) continue;
            const Vec3 n = normals[v] * (1.0f / length);
            // Any unit vector across n, then the third axis of the frame.
            const Vec3 t0 = std::abs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
            Vec3 u = base::cross(n, t0);
            u = u * (1.0f / norm(u));
            const Vec3 w = base::cross(n, u);
            for (int i = 0; i < kOpennessRays; ++i) directions[i] = u * rays[i].x + w * rays[i].y + n * rays[i].z;
            hits.fill(std::numeric_limits<float>::quiet_NaN());
            bvh.any_hits(positions[v] + n * (kLift * diagonal), directions, max_t, hits);
            const auto escaped = std::count_if(hits.begin(), hits.end(), [](float t) { return std::isnan(t); });
            open[v] = static_cast<float>(escaped) / kOpennessRays;
        }
    });
    return open;
}

}  // namespace tv::inference::seam
