// What a Poly Build press at the pointer would act on, and the quad of an
// extrusion.

#include <cmath>

#include "document/update/camera_math.h"
#include "tools/internal/picking.h"
#include "tools/internal/poly_build_snapping.h"
#include "tools/internal/poly_build_tool.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;
using editmesh::kNone;
using Kind = PickElement::Kind;

// Search radius for the lookups behind TriangleToQuad, EdgeToTriangle and ExtrudeEdge. The zip
// snap of a dragged edge passes the view's element pick radius instead, so changing this value
// does not change what an edge snaps to.
constexpr float kBoundaryEdgeRadius = 50.0f;
// Compared with the product of the two side lengths at a corner, not with a single length.
constexpr float kDegenerateCorner = 1.1920929e-7f;
// A corner fails at 160 degrees or wider: a right angle has cosine 0 and passes, 170 degrees gives
// about -0.985 and fails.
constexpr float kFlatCornerCosine = -0.9396927f;  // 160 degrees
constexpr float kMinCandidateArea = 100.0f;
constexpr float kMaxOwnedFraction = 0.1f;
// Ends the face walk when the next links do not lead back to the start.
constexpr int kMaxFaceWalk = 999;

bool target_under_pointer(const document::Object& object, const ToolContext& context) {
    return object.target && raycast_target_at_pointer(*context.view, object, context.pointer.x, context.pointer.y);
}

std::optional<editmesh::HalfEdgeId> boundary_edge_near(const document::Model& model, std::uint64_t object,
                                                       const ToolContext& context) {
    // The view and the object index are used unchecked, so the caller must have validated both.
    const auto h = nearest_boundary_edge(*context.view, model, object, context.pointer.x, context.pointer.y,
                                         kBoundaryEdgeRadius);
    // A half-edge the topology does not know counts as no hit, so callers may index hcon with the
    // result.
    if (!h || !model.objects[object].editmesh.source_mesh.topology.is_halfedge(*h)) return std::nullopt;
    return h;
}

// Whether the face beside boundary half-edge h is a triangle.
bool triangle_behind(const editmesh::Topology& topology, editmesh::HalfEdgeId h) {
    // h itself lies on the open side of the edge, so the face is read from its twin.
    const editmesh::FaceId f = topology.hcon[editmesh::twin(h)].face;
    if (f == kNone || !topology.is_face(f)) return false;
    const editmesh::HalfEdgeId start = topology.fcon[f];
    editmesh::HalfEdgeId walk = start;
    for (int steps = 1; steps <= kMaxFaceWalk; ++steps) {
        if (!topology.is_halfedge(walk)) return false;
        walk = topology.hcon[walk].next;
        // The walk is back at its start after as many steps as the face has sides: a triangle
        // returns true at step 3, a quad returns false at step 4.
        if (walk == start) return steps == 3;
    }
    return false;
}

std::optional<PolyBuildAction> hover_triangle_to_quad(const document::Model& model, std::uint64_t object,
                                                      const ToolContext& context) {
    const auto h = boundary_edge_near(model, object, context);
    const document::Object& o = model.objects[object];
    // The pointer must also hit the target, because the preview takes that hit as the fourth
    // corner of the quad.
    if (!h || !triangle_behind(o.editmesh.source_mesh.topology, *h) || !target_under_pointer(o, context)) {
        return std::nullopt;
    }
    return poly_build::TriangleToQuad{editmesh::edge_of(*h)};
}

// A corner of a candidate polygon; a half-edge only for a boundary vertex.
bool usable_corner(const editmesh::Topology& topology, const PickElement& element) {
    // Elements of other kinds pass without a topology check.
    if (element.kind != Kind::HalfEdge) return true;
    if (!topology.is_halfedge(element.id)) return false;
    const editmesh::VertexId v = topology.hcon[element.id].vertex;
    if (!topology.is_vertex(v)) return false;
    const editmesh::HalfEdgeId out = topology.vcon[v];
    // A vertex with no half-edge is accepted. Otherwise just the one half-edge stored in vcon is
    // read, so the test relies on the topology keeping a boundary half-edge there for boundary
    // vertices.
    return out == kNone || (topology.is_halfedge(out) && topology.halfedge_is_boundary(out));
}

// A half-edge element stands for the vertex it points to. An empty result means that the corner is
// not a vertex of the mesh, which quad_topology_allowed uses when it counts corners.
std::optional<editmesh::VertexId> existing_vertex(const editmesh::Mesh& mesh, const PickElement& element) {
    if (element.kind == Kind::HalfEdge && mesh.topology.is_halfedge(element.id)) {
        return mesh.topology.hcon[element.id].vertex;
    }
    if (element.kind == Kind::Vertex && mesh.topology.is_vertex(element.id)) return element.id;
    return std::nullopt;
}

// The sign tells on which side of line ab p lies, and zero means the three are in line: a (0,0), b
// (1,0), p (0,1) gives 1.
float cross(Vec2 a, Vec2 b, Vec2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// Zero has no side, so segments that merely touch or share an end do not count as crossing.
bool strictly_opposite(float s, float t) { return (s > 0 && t < 0) || (s < 0 && t > 0); }

bool hover_segments_cross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    return strictly_opposite(cross(a, b, c), cross(a, b, d)) && strictly_opposite(cross(c, d, a), cross(c, d, b));
}

// Puts four corners in polygon order so that no two sides cross.
void untangle_quad(const view::ViewCache& view, const document::Object& object, std::uint64_t index,
                   poly_build::Corners& c) {
    std::array<Vec2, 4> p;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto position = element_screen_position(view, object, index, c[i]);
        // If a corner has no screen position, the order stays as it was.
        if (!position) return;
        p[i] = *position;
    }
    // Opposite sides cross for (0,0), (1,1), (1,0), (0,1); swapping the middle two corners gives
    // the square (0,0), (1,0), (1,1), (0,1).
    if (hover_segments_cross(p[0], p[1], p[2], p[3])) {
        std::swap(c[1], c[2]);
    } else if (hover_segments_cross(p[1], p[2], p[3], p[0])) {
        // The other pair of opposite sides: (0,0), (1,0), (0,1), (1,1) becomes the same square
        // once its last two corners are swapped.
        std::swap(c[2], c[3]);
    }
}

// Whether a and b have a common neighbour joined to each by a boundary edge.
bool shares_boundary_neighbour(const editmesh::Topology& topology, editmesh::VertexId a, editmesh::VertexId b) {
    // Steps through the half-edges leaving v: the twin of h ends at v, so the twin's next leaves v
    // again. The far end is kept when either side of the edge is a boundary. A vertex without
    // half-edges gives an empty list.
    const auto boundary_neighbours = [&](editmesh::VertexId v) {
        base::SmallVector<editmesh::VertexId, 8> out;
        const editmesh::HalfEdgeId start = topology.vcon[v];
        if (!topology.is_halfedge(start)) return out;
        editmesh::HalfEdgeId h = start;
        // The guard ends the loop if the links around v do not return to start.
        for (std::uint32_t guard = 0; guard < topology.halfedge_count(); ++guard) {
            const editmesh::HalfEdgeId back = editmesh::twin(h);
            if (topology.halfedge_is_boundary(h) || topology.halfedge_is_boundary(back)) {
                out.push_back(topology.hcon[h].vertex);
            }
            h = topology.hcon[back].next;
            if (h == start || !topology.is_halfedge(h)) break;
        }
        return out;
    };
    const auto around_a = boundary_neighbours(a);
    for (const editmesh::VertexId n : boundary_neighbours(b)) {
        for (const editmesh::VertexId m : around_a) {
            if (m == n) return true;
        }
    }
    return false;
}

bool quad_topology_allowed(const editmesh::Mesh& mesh, const poly_build::Corners& c) {
    std::array<std::optional<editmesh::VertexId>, 4> v;
    int existing = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v[i] = existing_vertex(mesh, c[i]);
        existing += v[i] ? 1 : 0;
    }
    // A quad that would hang on the mesh by one vertex is refused; with none, two or more existing
    // corners the pair test below decides.
    if (existing == 1) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto a = v[i], b = v[(i + 1) % 4];
        // Refuses a side that would cut across the place where two boundary edges meet. Corners
        // two places apart are not compared, so in the order a, n, b, d a shared neighbour n of a
        // and b is no obstacle.
        if (a && b && shares_boundary_neighbour(mesh.topology, *a, *b)) return false;
    }
    return true;
}

bool corners_are_sharp(std::span<const Vec2> p) {
    const std::size_t n = p.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0.
        const Vec2 a = p[(i + n - 1) % n] - p[i];
        const Vec2 b = p[(i + 1) % n] - p[i];
        const float lengths = std::hypot(a.x, a.y) * std::hypot(b.x, b.y);
        // The negated comparison also refuses a NaN length, and it keeps the division below away
        // from zero.
        if (!(lengths > kDegenerateCorner)) return false;
        if ((a.x * b.x + a.y * b.y) / lengths <= kFlatCornerCosine) return false;
    }
    return true;
}

// Even-odd test along a ray from q towards larger x. In the square (0,0), (10,0), (10,10), (0,10)
// with q (5,5), the side at x = 10 toggles and the side at x = 0 does not, so the result is true.
bool inside_polygon(std::span<const Vec2> p, Vec2 q) {
    bool inside = false;
    for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        // The ends must lie on different sides of q's height, which also keeps horizontal sides,
        // with their zero divisor, out of the division.
        if ((p[i].y > q.y) != (p[j].y > q.y) &&
            q.x < (p[j].x - p[i].x) * (q.y - p[i].y) / (p[j].y - p[i].y) + p[i].x) {
            inside = !inside;
        }
    }
    return inside;
}

}  // namespace

PolyBuildSettings PolyBuildSettings::of(const ToolContext& context) {
    PolyBuildSettings settings;
    const auto byte_at = [&](ToolOptionSlot slot) -> std::optional<std::uint8_t> {
        const std::size_t i = slot_index(slot);
        if (i >= context.options.size()) return std::nullopt;
        if (const auto* v = std::get_if<std::uint8_t>(&context.options[i].value)) return *v;
        return std::nullopt;
    };
    // The range is tested before the cast, so a missing slot, another stored type or a value above
    // 3 leaves the default mode in place.
    if (const auto mode = byte_at(ToolOptionSlot::PolyBuildMode); mode && *mode <= 3) {
        settings.mode = static_cast<PolyBuildMode>(*mode);
    }
    if (const auto topology = byte_at(ToolOptionSlot::PolyBuildTopology); topology && *topology <= 1) {
        settings.topology = static_cast<PolyBuildTopology>(*topology);
    }
    settings.merge_on_drop = option_or<bool>(context, ToolOptionSlot::PolyBuildMerge, settings.merge_on_drop);
    return settings;
}

std::optional<PolyBuildAction> candidate_polygon_at_pointer(const document::Model& model, std::uint64_t object,
                                                            const ToolContext& context) {
    const PolyBuildSettings settings = PolyBuildSettings::of(context);
    if (settings.mode != PolyBuildMode::BuildPoints || !context.view || !context.view->pick) return std::nullopt;
    const view::ViewCache& view = *context.view;
    const float x = context.pointer.x, y = context.pointer.y;
    // With a face of the object under the pointer there is no candidate; poly_build_hover_action
    // turns that case into DeleteFace.
    if (raycast_object_under_pointer(view, model, object, x, y)) return std::nullopt;
    const view::ScreenPickData* screen = view.pick->screen();
    if (!screen) return std::nullopt;
    const std::size_t n = settings.topology == PolyBuildTopology::Triangles ? 3 : 4;
    const document::Object& o = model.objects[object];
    const editmesh::Mesh& mesh = o.editmesh.source_mesh;

    poly_build::Corners corners;
    // Just the n nearest points are considered. If one belongs to another object or is unusable,
    // no farther point takes its place and the count test below fails.
    for (const std::uint64_t i : nearest_screen_points(screen->grid, screen->points, x, y, n)) {
        if (i >= screen->entries.size()) continue;
        const PickElement& e = screen->entries[i];
        if (e.object == object && usable_corner(mesh.topology, e)) corners.push_back(e);
    }
    if (corners.size() != n) return std::nullopt;
    if (n == 4) {
        // Must come before the topology test, which compares consecutive corners. Three corners
        // need no such step, since the sides of a triangle cannot cross.
        untangle_quad(view, o, object, corners);
        if (!quad_topology_allowed(mesh, corners)) return std::nullopt;
    }
    base::SmallVector<Vec2, 4> pixels;
    for (const PickElement& c : corners) {
        const auto position = element_position(view, o, object, c);
        // A skipped corner leaves fewer than n pixels, which rejects the whole polygon below.
        if (!position) continue;
        const document::PixelPoint p = document::project_to_pixel(*position, pixels_of(view.key.width),
                                                                  pixels_of(view.key.height), view.pick->view_projection);
        pixels.push_back({p.x, p.y});
    }
    if (pixels.size() != n || !corners_are_sharp(pixels.span()) || !inside_polygon(pixels.span(), {x, y})) {
        return std::nullopt;
    }
    if (polygon_is_concave(view, o, object, corners.span())) return std::nullopt;
    // This limit and the next are negated so that a NaN measure is refused as well.
    if (!(polygon_screen_area(view, o, object, corners.span()) >= kMinCandidateArea)) return std::nullopt;
    if (!(polygon_owned_fraction(view, o, object, corners.span()) <= kMaxOwnedFraction)) return std::nullopt;
    if (n == 3) return poly_build::Triangle{std::move(corners)};
    return poly_build::Quad{std::move(corners)};
}

std::optional<PolyBuildAction> hover_edge_to_triangle(const document::Model& model, std::uint64_t object,
                                                      const ToolContext& context) {
    // Tested here too because this function can be called without poly_build_hover_action. The
    // view and the object index must already be valid.
    if (PolyBuildSettings::of(context).mode != PolyBuildMode::Drag) return std::nullopt;
    const auto h = boundary_edge_near(model, object, context);
    if (!h || !target_under_pointer(model.objects[object], context)) return std::nullopt;
    return poly_build::EdgeToTriangle{editmesh::edge_of(*h)};
}

PolyBuildAction poly_build_hover_action(const document::Model& model, std::uint64_t object,
                                        const ToolContext& context) {
    // The helpers below use the object index, the view and its pick data without testing them
    // again.
    if (object >= model.objects.size() || !context.view || !context.view->pick) return poly_build::Idle{};
    const view::ViewCache& view = *context.view;
    const float x = context.pointer.x, y = context.pointer.y;
    const PolyBuildSettings settings = PolyBuildSettings::of(context);
    // The order of the tests from here on is the priority of the actions: an element under the
    // pointer wins in every mode.
    if (const auto element = pick_editmesh_hit(view, model, object, x, y)) return poly_build::DragElement{*element};
    if (settings.mode == PolyBuildMode::Drag) {
        if (settings.topology == PolyBuildTopology::Quads) {
            // A boundary edge whose face is not a triangle gives nothing here and falls through to
            // EdgeToTriangle.
            if (auto quad = hover_triangle_to_quad(model, object, context)) return *quad;
        }
        if (auto triangle = hover_edge_to_triangle(model, object, context)) return *triangle;
    }
    if (settings.mode == PolyBuildMode::Extrude) {
        // Unlike the two Drag actions, an extrusion is offered even when the pointer misses the
        // target.
        if (const auto h = boundary_edge_near(model, object, context)) {
            return poly_build::ExtrudeEdge{editmesh::edge_of(*h)};
        }
    }
    if (const auto face = raycast_object_under_pointer(view, model, object, x, y)) {
        return poly_build::DeleteFace{*face};
    }
    // Gives a result in BuildPoints mode only, so PlacePoints goes straight on to the point test.
    if (auto candidate = candidate_polygon_at_pointer(model, object, context)) return *candidate;
    const bool places_points =
        settings.mode == PolyBuildMode::BuildPoints || settings.mode == PolyBuildMode::PlacePoints;
    if (places_points && target_under_pointer(model.objects[object], context)) return poly_build::PlacePoint{x, y};
    return poly_build::Idle{};
}

// Finds the quad in which a and b are opposite sides. With a = 3, b = 8 and the loop 7, 20, 16,
// 25, d is 7 and d2 is 16, whose edge is 8; side_q1_q2 is then edge 10 and side_q3_q0 edge 12.
std::optional<QuadAcross> find_quad_across_edges(const editmesh::Topology& topology, editmesh::EdgeId a,
                                                 editmesh::EdgeId b) {
    const auto record = [&](editmesh::HalfEdgeId h) -> const editmesh::HalfEdge* {
        return topology.is_halfedge(h) ? &topology.hcon[h] : nullptr;
    };
    const auto* b0 = record(2 * b);
    const auto* b1 = record(2 * b + 1);
    if (!b0 || !b1) return std::nullopt;
    // The face beside 2b is preferred, and the one beside 2b + 1 is used when 2b lies on a
    // boundary.
    const editmesh::FaceId c = b0->face != kNone ? b0->face : b1->face;
    if (c == kNone) return std::nullopt;
    const auto* a0 = record(2 * a);
    const auto* a1 = record(2 * a + 1);
    if (!a0 || !a1) return std::nullopt;
    const editmesh::HalfEdgeId d = a0->face == c ? 2 * a : (a1->face == c ? 2 * a + 1 : kNone);
    if (d == kNone) return std::nullopt;
    const auto* rd = record(d);
    const auto* r1 = record(rd->next);
    if (!r1) return std::nullopt;
    const editmesh::HalfEdgeId d1 = rd->next, d2 = r1->next;
    const auto* r2 = record(d2);
    if (!r2) return std::nullopt;
    const editmesh::HalfEdgeId d3 = r2->next;
    const auto* r3 = record(d3);
    // The loop must close after four steps with b in third place. Triangles, larger faces and a b
    // that adjoins a are turned away here.
    if (!r3 || editmesh::edge_of(d2) != b || r3->next != d) return std::nullopt;
    // The twin of the base half-edge points to its tail, which is q0; the loop then runs q0, q1,
    // q2, q3.
    const auto* back = record(editmesh::twin(d));
    if (!back) return std::nullopt;
    return QuadAcross{.q0 = back->vertex,
                      .q1 = rd->vertex,
                      .q3 = r2->vertex,
                      .q2 = r1->vertex,
                      .side_q3_q0 = editmesh::edge_of(d3),
                      .side_q1_q2 = editmesh::edge_of(d1),
                      .face = c,
                      .base_inside = d};
}

}  // namespace tv::tools
