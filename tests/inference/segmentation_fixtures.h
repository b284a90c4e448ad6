#pragma once

// Depth images of simple solids for the segmentation tests and benchmark,
// ray cast in software through the same pixel rays the segmentation uses:
// an axis-aligned box, an L-shaped prism (two boxes) and a cylinder. Each
// pixel also records which planar face (or cylinder part) it shows, so that
// a test can stand in for the region-field network with exact borders.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "base/normalize.h"
#include "inference/segmentation/segmentation.h"

namespace tv::inference::segmentation::fixtures {

using base::Vec3;

struct Hit {
    float t = std::numeric_limits<float>::infinity();
    std::int32_t face = -1;
};

struct Box {
    Vec3 lo, hi;
};

// Entry point of a ray into a box; the face id names the plane (axis, side
// and position), so coplanar faces of different boxes share it.
inline Hit intersect_box(Vec3 origin, Vec3 dir, const Box& box) {
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {box.lo.x, box.lo.y, box.lo.z}, hi[3] = {box.hi.x, box.hi.y, box.hi.z};
    float t_near = -std::numeric_limits<float>::infinity(), t_far = std::numeric_limits<float>::infinity();
    std::int32_t face = -1;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(d[axis]) < 1e-12f) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) return {};
            continue;
        }
        float t0 = (lo[axis] - o[axis]) / d[axis], t1 = (hi[axis] - o[axis]) / d[axis];
        const bool entering_high = t0 > t1;
        if (entering_high) std::swap(t0, t1);
        if (t0 > t_near) {
            t_near = t0;
            const float plane = entering_high ? hi[axis] : lo[axis];
            face = axis * 1000 + (entering_high ? 500 : 0) + static_cast<std::int32_t>(std::lround(plane * 10.0f)) + 100;
        }
        t_far = std::min(t_far, t1);
    }
    if (t_near > t_far || t_near <= 0.0f) return {};
    return {t_near, face};
}

// A capped cylinder around the y axis: face 0 the side, 1 the top, 2 the bottom.
inline Hit intersect_cylinder(Vec3 o, Vec3 d, float radius, float half_height) {
    Hit best;
    const float a = d.x * d.x + d.z * d.z, b = 2 * (o.x * d.x + o.z * d.z), c = o.x * o.x + o.z * o.z - radius * radius;
    const float disc = b * b - 4 * a * c;
    if (a > 1e-12f && disc >= 0.0f) {
        const float t = (-b - std::sqrt(disc)) / (2 * a);
        if (t > 0.0f && std::fabs(o.y + t * d.y) <= half_height) best = {t, 0};
    }
    for (int cap = 0; cap < 2; ++cap) {
        const float y = cap == 0 ? half_height : -half_height;
        if (std::fabs(d.y) < 1e-12f) continue;
        const float t = (y - o.y) / d.y;
        const float x = o.x + t * d.x, z = o.z + t * d.z;
        if (t > 0.0f && x * x + z * z <= radius * radius && t < best.t) best = {t, 1 + cap};
    }
    return best;
}

enum class Solid { Box, LPrism, Cylinder };

struct RenderedView {
    SegmentationView view;
    std::vector<std::int32_t> faces;  // per pixel, -1 where nothing is hit
    std::vector<Vec3> points;         // per pixel, the hit point
};

inline solver::Camera fixture_camera(Vec3 position, Vec3 target, float fov) {
    solver::Camera camera;
    camera.position = position;
    camera.forward = target - position;
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.projection = fov;
    camera.near_plane = 0.1f;
    camera.far_plane = 100.0f;
    return camera;
}

// The solid seen from above one of its corners (or from `eye` relative to
// its centre), whole and clear of the view's border.
inline RenderedView render_solid(Solid solid, std::int32_t width, std::int32_t height, std::optional<Vec3> eye_offset = {}) {
    RenderedView out;
    SegmentationView& view = out.view;
    view.width = width;
    view.height = height;
    view.depth_tolerance = 0.05f;
    const Vec3 target = solid == Solid::LPrism ? Vec3{1.0f, 0.5f, 1.0f} : Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 eye = eye_offset ? *eye_offset : solid == Solid::Cylinder ? Vec3{0.0f, 3.0f, 5.0f} : Vec3{4.2f, 3.6f, 5.0f};
    view.camera = fixture_camera(target + eye, target, 0.75f);
    const solver::Camera& cam = view.camera;
    const Vec3 f = base::normalize_or_zero(cam.forward);
    const Vec3 r = base::normalize_or_zero(base::cross(f, cam.up));
    const Vec3 u = base::normalize_or_zero(base::cross(r, f));
    const float t = std::tan(cam.projection / 2.0f);
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    view.depth.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), std::numeric_limits<float>::infinity());
    out.faces.assign(view.depth.size(), -1);
    out.points.assign(view.depth.size(), Vec3{});
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            const float sx = -1.0f + 2.0f * static_cast<float>(x) / static_cast<float>(std::max(width - 1, 1));
            const float sy = 1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(std::max(height - 1, 1));
            const Vec3 dir = base::normalize_or_zero(f + r * (aspect * t * sx) + u * (t * sy));
            Hit hit;
            if (solid == Solid::Box) {
                hit = intersect_box(cam.position, dir, {{-1, -1, -1}, {1, 1, 1}});
            } else if (solid == Solid::LPrism) {
                const Hit a = intersect_box(cam.position, dir, {{0, 0, 0}, {2, 1, 1}});
                const Hit b = intersect_box(cam.position, dir, {{0, 0, 1}, {1, 1, 2}});
                hit = a.t <= b.t ? a : b;
            } else {
                hit = intersect_cylinder(cam.position, dir, 1.0f, 1.0f);
            }
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            if (hit.face < 0) continue;
            view.depth[i] = hit.t;
            out.faces[i] = hit.face;
            out.points[i] = cam.position + dir * hit.t;
        }
    return out;
}

// Exact borders where two visible faces meet, as a perfect region-field
// network would draw them.
inline LearnedBorders face_borders(const RenderedView& rendered) {
    const std::int32_t w = rendered.view.width, h = rendered.view.height;
    LearnedBorders borders(rendered.faces.size(), 0);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * w + x);
            if (rendered.faces[i] < 0) continue;
            const std::int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
                const std::int32_t other = rendered.faces[static_cast<std::size_t>(ny[k] * w + nx[k])];
                if (other >= 0 && other != rendered.faces[i]) borders[i] = 1;
            }
        }
    return borders;
}

// Region fields owned by a test, seen by the segmentation as grids.
struct LearnedFieldsFixture {
    std::vector<float> border;
    std::vector<float> distance;
    std::vector<std::uint8_t> background;
    operator FieldGrids() const { return {border, distance, background}; }
};

// An edit mesh of one quad in the middle of the box's front face (z = 1),
// half as wide as the face, counter-clockwise seen from the front.
inline void add_front_quad(SegmentationView& view) {
    view.mesh_positions = {{-0.5f, -0.5f, 1}, {0.5f, -0.5f, 1}, {0.5f, 0.5f, 1}, {-0.5f, 0.5f, 1}};
    for (int i = 0; i < 4; ++i) view.mesh.add_vertex();
    const std::uint32_t corners[4] = {0, 1, 2, 3};
    (void)view.mesh.add_face(corners);
}

// An edit mesh of one quad lying on the box's top face, corners
// counter-clockwise seen from above.
inline void add_top_quad(SegmentationView& view) {
    view.mesh_positions = {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}};
    for (int i = 0; i < 4; ++i) view.mesh.add_vertex();
    const std::uint32_t corners[4] = {0, 1, 2, 3};
    (void)view.mesh.add_face(corners);
}

}  // namespace tv::inference::segmentation::fixtures
