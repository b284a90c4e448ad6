/*
 * Moves mesh vertices that lie close to an active mirror plane exactly onto it, where the pixel
 * grid supports the move. Each candidate is projected to a pixel to find its component, then taken
 * into the mirror's local space, where one coordinate at a time is set to zero. A move stands only
 * if it is short on screen and a nearby pixel of the same component lies across the plane.
 * Positions are changed in place and the topology is only read.
 */
#include <algorithm>
#include <cmath>

#include "solver/internal/mirror_snap.h"

namespace tv::solver {

using base::Vec2;
using base::Vec3;

namespace {

// Keeps the exact position for distances and the rounded one for indexing the pixel grid.
struct Pixel {
    Vec2 at;
    std::int64_t ix, iy;
};

// The pixel of p when p lies in front of the camera inside the depth range.
std::optional<Pixel> visible_pixel(Vec3 p, const Mat4& vp, const LayoutInput& in) {
    const base::Vec4 clip = base::transform_homogeneous(vp, p);
    const float components[] = {clip.x, clip.y, clip.z, clip.w};
    if (!std::all_of(std::begin(components), std::end(components), [](float c) { return std::isfinite(c); }))
        return std::nullopt;
    // Depth must lie between 0 and w, which also keeps points behind the camera out of the
    // projection.
    if (!(clip.w > 0.0f) || !(clip.z >= 0.0f) || !(clip.z <= clip.w)) return std::nullopt;
    Vec2 px = project_to_pixel(p, vp, in.width, in.height);
    if (!std::isfinite(px.x) || !std::isfinite(px.y)) return std::nullopt;
    return Pixel{px, static_cast<std::int64_t>(std::round(px.x)), static_cast<std::int64_t>(std::round(px.y))};
}

float component(Vec3 v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
void set_component(Vec3& v, int k, float value) { (k == 0 ? v.x : k == 1 ? v.y : v.z) = value; }

}  // namespace

namespace internal {

void mirror_snap(BuildMesh& mesh, const LayoutInput& in, const PatchInferenceParams& params) {
    const Mat4 vp = multiply(projection_matrix(in.camera, in.width, in.height), view_matrix(in.camera));
    auto inverse = base::inverse_or_none(in.local_space);
    if (!inverse) return;
    std::uint64_t steps = params.erosion_steps + params.mirror_margin_steps;
    // Saturates instead of wrapping; the defaults 0 and 1 give 3 steps.
    steps = steps < params.erosion_steps || steps > ~0ull - 2 ? ~0ull : steps + 2;
    const std::int64_t extent = std::max<std::int64_t>({in.width, in.height, 0});
    // Limiting the radius to the larger view side bounds the search and lets the value fit the
    // signed type.
    const std::int64_t r =
        static_cast<std::int64_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(extent), steps));
    const float r2 = static_cast<float>(r) * static_cast<float>(r);
    const Topology& t = mesh.topology;
    for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
        std::uint32_t h = t.vertex_halfedges[v];
        // Leaves existing and interior vertices alone. Only the stored half-edge is tested, so a
        // border vertex has to store a border one.
        if (mesh.existing_vertices[v] || (h != kNone && !t.is_boundary(h))) continue;
        Vec3 p = mesh.positions[v];
        auto pixel = visible_pixel(p, vp, in);
        if (!pixel || pixel->ix < 0 || pixel->iy < 0 || pixel->ix >= in.width || pixel->iy >= in.height) continue;
        const std::uint16_t label = in.pixels[static_cast<std::size_t>(pixel->iy * in.width + pixel->ix)].component;
        if (label == 0) continue;
        Vec3 q = base::transform_point(*inverse, p);
        for (int k = 0; k < 3; ++k) {
            // The negated comparison also turns away a NaN coordinate.
            if (!in.mirror_axes[k] || !(std::fabs(component(q, k)) <= in.mirror_tolerance)) continue;
            Vec3 q2 = q;
            set_component(q2, k, 0.0f);
            Vec3 p2 = base::transform_point(in.local_space, q2);
            auto moved = visible_pixel(p2, vp, in);
            if (!moved) continue;
            Vec2 d = moved->at - pixel->at;
            if (d.x * d.x + d.y * d.y > r2) continue;
            bool negative = component(q, k) < 0.0f;
            bool accepted = false;
            for (std::int64_t y = std::max<std::int64_t>(pixel->iy - r, 0);
                 !accepted && y <= std::min<std::int64_t>(pixel->iy + r, in.height - 1); ++y) {
                for (std::int64_t x = std::max<std::int64_t>(pixel->ix - r, 0);
                     x <= std::min<std::int64_t>(pixel->ix + r, in.width - 1); ++x) {
                    float dx = static_cast<float>(x) - pixel->at.x, dy = static_cast<float>(y) - pixel->at.y;
                    if (dx * dx + dy * dy > r2) continue;
                    const PixelSample& s = in.pixels[static_cast<std::size_t>(y * in.width + x)];
                    bool bit = (s.mirror_octant >> k) & 1u;
                    // Bit k must differ from the sign test: a vertex at -0.01 needs a pixel whose
                    // bit is clear.
                    if (s.valid != 0 && s.component == label && bit != negative) {
                        accepted = true;
                        break;
                    }
                }
            }
            if (accepted) {
                // Later axes continue from the moved point, so a vertex can land on several
                // planes. The pixel stays the starting one, so the radius limits the total shift.
                q = q2;
                p = p2;
            }
        }
        mesh.positions[v] = p;
    }
}

}  // namespace internal

}  // namespace tv::solver
