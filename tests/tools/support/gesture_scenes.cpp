/*
 * Builds flat scenes and pointer strokes on top of the tool harness. A test first installs a mesh
 * and target, which runs a frame and leaves a view cache with pick data behind; scene points can
 * then be projected to pixels. Those pixels are either densified into raw samples or resolved
 * directly into a stroke.
 */
#include "tools/support/gesture_scenes.h"

#include <array>
#include <cmath>
#include <map>

#include "document/update/camera_math.h"
#include "support/target_shapes.h"

namespace tv::tools::gesture_scenes {

using harness::ToolHarness;

using base::Vec2;
using base::Vec3;

// Two triangles share the diagonal from a to c; both wind counter-clockwise seen from positive z,
// the side the camera is on.
target::Target flat_target(float half) {
    const target::Vec3 a{-half, -half, 0}, b{half, -half, 0}, c{half, half, 0}, d{-half, half, 0};
    return test_support::mesh_target({test_support::triangle_piece({a, b, c, a, c, d})});
}

// The target is set after show_flat because that call clears it, and the second refresh is what
// builds the new target's derived data.
void show_over_flat_target(ToolHarness& h, editmesh::Mesh mesh, float half) {
    h.show_flat(std::move(mesh), {1.0f, 1.0f, 6.0f});
    h.object().target = flat_target(half);
    h.refresh();
}

// Dereferences the view cache and its pick data unchecked, so a frame must have built them first.
Vec2 pixel_of(ToolHarness& h, Vec3 p) {
    const auto at = document::project_to_pixel(p, ToolHarness::kWidth, ToolHarness::kHeight,
                                               h.view_cache()->pick->view_projection);
    return {at.x, at.y};
}

// Needs at least one corner, since the last one is read unconditionally. Steps round down: a 5 px
// segment gets 2 steps, sampled at 0 and 2.5 px.
std::vector<Vec2> sampled_polyline(const std::vector<Vec2>& corners) {
    std::vector<Vec2> out;
    for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
        const Vec2 d = corners[i + 1] - corners[i];
        const int steps = std::max(1, static_cast<int>(std::hypot(d.x, d.y) / 2.0f));
        for (int s = 0; s < steps; ++s)
            out.push_back(corners[i] + d * (static_cast<float>(s) / static_cast<float>(steps)));
    }
    // Each segment omits its own end, which the next segment emits as its start, so the final
    // corner has to be added here.
    out.push_back(corners.back());
    return out;
}

std::vector<Vec2> corner_pixels(ToolHarness& h, const std::vector<Vec3>& corners) {
    std::vector<Vec2> pixels;
    for (const Vec3 c : corners) pixels.push_back(pixel_of(h, c));
    return pixels;
}

std::vector<Vec2> stroke_through(ToolHarness& h, const std::vector<Vec3>& corners) {
    return sampled_polyline(corner_pixels(h, corners));
}

// Passes the corner pixels as both point lists, skipping the 2 px sampling.
GestureStroke corners_stroke(ToolHarness& h, const std::vector<Vec3>& corners) {
    const std::vector<Vec2> pixels = corner_pixels(h, corners);
    return resolve_stroke(h.model(), pixels, pixels, h.view_cache(), kGestureSearchTable[0]);
}

GestureList one_gesture(std::unique_ptr<Gesture> g) {
    GestureList list;
    list.push_back(std::move(g));
    return list;
}

// Neighbouring cells share vertices through the map: cells (0, 0) and (1, 0) give six vertices,
// not eight.
editmesh::Mesh unit_cells(const std::vector<std::pair<int, int>>& cells) {
    editmesh::Mesh mesh;
    std::map<std::pair<int, int>, editmesh::VertexId> ids;
    const auto vertex = [&](int x, int y) {
        const auto [at, added] = ids.try_emplace({x, y}, 0);
        if (added) at->second = mesh.add_vertex({static_cast<float>(x), static_cast<float>(y), 0.0f});
        return at->second;
    };
    for (const auto& [x, y] : cells) {
        const std::array<editmesh::VertexId, 4> quad = {vertex(x, y), vertex(x + 1, y), vertex(x + 1, y + 1),
                                                        vertex(x, y + 1)};
        (void)mesh.add_face(quad);
    }
    // Runs after all faces are in, because a later cell can turn a boundary edge into an interior
    // one.
    for (editmesh::VertexId v = 0; v < mesh.vertex_count(); ++v) mesh.topology.adjust_outgoing_halfedge(v);
    return mesh;
}

}  // namespace tv::tools::gesture_scenes
