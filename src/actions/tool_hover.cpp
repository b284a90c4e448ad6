// The element under the pointer when a tool interaction opens: the shown
// face the view ray meets first, the edge of that face nearest the pointer
// on screen, and the UV coordinate under the pointer.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "actions/internal/tool_actions.h"
#include "document/update/camera_math.h"

namespace tv::actions::internal {

namespace {

using base::Vec2;
using base::Vec3;

struct Hit {
    std::uint64_t object = 0;
    editmesh::RaycastHit ray;
};

// The hit of the ray nearest its origin among the shown objects' displayed
// meshes.
std::optional<Hit> nearest_hit(const document::Model& model, const document::Ray& ray) {
    std::optional<Hit> best;
    for (std::uint64_t i = 0; i < model.objects.size(); ++i) {
        const document::Object& object = model.objects[i];
        if (!object.effective_visibility) continue;
        auto hit = editmesh::MeshBvh::raycast(object.preview_triangles, ray.origin, ray.direction);
        if (hit && (!best || hit->distance < best->ray.distance)) best = Hit{i, *hit};
    }
    return best;
}

Vec2 to_vec2(document::PixelPoint p) { return {p.x, p.y}; }

float squared_distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    // Segments this short stand for their first end point.
    constexpr float kShortSegment = 1.1920929e-7f;
    const Vec2 ab{b.x - a.x, b.y - a.y};
    const float length2 = ab.x * ab.x + ab.y * ab.y;
    float t = 0.0f;
    if (length2 > kShortSegment) t = std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / length2, 0.0f, 1.0f);
    const float dx = a.x + ab.x * t - p.x, dy = a.y + ab.y * t - p.y;
    return dx * dx + dy * dy;
}

struct Screen {
    std::int32_t width = 0;
    std::int32_t height = 0;
    document::Mat4 view_projection;
    Vec2 pixel(Vec3 point) const { return to_vec2(document::project_to_pixel(point, width, height, view_projection)); }
};

// The half-edge of `face` whose edge lies nearest the pointer on screen.
std::optional<editmesh::HalfEdgeId> nearest_edge(const editmesh::Mesh& mesh, editmesh::FaceId face,
                                                 const Screen& screen, Vec2 pointer) {
    const auto& topology = mesh.topology;
    if (!topology.is_face(face)) return std::nullopt;
    const auto& positions = mesh.vdata.positions;
    std::optional<editmesh::HalfEdgeId> best;
    float best_distance = std::numeric_limits<float>::infinity();
    for (const editmesh::HalfEdgeId h : topology.face_halfedges(topology.fcon[face])) {
        if (!topology.is_halfedge(h)) break;
        const auto& record = topology.hcon[h];
        if (!topology.is_halfedge(record.prev)) break;
        const editmesh::VertexId from = topology.hcon[record.prev].vertex, to = record.vertex;
        if (from >= positions.size() || to >= positions.size()) break;
        const float d =
            squared_distance_to_segment(pointer, screen.pixel(positions[from]), screen.pixel(positions[to]));
        if (!best || d < best_distance) best = h, best_distance = d;
    }
    return best;
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The UV under the pointer, from the hit triangle's corner UVs weighted by
// the pointer's barycentric coordinates on screen.
std::optional<Vec2> uv_under(const editmesh::Mesh& mesh, const editmesh::RaycastHit& hit, const Screen& screen,
                             Vec2 pointer) {
    const auto& uvs = mesh.hdata.uvs;
    const auto& topology = mesh.topology;
    Vec2 corner[3];
    Vec2 uv[3];
    for (int i = 0; i < 3; ++i) {
        const editmesh::HalfEdgeId h = hit.halfedges[i];
        if (!topology.is_halfedge(h) || h >= uvs.size()) return std::nullopt;
        const editmesh::VertexId v = topology.hcon[h].vertex;
        if (v >= mesh.vdata.positions.size()) return std::nullopt;
        corner[i] = screen.pixel(mesh.vdata.positions[v]);
        if (!finite(corner[i])) return std::nullopt;
        uv[i] = uvs[h];
    }
    const Vec2 e1{corner[1].x - corner[0].x, corner[1].y - corner[0].y};
    const Vec2 e2{corner[2].x - corner[0].x, corner[2].y - corner[0].y};
    const float area = e1.x * e2.y - e1.y * e2.x;
    if (!(std::fabs(area) > 0.0f)) return std::nullopt;
    const Vec2 p{pointer.x - corner[0].x, pointer.y - corner[0].y};
    const float w1 = (p.x * e2.y - p.y * e2.x) / area;
    const float w2 = (e1.x * p.y - e1.y * p.x) / area;
    const float w0 = 1.0f - w1 - w2;
    return Vec2{w0 * uv[0].x + w1 * uv[1].x + w2 * uv[2].x, w0 * uv[0].y + w1 * uv[1].y + w2 * uv[2].y};
}

}  // namespace

tools::HoveredElement find_hovered_element(const document::Model& model, const view::ViewKey& view,
                                           base::Vec2 pointer) {
    tools::HoveredElement hovered;
    const Screen screen{static_cast<std::int32_t>(view.width), static_cast<std::int32_t>(view.height),
                        document::view_projection(view.camera, static_cast<std::int32_t>(view.width),
                                                  static_cast<std::int32_t>(view.height))};
    const document::Ray ray = document::pixel_ray(view.camera, screen.width, screen.height, pointer.x, pointer.y);
    const auto hit = nearest_hit(model, ray);
    if (!hit) return hovered;
    const document::Object& object = model.objects[hit->object];
    const auto& triangles = object.preview_triangles;
    if (hit->ray.triangle >= triangles.triangle_count()) return hovered;
    const editmesh::FaceId face = triangles.triangle_faces[hit->ray.triangle];
    const auto edge = nearest_edge(object.preview_mesh, face, screen, pointer);
    if (!edge) return hovered;
    hovered.found = true;
    hovered.object = hit->object;
    hovered.face = face;
    hovered.edge = *edge;
    hovered.uv = uv_under(object.preview_mesh, hit->ray, screen, pointer);
    return hovered;
}

}  // namespace tv::actions::internal
