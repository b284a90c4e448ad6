// Edit-mesh queries of the build and edit tools over the view's pick data.

#include "tools/internal/screen_queries.h"

#include <algorithm>
#include <cmath>

#include "base/saturate.h"
#include "base/vec_length.h"
#include "document/update/camera_math.h"
#include "document/update/update_pass.h"
#include "tools/internal/picking.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::kNone;
using Kind = PickElement::Kind;

// Limit on the absolute dot product of two unit vectors, so it is a cosine: joints within about
// 0.8 degrees of a straight line exceed it.
constexpr float kStraightJoint = 0.99990255f;
// Limit on the cross product of two segments. The segments are not normalized, so very short ones
// can fall under it as well as parallel ones.
constexpr float kParallelSegments = 1e-10f;

// Clamps first, because a value above INT32_MAX would come out of the cast negative.
std::int32_t screen_i32(std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); }

// Reads view.pick without a test, so callers must have checked that it is set.
Vec2 project_to_screen(const view::ViewCache& view, Vec3 point) {
    const document::PixelPoint p =
        document::project_to_pixel(point, screen_i32(view.key.width), screen_i32(view.key.height), view.pick->view_projection);
    return {p.x, p.y};
}


// Null both without pick data and when that data has no screen part; the pick functions then fall
// back to a ray cast or give up.
const view::ScreenPickData* screen_of(const view::ViewCache& view) { return view.pick ? view.pick->screen() : nullptr; }

// Corners without a position are left out, so the result can be shorter than the input and its
// indices need not match. Four corners with one stale id come back as a triangle, which is why
// callers test the size of the result and not only that of the input.
base::SmallVector<Vec2, 6> project_corners(const view::ViewCache& view, const document::Object& object,
                                           std::uint64_t object_index, std::span<const PickElement> corners) {
    base::SmallVector<Vec2, 6> points;
    if (!view.pick) return points;
    for (const PickElement& corner : corners) {
        if (auto position = element_position(view, object, object_index, corner)) {
            points.push_back(project_to_screen(view, *position));
        }
    }
    return points;
}

// The head of the ray-cast face's half-edge nearest (x, y): the half-edge
// and its distance, the first on a tie.
std::optional<std::pair<editmesh::HalfEdgeId, float>> nearest_ray_corner(const view::ViewCache& view,
                                                                         const document::Model& model,
                                                                         std::uint64_t object, float x, float y) {
    // The object index is used unchecked below, so callers test it against model.objects first.
    const auto face = raycast_object_under_pointer(view, model, object, x, y);
    if (!face) return std::nullopt;
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    std::optional<std::pair<editmesh::HalfEdgeId, float>> best;
    for (const editmesh::HalfEdgeId h : mesh.topology.face_halfedges_small6(mesh.topology.fcon[*face])) {
        // An id that is not a half-edge is taken as the end of the face's list.
        if (!mesh.topology.is_halfedge(h)) break;
        const editmesh::VertexId v = mesh.topology.hcon[h].vertex;
        if (v >= mesh.vdata.positions.size()) continue;
        const float d = base::hypot_distance(project_to_screen(view, mesh.vdata.positions[v]), {x, y});
        if (!best || d < best->second) best = std::pair{h, d};
    }
    return best;
}

bool face_is_valid(const editmesh::Topology& topology, editmesh::FaceId f) { return f != kNone && topology.is_face(f); }

// The best boundary edge of face f closer than `best`: for each half-edge t
// of f whose twin has no face, the twin; `best` takes the distance.
std::optional<editmesh::HalfEdgeId> boundary_edge_of_face(const view::ViewCache& view, const document::Object& object,
                                                          editmesh::FaceId f, Vec2 p, float& best) {
    // The distance in best is both the limit on entry and the result on exit. A caller can pass
    // the same variable for several faces and a later face wins only if it is strictly closer.
    const editmesh::Topology& topology = object.editmesh.source_mesh.topology;
    std::optional<editmesh::HalfEdgeId> result;
    for (const editmesh::HalfEdgeId t : topology.face_halfedges_small6(topology.fcon[f])) {
        if (!topology.is_halfedge(t) || !topology.halfedge_is_boundary(editmesh::twin(t))) continue;
        const auto ends = project_edge_to_screen(view, object, t);
        if (!ends) continue;
        const float d = distance_to_segment(p, ends->first, ends->second);
        if (d < best) {
            best = d;
            // Returns the faceless side of the edge, not the half-edge that belongs to f.
            result = editmesh::twin(t);
        }
    }
    return result;
}

}  // namespace

std::optional<Vec3> element_position(const view::ViewCache& view, const document::Object& object,
                                     std::uint64_t object_index, const PickElement& element) {
    // Ids mean something only within their own object, so an element of another object has no
    // position here.
    if (element.object != object_index) return std::nullopt;
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    switch (element.kind) {
        case Kind::HalfEdge:
            if (!mesh.topology.is_halfedge(element.id)) return std::nullopt;
            // In stage 1 a half-edge stands for a face corner in UV space, placed at z = 0.
            // Corners that share a vertex can thus have different positions, while in other stages
            // they share the position of the vertex at the half-edge's head.
            if (view.key.stage == 1) {
                if (element.id >= mesh.hdata.uvs.size()) return std::nullopt;
                return Vec3{mesh.hdata.uvs[element.id].x, mesh.hdata.uvs[element.id].y, 0.0f};
            } else {
                const editmesh::VertexId v = mesh.topology.hcon[element.id].vertex;
                if (v >= mesh.vdata.positions.size()) return std::nullopt;
                return mesh.vdata.positions[v];
            }
        // Vertices and build points give their 3D position whatever the stage.
        case Kind::Vertex:
            if (element.id >= mesh.vdata.positions.size()) return std::nullopt;
            return mesh.vdata.positions[element.id];
        case Kind::BuildPoint:
            if (element.build_point >= object.editmesh.build_points.size()) return std::nullopt;
            return object.editmesh.build_points[element.build_point];
    }
    return std::nullopt;
}

std::optional<PickElement> pick_editmesh_hit(const view::ViewCache& view, const document::Model& model,
                                             std::uint64_t object, float x, float y) {
    if (object >= model.objects.size() || !view.pick) return std::nullopt;
    const float radius = view.key.vertex_pick_radius;
    // With screen data only the single nearest point is looked at. If it belongs to another object
    // the pick fails, rather than moving on to the next nearest point of the requested object.
    if (const view::ScreenPickData* screen = screen_of(view)) {
        const auto i = nearest_screen_point(screen->grid, screen->points, x, y);
        if (!i || *i >= screen->entries.size() || screen->entries[*i].object != object) return std::nullopt;
        // Written as a negated <= so that a NaN distance is rejected too.
        if (!(base::hypot_distance(screen->points[*i], {x, y}) <= radius)) return std::nullopt;
        return screen->entries[*i];
    }
    const auto corner = nearest_ray_corner(view, model, object, x, y);
    if (!corner || !(corner->second <= radius)) return std::nullopt;
    // The ray path has no screen entries to return, so it names the corner by its half-edge, never
    // as a vertex or build point.
    return PickElement{.kind = Kind::HalfEdge, .id = corner->first, .object = object};
}

// Follows the same two paths as pick_editmesh_hit, but takes the radius from the caller and
// reduces the hit to a vertex id.
std::optional<editmesh::VertexId> vertex_near_pointer_within(const view::ViewCache& view, const document::Model& model,
                                                             std::uint64_t object, float x, float y, float radius) {
    if (object >= model.objects.size() || !view.pick) return std::nullopt;
    const editmesh::Topology& topology = model.objects[object].editmesh.source_mesh.topology;
    if (const view::ScreenPickData* screen = screen_of(view)) {
        const auto i = nearest_screen_point(screen->grid, screen->points, x, y);
        if (!i || *i >= screen->entries.size()) return std::nullopt;
        const PickElement& entry = screen->entries[*i];
        if (entry.object != object || !(base::hypot_distance(screen->points[*i], {x, y}) <= radius)) return std::nullopt;
        // Different half-edges can point to the same vertex, so corner hits are turned into their
        // head vertex. A build point has no mesh vertex and gives nothing.
        if (entry.kind == Kind::HalfEdge && topology.is_halfedge(entry.id)) return topology.hcon[entry.id].vertex;
        if (entry.kind == Kind::Vertex) return entry.id;
        return std::nullopt;
    }
    const auto corner = nearest_ray_corner(view, model, object, x, y);
    if (!corner || !(corner->second <= radius)) return std::nullopt;
    // The corner passed is_halfedge in nearest_ray_corner, so hcon can be read directly.
    return topology.hcon[corner->first].vertex;
}

bool vertex_within_radius(const view::ViewCache& view, const document::Model& model, std::uint64_t object, float x,
                          float y, float radius) {
    return vertex_near_pointer_within(view, model, object, x, y, radius).has_value();
}

// Needs screen data and has no ray fallback, unlike the vertex pick above.
std::optional<editmesh::VertexId> nearest_boundary_vertex(const view::ViewCache& view, const document::Model& model,
                                                          std::uint64_t object, float x, float y, float radius) {
    const view::ScreenPickData* screen = screen_of(view);
    if (screen == nullptr || object >= model.objects.size()) return std::nullopt;
    const editmesh::Topology& topology = model.objects[object].editmesh.source_mesh.topology;
    // The points arrive nearest first, so the first one to pass every test is the closest match.
    // Only ten are tried: a boundary vertex that ranks eleventh is not found, even inside the
    // radius.
    for (const std::uint64_t i : nearest_screen_points(screen->grid, screen->points, x, y, 10)) {
        if (i >= screen->entries.size()) continue;
        const PickElement& entry = screen->entries[i];
        if (entry.object != object || entry.kind != Kind::HalfEdge || !topology.is_halfedge(entry.id)) continue;
        if (!(base::hypot_distance(screen->points[i], {x, y}) <= radius)) continue;
        const editmesh::VertexId v = topology.hcon[entry.id].vertex;
        if (!topology.is_vertex(v)) continue;
        // Looks at just the one half-edge stored for the vertex, so a boundary vertex is
        // recognized only if the topology stores a boundary half-edge there. A vertex with no
        // half-edge at all counts as boundary.
        const editmesh::HalfEdgeId out = topology.vcon[v];
        if (out == kNone || (topology.is_halfedge(out) && topology.halfedge_is_boundary(out))) return v;
    }
    return std::nullopt;
}

// Searches the face near the pointer first, then the faces across its edges, and goes no further.
// The result is the faceless half-edge of the boundary edge.
std::optional<editmesh::HalfEdgeId> nearest_boundary_edge(const view::ViewCache& view, const document::Model& model,
                                                          std::uint64_t object, float x, float y, float radius) {
    const auto face = pick_face_near_pointer(view, model, object, x, y, radius);
    if (!face) return std::nullopt;
    const document::Object& target = model.objects[object];
    const editmesh::Topology& topology = target.editmesh.source_mesh.topology;
    float best = radius;
    // The face's own boundary wins outright. With radius 12, an own edge at distance 10 is
    // returned even if a neighbour has one at distance 3.
    if (auto own = boundary_edge_of_face(view, target, *face, {x, y}, best)) return own;
    std::optional<editmesh::HalfEdgeId> result;
    for (const editmesh::HalfEdgeId t : topology.face_halfedges_small6(topology.fcon[*face])) {
        if (!topology.is_halfedge(t)) break;
        const editmesh::FaceId neighbour = topology.hcon[editmesh::twin(t)].face;
        if (!face_is_valid(topology, neighbour)) continue;
        // best shrinks with each find, so the last result stored is the closest among the
        // neighbours.
        if (auto found = boundary_edge_of_face(view, target, neighbour, {x, y}, best)) result = found;
    }
    return result;
}

// Walks the grid in rings outward from the pointer's cell and stops once no unvisited cell can
// hold a nearer point. Returns at most k point indices, nearest first.
base::SmallVector<std::uint64_t, 16> nearest_screen_points(const view::ScreenPointGrid& grid,
                                                           std::span<const Vec2> points, float x, float y,
                                                           std::size_t k) {
    base::SmallVector<std::uint64_t, 16> result;
    // A grid whose count differs from that of the points was not built for them, and its indices
    // could run past the end of the span.
    if (grid.point_count == 0 || grid.point_count != points.size() || grid.resolution == 0) return result;
    const std::uint64_t column = grid.column_of(x), row = grid.row_of(y);
    // (squared distance, order found, point): ties keep the order found, so
    // selecting the k nearest gives what a stable sort would, without
    // sorting the whole rings.
    struct Found {
        float d2;
        std::size_t order;
        std::uint64_t point;
    };
    std::vector<Found> found;
    const auto nearer = [](const Found& a, const Found& b) {
        return a.d2 < b.d2 || (a.d2 == b.d2 && a.order < b.order);
    };
    for (std::uint64_t ring = 0; ring <= grid.resolution; ++ring) {
        grid.for_each_in_ring(column, row, ring, [&](std::uint64_t i) {
            const float dx = points[i].x - x, dy = points[i].y - y;
            found.push_back({dx * dx + dy * dy, found.size(), i});
        });
        if (found.size() < k) continue;
        // Has to come before the selection below, where k - 1 would wrap for k = 0.
        if (k == 0) break;
        // As for the single nearest point: the k-th nearest found so far
        // must be nearer than any cell left out.
        std::nth_element(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(k - 1), found.end(), nearer);
        const float clearance = grid.ring_clearance(ring);
        // With the k-th point at distance 8, a clearance of 5 compares 25 with 64 and goes on to
        // another ring; a clearance of 8 gives 64 and stops.
        if (clearance * clearance >= found[k - 1].d2) break;
    }
    // The rings can run out before k points turn up, so the count is cut to what was found.
    const auto kept = static_cast<std::ptrdiff_t>(std::min(k, found.size()));
    std::partial_sort(found.begin(), found.begin() + kept, found.end(), nearer);
    for (std::ptrdiff_t i = 0; i < kept; ++i) result.push_back(found[static_cast<std::size_t>(i)].point);
    return result;
}

// The ends come in the half-edge's direction, tail first and head second, in UV space or in 3D.
std::optional<std::pair<Vec3, Vec3>> edge_endpoints(bool uv, const document::Object& object, editmesh::HalfEdgeId h) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    if (!mesh.topology.is_halfedge(h)) return std::nullopt;
    if (uv) {
        // UVs are stored per half-edge for the corner at its head, so the tail is the corner of
        // the previous half-edge in the same face. The twin would give the UV of the face across
        // the edge, which can differ at a seam.
        const editmesh::HalfEdgeId previous = mesh.topology.hcon[h].prev;
        if (previous >= mesh.hdata.uvs.size() || h >= mesh.hdata.uvs.size()) return std::nullopt;
        return std::pair{Vec3{mesh.hdata.uvs[previous].x, mesh.hdata.uvs[previous].y, 0.0f},
                         Vec3{mesh.hdata.uvs[h].x, mesh.hdata.uvs[h].y, 0.0f}};
    }
    const editmesh::VertexId from = mesh.topology.hcon[editmesh::twin(h)].vertex, to = mesh.topology.hcon[h].vertex;
    if (from >= mesh.vdata.positions.size() || to >= mesh.vdata.positions.size()) return std::nullopt;
    return std::pair{mesh.vdata.positions[from], mesh.vdata.positions[to]};
}

std::optional<Vec2> element_screen_position(const view::ViewCache& view, const document::Object& object,
                                            std::uint64_t object_index, const PickElement& element) {
    // Tested here because project_to_screen reads view.pick directly.
    if (!view.pick) return std::nullopt;
    const auto position = element_position(view, object, object_index, element);
    if (!position) return std::nullopt;
    return project_to_screen(view, *position);
}

std::optional<Vec2> vertex_screen_position(const view::ViewCache& view, const document::Object& object,
                                           editmesh::VertexId v) {
    const auto& positions = object.editmesh.source_mesh.vdata.positions;
    if (!view.pick || v >= positions.size()) return std::nullopt;
    return project_to_screen(view, positions[v]);
}

// Shoelace formula over the projected corners. The square (0,0), (10,0), (10,10), (0,10) sums to
// 200 and gives 100; the absolute value makes the winding irrelevant. Lobes of a self-crossing
// outline count against each other.
float polygon_screen_area(const view::ViewCache& view, const document::Object& object, std::uint64_t object_index,
                          std::span<const PickElement> corners) {
    const auto points = project_corners(view, object, object_index, corners);
    if (points.size() < 3) return 0.0f;
    float twice = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 a = points[i], b = points[(i + 1) % points.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2.0f;
}

// Share of the polygon's pixels whose record names this object. The outline is split into a fan of
// triangles from its first point, and each triangle is sampled at the pixel centres in its
// bounding box.
float polygon_owned_fraction(const view::ViewCache& view, const document::Object& object, std::uint64_t object_index,
                             std::span<const PickElement> corners) {
    const view::ScreenPickData* screen = screen_of(view);
    const auto points = project_corners(view, object, object_index, corners);
    if (screen == nullptr || points.size() < 3) return 0.0f;
    std::uint64_t covered = 0, owned = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const Vec2 a = points[0], b = points[i], c = points[i + 1];
        const Vec2 e1{b.x - a.x, b.y - a.y}, e2{c.x - a.x, c.y - a.y};
        const float d11 = e1.x * e1.x + e1.y * e1.y, d22 = e2.x * e2.x + e2.y * e2.y;
        const float d12 = e1.x * e2.x + e1.y * e2.y;
        const float denominator = d11 * d22 - d12 * d12;
        // Zero when the three points lie on one line; such a triangle covers nothing and would
        // divide by zero below.
        if (!(denominator != 0.0f)) continue;
        const auto low = [](float p, float q, float r) {
            // Projected coordinates can lie far outside the integer range, where a plain cast
            // would be undefined.
            return base::saturating_cast<std::int64_t>(std::fmin(p, std::fmin(q, r)));
        };
        const auto high = [](float p, float q, float r) {
            return base::saturating_cast<std::int64_t>(std::fmax(p, std::fmax(q, r)));
        };
        for (std::int64_t py = low(a.y, b.y, c.y); py <= high(a.y, b.y, c.y); ++py) {
            for (std::int64_t px = low(a.x, b.x, c.x); px <= high(a.x, b.x, c.x); ++px) {
                const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
                const Vec2 q{cx - a.x, cy - a.y};
                const float q1 = q.x * e1.x + q.y * e1.y, q2 = q.x * e2.x + q.y * e2.y;
                // u and v are the weights of b and c. For a = (0,0), b = (4,0), c = (0,4) and
                // pixel (1,1), the centre (1.5,1.5) gives q1 = q2 = 6 and u = v = 16 * 6 / 256 =
                // 0.375; the sum 0.75 puts it inside.
                const float u = (d22 * q1 - d12 * q2) / denominator, v = (d11 * q2 - d12 * q1) / denominator;
                // Edges are included, so a centre exactly on the line between two fan triangles is
                // counted in both.
                if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) continue;
                ++covered;
                // The records have their own resolution, so the centre is scaled before the
                // lookup. A pixel without a record still counts as covered and lowers the
                // fraction.
                const view::PixelRecord* record =
                    screen->pixel(base::saturating_cast<std::int64_t>(screen->pixel_scale * cx),
                                  base::saturating_cast<std::int64_t>(screen->pixel_scale * cy));
                if (record != nullptr && record->object == object_index) ++owned;
            }
        }
    }
    if (covered == 0) return 0.0f;
    return static_cast<float>(owned) / static_cast<float>(covered);
}

// Compares the direction of turn at each corner; two opposite turns mean concave. (0,0), (4,0),
// (1,1), (0,4) gives cross products 16 and 4, then -8 at (1,1), so the answer is true. A
// self-crossing quad is reported as concave too.
bool polygon_is_concave(const view::ViewCache& view, const document::Object& object, std::uint64_t object_index,
                        std::span<const PickElement> corners) {
    if (corners.size() < 4) return false;
    const auto points = project_corners(view, object, object_index, corners);
    const std::size_t n = points.size();
    int sign = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 before = points[(i + n - 1) % n], at = points[i], after = points[(i + 1) % n];
        const float cross = (at.x - before.x) * (after.y - at.y) - (at.y - before.y) * (after.x - at.x);
        // A straight joint or a repeated point has no direction of turn and must not set or
        // contradict the sign.
        if (cross == 0.0f || std::isnan(cross)) continue;
        const int this_sign = cross > 0.0f ? 1 : -1;
        if (sign != 0 && this_sign != sign) return true;
        sign = this_sign;
    }
    return false;
}

std::optional<Vec3> raycast_target(const document::Object& object, Vec3 origin, Vec3 direction) {
    const auto found = document::cast_target_ray(object, origin, direction);
    if (!found) return std::nullopt;
    return found->hit.point;
}

std::optional<Vec3> raycast_target_at_pointer(const view::ViewCache& view, const document::Object& object, float x,
                                              float y) {
    if (!object.target) return std::nullopt;
    // The ray comes from the camera in the view key, so this works without pick data.
    const document::Ray ray =
        document::pixel_ray(view.key.camera, screen_i32(view.key.width), screen_i32(view.key.height), x, y);
    return raycast_target(object, ray.origin, ray.direction);
}

bool stroke_self_intersects(std::span<const Vec2> points) {
    if (points.size() <= 3) return false;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec2 p1 = points[i], p2 = points[i + 1];
        // Starts two segments on, because neighbours share a point and would count as crossing. A
        // stroke of four or more points that ends exactly on its start does count, unless its
        // first and last segments are parallel.
        for (std::size_t j = i + 2; j + 1 < points.size(); ++j) {
            const Vec2 q1 = points[j], q2 = points[j + 1];
            const float den = (p2.x - p1.x) * (q2.y - q1.y) - (p2.y - p1.y) * (q2.x - q1.x);
            // Avoids dividing by nearly zero. Collinear segments that overlap are skipped here
            // too, so they are not reported.
            if (std::fabs(den) < kParallelSegments) continue;
            // r runs along the second segment and s along the first; the ends 0 and 1 are
            // included, so touching counts. For (0,0)-(4,4) and (4,0)-(0,4), den is 32 and both
            // come out as 16 / 32 = 0.5.
            const float r = ((p2.x - p1.x) * (p1.y - q1.y) - (p2.y - p1.y) * (p1.x - q1.x)) / den;
            const float s = ((p1.y - q1.y) * (q2.x - q1.x) - (p1.x - q1.x) * (q2.y - q1.y)) / den;
            if (r >= 0.0f && r <= 1.0f && s >= 0.0f && s <= 1.0f) return true;
        }
    }
    return false;
}

bool stroke_has_no_straight_joint(std::span<const Vec2> points) {
    if (points.size() <= 2) return true;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const Vec3 to_before =
            document::normalize_or_zero({points[i - 1].x - points[i].x, points[i - 1].y - points[i].y, 0.0f});
        const Vec3 to_after =
            document::normalize_or_zero({points[i + 1].x - points[i].x, points[i + 1].y - points[i].y, 0.0f});
        // Both directions point away from the joint, so going straight on gives a dot product near
        // -1 and folding back gives one near 1; the absolute value catches both. (0,0), (5,0),
        // (10,0) gives -1 and fails, a right angle gives 0 and passes.
        if (std::fabs(base::dot(to_before, to_after)) > kStraightJoint) return false;
    }
    return true;
}

// Builds the projection from the camera passed in, so unlike project_to_screen it needs no view
// cache.
Vec2 project_point_clamped(const document::Camera& camera, std::uint32_t width, std::uint32_t height, Vec3 point) {
    const std::int32_t w = screen_i32(width), h = screen_i32(height);
    const document::PixelPoint p =
        document::project_to_pixel_clamped(point, w, h, document::view_projection(camera, w, h));
    return {p.x, p.y};
}

// half is half the side length: 3 around (10, 10) spans 7 to 13.
void draw_square_marker(view::CustomDraw& draw, std::uint32_t colour, float x, float y, float half) {
    // Round the square as one closed line: drawn as separate segments, the
    // corner pairs would make two dashes.
    const Vec2 corners[4] = {{x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}};
    draw.push_screen_shape(corners, 1, 0, colour, true, false);
}

// Returns a flat list of half-edge ids, two per segment: the previous half-edge and the half-edge
// itself, whose UVs are the segment's two ends.
std::vector<std::uint32_t> uv_edge_segments(const editmesh::Mesh& mesh, bool skip_hidden) {
    const editmesh::Topology& topology = mesh.topology;
    std::vector<std::uint32_t> ids;
    // Enough for two ids per edge; seams add four and may make the list grow.
    ids.reserve(topology.halfedge_count());
    const auto has_face = [&](editmesh::HalfEdgeId h) { return topology.hcon[h].face != kNone; };
    const auto hidden = [&](editmesh::HalfEdgeId h) {
        const editmesh::FaceId f = topology.hcon[h].face;
        // A face without a flags entry counts as visible.
        return f < mesh.fdata.flags.size() && (mesh.fdata.flags[f] & editmesh::kFaceHidden) != 0;
    };
    for (editmesh::EdgeId e = 0; e < topology.edge_count(); ++e) {
        // Edge e owns half-edges 2e and 2e + 1, so edge 3 has 6 and 7.
        const editmesh::HalfEdgeId a = 2 * e, b = 2 * e + 1;
        if (skip_hidden) {
            const bool a_shows = has_face(a) && !hidden(a), b_shows = has_face(b) && !hidden(b);
            // One visible side is enough to keep the edge.
            if (!a_shows && !b_shows) continue;
        }
        const bool seam = e < mesh.edata.flags.size() && (mesh.edata.flags[e] & editmesh::kEdgeSeam) != 0;
        if (seam) {
            if (!has_face(a) && !has_face(b)) continue;
            // The two sides of a seam can lie apart in UV space, so each gets its own segment. If
            // only one side has a face it is used twice, which keeps the count at four ids per
            // seam.
            const editmesh::HalfEdgeId side_a = has_face(a) ? a : b, side_b = has_face(b) ? b : a;
            ids.insert(ids.end(), {topology.hcon[side_a].prev, side_a, topology.hcon[side_b].prev, side_b});
        } else {
            const editmesh::HalfEdgeId h = has_face(a) ? a : b;
            ids.insert(ids.end(), {topology.hcon[h].prev, h});
        }
    }
    return ids;
}

}  // namespace tv::tools
