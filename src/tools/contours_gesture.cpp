// The Contours build gesture: a stroke across a tube near its open end adds
// one ring of quads to the tube's open boundary loop.

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "document/update/object_edits.h"
#include "tools/build_gestures.h"
#include "tools/internal/gesture_terms.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::Topology;
using editmesh::VertexId;
using namespace gesture_terms;

constexpr float kMinCrossing = 80.0f;
constexpr float kLoopPickRadius = 50.0f;
constexpr std::size_t kMaxLoopVertices = 1000;
// Crossing the tube: the stroke within about 57 degrees of square to the
// loop's normal on the screen.
constexpr float kAcrossNormal = 0.55f;
// Loop edges within about 66 degrees of the loop's plane.
constexpr float kEdgeInPlane = 0.4f;
// How far beside the crossing the tube's direction is sampled, in pixels.
constexpr float kAxisProbe = 200.0f;
// Entry and exit are looked for at this spacing along the stroke, pixels.
constexpr float kCrossingStep = 1.0f;

Vec3 unit3(Vec3 a) {
    const float l = std::sqrt(base::dot(a, a));
    if (!(l > 0.0f) || !std::isfinite(l)) return {0.0f, 0.0f, 0.0f};
    return a * (1.0f / l);
}

struct Crossing {
    Vec2 entry;
    Vec2 exit;
};

// Where the chord p0-p1 first comes over a face of the object and where it
// next leaves the faces again, sampled along the chord.
std::optional<Crossing> find_crossing(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                                      Vec2 p0, Vec2 p1) {
    const float span = length(p1 - p0);
    const auto steps = static_cast<std::uint32_t>(std::ceil(span / kCrossingStep));
    std::optional<Vec2> entry;
    for (std::uint32_t i = 0; i <= steps; ++i) {
        const Vec2 at = p0 + (p1 - p0) * (static_cast<float>(i) / static_cast<float>(steps));
        const bool over = raycast_object_under_pointer(view, model, object, at.x, at.y).has_value();
        if (!entry && over) entry = at;
        if (entry && !over) return Crossing{*entry, at};
    }
    return std::nullopt;
}

// The open boundary loop through d, d first, following first boundary
// neighbours not yet visited; none when a neighbour walk fails.
std::optional<std::vector<VertexId>> open_loop_from(const Topology& topology, VertexId d) {
    const auto around = topology.boundary_edge_neighbours(d);
    if (!around || around->size() != 2) return std::nullopt;
    std::vector<VertexId> loop{d};
    std::unordered_set<VertexId> visited{d};
    std::optional<VertexId> h = (*around)[0];
    while (h && !visited.contains(*h) && loop.size() < kMaxLoopVertices) {
        loop.push_back(*h);
        visited.insert(*h);
        const auto next = topology.boundary_edge_neighbours(*h);
        if (!next) return std::nullopt;
        h.reset();
        for (const VertexId n : *next) {
            if (!visited.contains(n)) {
                h = n;
                break;
            }
        }
    }
    return loop;
}

struct Plane {
    Vec3 centroid{0.0f, 0.0f, 0.0f};
    Vec3 normal{0.0f, 1.0f, 0.0f};
};

// Least-squares plane through the points, solving along the axis whose
// minor determinant is largest (ties favour x, then y).
Plane fit_plane(std::span<const Vec3> points) {
    if (points.size() < 3) return {};
    Vec3 c{0.0f, 0.0f, 0.0f};
    for (const Vec3 p : points) c = c + p;
    c = c * (1.0f / static_cast<float>(points.size()));
    float xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;
    for (const Vec3 p : points) {
        const Vec3 r = p - c;
        xx += r.x * r.x;
        xy += r.x * r.y;
        xz += r.x * r.z;
        yy += r.y * r.y;
        yz += r.y * r.z;
        zz += r.z * r.z;
    }
    const float det_x = yy * zz - yz * yz, det_y = xx * zz - xz * xz, det_z = xx * yy - xy * xy;
    Vec3 n;
    if (det_x >= det_y && det_x >= det_z) {
        n = {det_x, xz * yz - xy * zz, xy * yz - xz * yy};
    } else if (det_y >= det_z) {
        n = {xz * yz - xy * zz, det_y, xy * xz - yz * xx};
    } else {
        n = {xy * yz - xz * yy, xy * xz - yz * xx, det_z};
    }
    return {c, unit3(n)};
}

// The loop's edges (not the closing one) run along the plane and every
// vertex lies near it, relative to the mean edge length.
bool loop_is_planar(std::span<const Vec3> positions, const Plane& plane) {
    if (positions.size() < 2) return false;
    float total = 0.0f;
    for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
        const Vec3 edge = positions[i + 1] - positions[i];
        if (std::fabs(base::dot(unit3(edge), plane.normal)) >= kEdgeInPlane) return false;
        total += std::sqrt(base::dot(edge, edge));
    }
    const float bound = 2.0f * total / static_cast<float>(positions.size() - 1);
    return std::ranges::all_of(
        positions, [&](Vec3 p) { return std::fabs(base::dot(p - plane.centroid, plane.normal)) < bound; });
}

}  // namespace

bool Contours::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    const document::Object* object = active_object(model);
    if (points.size() != 2 || object == nullptr || !stroke.view) return false;
    const Vec2 p0 = points[0].position, p1 = points[1].position;
    if (points[0].face || points[1].face || points[0].vertex || points[1].vertex) return false;
    if (length(p1 - p0) < kMinCrossing) return false;
    const view::ViewCache& view = *stroke.view;
    const std::uint64_t index = *model.active_object;
    if (raycast_object_under_pointer(view, model, index, p0.x, p0.y) ||
        raycast_object_under_pointer(view, model, index, p1.x, p1.y)) {
        return false;
    }
    const auto crossing = find_crossing(view, model, index, p0, p1);
    if (!crossing) return false;
    const Vec2 a = (crossing->entry + crossing->exit) * 0.5f;
    if (!raycast_object_under_pointer(view, model, index, a.x, a.y)) return false;

    const editmesh::Mesh& mesh = object->editmesh.source_mesh;
    const auto d = nearest_boundary_vertex(view, model, index, a.x, a.y, kLoopPickRadius);
    if (!d || !is_open_vertex(mesh.topology, *d)) return false;
    auto loop = open_loop_from(mesh.topology, *d);
    if (!loop || loop->size() <= 2) return false;
    std::vector<Vec3> positions;
    for (const VertexId v : *loop) {
        if (v < mesh.vdata.positions.size()) positions.push_back(mesh.vdata.positions[v]);
    }
    const Plane plane = fit_plane(positions);

    const auto p = raycast_target_at_pointer(view, *object, a.x, a.y);
    if (!p) return false;
    const auto at_p = point_screen_position(view, *p), along_normal = point_screen_position(view, *p + plane.normal);
    if (!at_p || !along_normal) return false;
    const Vec2 t = unit(crossing->exit - crossing->entry);
    if (!(std::fabs(dot(t, unit(*along_normal - *at_p))) < kAcrossNormal)) return false;
    if (!loop_is_planar(positions, plane)) return false;

    const Vec2 beside = a + Vec2{-t.y, t.x} * kAxisProbe;
    const auto q = raycast_target_at_pointer(view, *object, beside.x, beside.y);
    axis_ = q ? unit3(*q - *p) : unit3({-t.y, t.x, 0.0f});
    origin_ = *p;
    centroid_ = plane.centroid;
    normal_ = plane.normal;
    loop_ = std::move(*loop);
    return true;
}

bool Contours::execute(document::Model& model, const GestureStroke& stroke) {
    document::Object* object = active_object(model);
    if (object == nullptr || !stroke.view) return false;
    if (loop_.size() < 2) return true;
    editmesh::Mesh& mesh = object->editmesh.source_mesh;
    // The ring takes the loop's open side: a ring around a tube cannot face
    // the camera everywhere, so the faces follow the boundary's direction.
    const auto first_edge = mesh.topology.find_edge(loop_[0], loop_[1]);
    if (!first_edge) return false;
    const editmesh::HalfEdgeId open_side =
        mesh.topology.halfedge_is_boundary(2 * *first_edge) ? 2 * *first_edge : 2 * *first_edge + 1;
    const bool forward = mesh.topology.hcon[open_side].vertex == loop_[1];
    std::vector<VertexId> copies;
    for (const VertexId x : loop_) {
        if (x >= mesh.vdata.positions.size()) return false;
        const Vec3 at = mesh.vdata.positions[x];
        copies.push_back(mesh.add_vertex(at - axis_ * base::dot(at - origin_, axis_)));
    }
    for (std::size_t i = 0; i < loop_.size(); ++i) {
        const std::size_t j = (i + 1) % loop_.size();  // the loop closes on its first vertex
        const std::array<VertexId, 4> quad = forward ? std::array{loop_[i], loop_[j], copies[j], copies[i]}
                                                     : std::array{copies[i], copies[j], loop_[j], loop_[i]};
        if (!mesh.add_face(quad)) return false;
    }
    document::mark_topology_changed(*object);
    return true;
}

}  // namespace tv::tools
