#pragma once

// Real scanned and modelled targets for fill requests: the OFF meshes of
// Debian's libcgal-demo data, unpacked by the build (TV_CGAL_MESHES names
// the folder), centred on the origin and scaled so that their largest side
// spans [-1, 1]; rays cast into them find the surface points a Pencil
// stroke would leave.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/normalize.h"
#include "editmesh/mesh_bvh.h"
#include "patch_fixtures.h"

namespace tv::inference::patch::fixtures {

struct OffMesh {
    std::vector<Vec3> positions;
    std::vector<std::uint32_t> triangles;  // faces fanned into triangles
};

inline std::string cgal_mesh_path(const std::string& name) {
#ifdef TV_CGAL_MESHES
    return std::string(TV_CGAL_MESHES) + "/" + name;
#else
    return name;
#endif
}

// The mesh normalised as above; empty when the file cannot be read.
inline OffMesh read_off(const std::string& name) {
    OffMesh mesh;
    std::ifstream in(cgal_mesh_path(name));
    std::string magic;
    std::size_t vertices = 0, faces = 0, edges = 0;
    if (!(in >> magic >> vertices >> faces >> edges) || magic != "OFF") return {};
    mesh.positions.resize(vertices);
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    for (Vec3& p : mesh.positions) {
        in >> p.x >> p.y >> p.z;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Vec3 centre = (lo + hi) * 0.5f;
    const float scale = 2.0f / std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    for (Vec3& p : mesh.positions) p = (p - centre) * scale;
    for (std::size_t f = 0; f < faces; ++f) {
        std::size_t n = 0;
        in >> n;
        std::vector<std::uint32_t> corners(n);
        for (std::uint32_t& c : corners) in >> c;
        for (std::size_t i = 1; i + 1 < n; ++i)
            mesh.triangles.insert(mesh.triangles.end(), {corners[0], corners[i], corners[i + 1]});
    }
    if (!in) return {};
    return mesh;
}

inline std::shared_ptr<const std::vector<document::TargetPieceBvh>> target_of(const OffMesh& mesh) {
    return target_of(mesh.positions, mesh.triangles);
}

// The camera at `eye` looking at `at`, `up` turned square to the view
// direction as the viewport keeps it.
inline document::Camera looking(Vec3 eye, Vec3 at, Vec3 up) {
    document::Camera camera = front_camera();
    camera.position = eye;
    const Vec3 f = base::normalize_or_zero(at - eye);
    camera.forward = f;
    camera.up = base::normalize_or_zero(up - f * base::dot(up, f));
    return camera;
}

// The first surface point along the ray from `from` towards `towards`.
inline std::optional<Vec3> surface_hit(const OffMesh& mesh, Vec3 from, Vec3 towards) {
    const Vec3 d = towards - from;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length <= 0.0f) return std::nullopt;
    const Vec3 dir = d * (1.0f / length);
    std::optional<float> best;
    for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        const Vec3 a = mesh.positions[mesh.triangles[t]], b = mesh.positions[mesh.triangles[t + 1]],
                   c = mesh.positions[mesh.triangles[t + 2]];
        const Vec3 e1 = b - a, e2 = c - a;
        const Vec3 p{dir.y * e2.z - dir.z * e2.y, dir.z * e2.x - dir.x * e2.z, dir.x * e2.y - dir.y * e2.x};
        const float det = e1.x * p.x + e1.y * p.y + e1.z * p.z;
        if (std::fabs(det) < 1e-12f) continue;
        const float inv = 1.0f / det;
        const Vec3 s = from - a;
        const float u = (s.x * p.x + s.y * p.y + s.z * p.z) * inv;
        if (u < 0.0f || u > 1.0f) continue;
        const Vec3 q{s.y * e1.z - s.z * e1.y, s.z * e1.x - s.x * e1.z, s.x * e1.y - s.y * e1.x};
        const float v = (dir.x * q.x + dir.y * q.y + dir.z * q.z) * inv;
        if (v < 0.0f || u + v > 1.0f) continue;
        const float hit = (e2.x * q.x + e2.y * q.y + e2.z * q.z) * inv;
        if (hit > 1e-6f && (!best || hit < *best)) best = hit;
    }
    if (!best) return std::nullopt;
    return from + dir * *best;
}

// A Pencil stroke: the surface points under the straight line from a to b
// as seen from `eye`, one every `spacing` or closer.
inline document::Guide surface_stroke(const OffMesh& mesh, Vec3 eye, Vec3 a, Vec3 b, float spacing = 0.02f) {
    document::Guide guide;
    const Vec3 d = b - a;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const int steps = std::max(1, static_cast<int>(std::ceil(length / spacing)));
    for (int i = 0; i <= steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        if (const auto hit = surface_hit(mesh, eye, a + d * t)) guide.points.push_back({*hit});
    }
    return guide;
}

}  // namespace tv::inference::patch::fixtures
