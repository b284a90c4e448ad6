// Where Poly Build puts the far edge of an extrusion, and what dragged
// vertices and edges snap to with merge on drop.

#include <cmath>

#include "base/normalize.h"
#include "base/vec_length.h"
#include "tools/internal/picking.h"
#include "tools/internal/poly_build_snapping.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::VertexId;
using Kind = PickElement::Kind;

// Snapping looks at no more than this many nearest screen points, even if more lie within the
// radius.
constexpr std::size_t kSnapCandidates = 16;

float planar_dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 scaled(Vec2 v, float s) { return {v.x * s, v.y * s}; }

Vec2 pixel_of(const view::ViewCache& view, Vec3 p) {
    return project_point_clamped(view.key.camera, view.key.width, view.key.height, p);
}

// The vertex being moved comes first and the one it merges into second. A vertex is not mergeable
// with itself, which lets searches pass over the dragged vertex.
bool mergeable(const editmesh::Mesh& mesh, VertexId u, VertexId w) {
    return u != w && mesh.check_vertex_merge(u, w, nullptr).has_value();
}

// The half-edge of `base` inside the quad, or its boundary half-edge.
std::optional<HalfEdgeId> placement_halfedge(const editmesh::Topology& topology, editmesh::EdgeId base,
                                             std::optional<editmesh::EdgeId> fresh) {
    // Once the quad exists, the base edge may have faces on both sides, so the half-edge is found
    // through the quad. Before that, the boundary side is used. In both cases the twin lies on the
    // side of the face being extruded from.
    if (fresh) {
        const auto quad = find_quad_across_edges(topology, base, *fresh);
        if (!quad) return std::nullopt;
        return quad->base_inside;
    }
    if (!topology.is_halfedge(2 * base + 1)) return std::nullopt;
    if (topology.halfedge_is_boundary(2 * base)) return 2 * base;
    if (topology.halfedge_is_boundary(2 * base + 1)) return 2 * base + 1;
    return std::nullopt;
}

// The pull direction pointing away from the face behind the edge.
Vec2 outward_pull(const view::ViewCache& view, const editmesh::Mesh& mesh, HalfEdgeId h, Vec2 mid, Vec2 along,
                  Vec2 pull) {
    const editmesh::Topology& topology = mesh.topology;
    const editmesh::FaceId behind = topology.hcon[editmesh::twin(h)].face;
    // With no face behind the edge there is no outward side to prefer, so the pull stays as it is.
    if (behind == kNone || !topology.is_face(behind)) return pull;
    Vec2 sum{0, 0};
    int count = 0;
    for (const HalfEdgeId k : topology.face_halfedges_small6(topology.fcon[behind])) {
        if (!topology.is_halfedge(k) || topology.hcon[k].vertex >= mesh.vdata.positions.size()) continue;
        const Vec2 p = pixel_of(view, mesh.vdata.positions[topology.hcon[k].vertex]);
        // One corner with no finite projection would otherwise spoil the whole average.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        sum = sum + p;
        ++count;
    }
    // With no usable corner the centre falls back to mid, which makes w zero and leads to the
    // perpendicular below.
    const Vec2 centre = count > 0 ? scaled(sum, 1.0f / static_cast<float>(count)) : mid;
    Vec2 w = base::normalize_or_zero_hypot(mid - centre);
    // Either perpendicular of the edge serves when the face centre gives no direction.
    if (w.x == 0.0f && w.y == 0.0f) w = {-along.y, along.x};
    const float side = planar_dot(pull, w);
    // Mirrors an inward pull to the outside and keeps its length, which needs w to be a unit
    // vector. With w (0,1) and pull (3,-4), side is -4 and the result is (3,4).
    if (side < 0.0f) pull = pull - scaled(w, 2.0f * side);
    return pull;
}

std::optional<VertexId> vertex_of(const editmesh::Topology& topology, const PickElement& e, std::uint64_t object) {
    // Vertex ids have meaning only within one mesh, so elements of other objects are dropped
    // before the id is used.
    if (e.object != object) return std::nullopt;
    if (e.kind == Kind::HalfEdge && topology.is_halfedge(e.id)) return topology.hcon[e.id].vertex;
    if (e.kind == Kind::Vertex && topology.is_vertex(e.id)) return e.id;
    return std::nullopt;
}

// The boundary half-edge of edge e, 2e first.
std::optional<HalfEdgeId> boundary_side(const editmesh::Topology& topology, editmesh::EdgeId e) {
    // Half-edges 2e and 2e + 1 belong to edge e, so testing the higher id covers both. An edge
    // with faces on both sides gives no result.
    if (!topology.is_halfedge(2 * e + 1)) return std::nullopt;
    if (topology.halfedge_is_boundary(2 * e)) return 2 * e;
    if (topology.halfedge_is_boundary(2 * e + 1)) return 2 * e + 1;
    return std::nullopt;
}


// Whether, with q3 and q2 replaced by their partners, edge `fresh` runs
// against the boundary half-edge of edge e (the two would become one
// interior edge).
bool edges_join_after_merge(const editmesh::Topology& topology, editmesh::FaceId face, editmesh::EdgeId fresh,
                            editmesh::EdgeId e, std::pair<VertexId, VertexId> first,
                            std::pair<VertexId, VertexId> second) {
    // Both edges must still have an open side, since the merge can only close two boundaries onto
    // each other.
    const auto y = boundary_side(topology, fresh);
    const auto g = boundary_side(topology, e);
    if (!y || !g) return false;
    const editmesh::FaceId other = topology.hcon[editmesh::twin(*g)].face;
    // The edge needs a face behind it other than the quad, or the quad would be joined to itself.
    if (other == kNone || other == face) return false;
    const auto substitute = [&](VertexId v) {
        if (v == first.first) return first.second;
        if (v == second.first) return second.second;
        return v;
    };
    // Two boundary half-edges can join when they run in opposite directions. If y runs 7 to 8, g
    // runs 3 to 2 and the pairs are (7,2) and (8,3), the tail 7 becomes 2, the head of g, and the
    // head 8 becomes 3, its tail.
    return substitute(topology.halfedge_tail(*y)) == topology.hcon[*g].vertex &&
           substitute(topology.hcon[*y].vertex) == topology.halfedge_tail(*g);
}

bool is_quad_vertex(const QuadAcross& quad, VertexId v) {
    return v == quad.q0 || v == quad.q1 || v == quad.q2 || v == quad.q3;
}

// What the far vertices of an extrusion quad are snapped against: the
// mesh, the quad, and where the placement put q3 and q2 on the screen.
struct DraggedEdge {
    // The struct holds references, so the view, the mesh and the quad must outlive it.
    const view::ViewCache& view;
    const editmesh::Mesh& mesh;
    const QuadAcross& quad;
    editmesh::EdgeId fresh;
    Vec2 a_pixel;  // the free place of q3
    Vec2 b_pixel;  // the free place of q2
    float radius;

    Vec2 pixel(VertexId v) const { return pixel_of(view, mesh.vdata.positions[v]); }
};

// The partner of far vertex `mover` when its sibling merges into `anchor`:
// the far end of a boundary edge at `anchor` (not a quad vertex) that the
// new edge runs against after both merges, nearest to `placed` within the
// radius.
std::optional<VertexId> nearest_zip_vertex(const DraggedEdge& edge, VertexId anchor, VertexId sibling,
                                           VertexId mover, Vec2 placed) {
    const editmesh::Topology& topology = edge.mesh.topology;
    const auto ends = topology.boundary_edge_neighbours(anchor);
    if (!ends) return std::nullopt;
    std::optional<VertexId> best;
    float best_distance = 0.0f;
    for (const VertexId p : *ends) {
        // Merging onto another corner of the quad would collapse the quad itself, so its corners
        // are passed over.
        if (is_quad_vertex(edge.quad, p) || p >= edge.mesh.vdata.positions.size()) continue;
        const auto joining = topology.find_edge(anchor, p);
        if (!joining || !mergeable(edge.mesh, mover, p)) continue;
        // The first pair is the merge already assumed, sibling into anchor, and the second is the
        // one on trial.
        if (!edges_join_after_merge(topology, edge.quad.face, edge.fresh, *joining, {sibling, anchor}, {mover, p})) {
            continue;
        }
        const float d = base::hypot_length(edge.pixel(p) - placed);
        // The negated test drops a NaN distance as well. On a tie the neighbour found first is
        // kept.
        if (!(d <= edge.radius) || (best && d >= best_distance)) continue;
        best = p;
        best_distance = d;
    }
    return best;
}

// A vertex with no half-edge counts as boundary. For the rest the answer depends on vcon holding a
// boundary half-edge whenever the vertex has one.
bool on_boundary(const editmesh::Topology& topology, VertexId v) {
    const HalfEdgeId out = topology.vcon[v];
    return out == kNone || (topology.is_halfedge(out) && topology.halfedge_is_boundary(out));
}

// A boundary vertex c near q3's or q2's free place, with a partner of c
// near the other far vertex's place when the new edge zips onto the
// boundary edge joining them; without such a partner, the nearest c alone,
// so that a far vertex dropped on a vertex welds with it.
std::optional<EdgeSnap> nearest_boundary_vertex_snap(const DraggedEdge& edge, std::uint64_t object) {
    if (!edge.view.pick) return std::nullopt;
    const view::ScreenPickData* screen = edge.view.pick->screen();
    if (screen == nullptr) return std::nullopt;
    const editmesh::Topology& topology = edge.mesh.topology;
    std::optional<EdgeSnap> single;
    float single_distance = 0.0f;
    // The same search runs once from the place of each far vertex; is_q3 tells which slot of the
    // result the found vertex belongs in.
    const struct {
        VertexId mover, sibling;
        Vec2 place, sibling_place;
        bool is_q3;
    } far_ends[] = {{edge.quad.q3, edge.quad.q2, edge.a_pixel, edge.b_pixel, true},
                    {edge.quad.q2, edge.quad.q3, edge.b_pixel, edge.a_pixel, false}};
    for (const auto& end : far_ends) {
        const Vec2 a = end.place;
        // q3 is searched first and a full pair returns at once, so a pair found from q3 wins even
        // if q2 has a nearer one.
        for (const std::uint64_t i : nearest_screen_points(screen->grid, screen->points, a.x, a.y, kSnapCandidates)) {
            if (i >= screen->entries.size()) continue;
            const float d = base::hypot_length(screen->points[i] - a);
            // Points are expected nearest first, so the first one outside the radius ends the
            // search for this end.
            if (!(d <= edge.radius)) break;
            const auto c = vertex_of(topology, screen->entries[i], object);
            if (!c || is_quad_vertex(edge.quad, *c) || !on_boundary(topology, *c)) continue;
            if (!mergeable(edge.mesh, end.mover, *c)) continue;
            // The roles swap in this call: end.mover is the one assumed to merge into c and is
            // passed as the sibling, while end.sibling is the vertex that still needs a partner.
            if (const auto p = nearest_zip_vertex(edge, *c, end.mover, end.sibling, end.sibling_place)) {
                return end.is_q3 ? EdgeSnap{*c, *p} : EdgeSnap{*p, *c};
            }
            // The single candidate is shared by both ends, so the nearer weld wins, and q3 keeps
            // it on a tie. It is returned only if no full pair turns up.
            if (!single || d < single_distance) {
                single = end.is_q3 ? EdgeSnap{*c, std::nullopt} : EdgeSnap{std::nullopt, *c};
                single_distance = d;
            }
        }
    }
    return single;
}

// The far edge zipped onto the boundary edge near the pointer.
std::optional<EdgeSnap> zip_onto_boundary(const document::Model& model, std::uint64_t object, const QuadAcross& quad,
                                          editmesh::EdgeId fresh, Vec2 a_pixel, Vec2 b_pixel,
                                          const ToolContext& context) {
    const view::ViewCache& view = *context.view;
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    const editmesh::Topology& topology = mesh.topology;
    // The boundary edge is sought near the pointer, not near the projected far edge.
    const auto g = nearest_boundary_edge(view, model, object, context.pointer.x, context.pointer.y,
                                         view.key.element_pick_radius);
    const auto y = boundary_side(topology, fresh);
    if (!g || !y || !topology.is_halfedge(*g)) return std::nullopt;
    const VertexId t = topology.hcon[*g].vertex, s = topology.halfedge_tail(*g);
    const VertexId y_tail = topology.halfedge_tail(*y);
    std::pair<VertexId, VertexId> partners;
    // Partners are listed for q3 first, then q2. Edges that join run in opposite directions, so
    // the tail of the fresh half-edge goes to the head t of g and its head goes to the tail s.
    if (y_tail == quad.q3) {
        partners = {t, s};
    } else if (y_tail == quad.q2) {
        partners = {s, t};
    } else {
        return std::nullopt;
    }
    // An edge that already uses a far vertex is refused, which also covers the fresh edge itself
    // when it is the one nearest the pointer.
    for (const VertexId v : {quad.q3, quad.q2}) {
        if (v == t || v == s) return std::nullopt;
    }
    if (!mergeable(mesh, quad.q3, partners.first) || !mergeable(mesh, quad.q2, partners.second)) return std::nullopt;
    const auto pixel = [&](VertexId v) { return pixel_of(view, mesh.vdata.positions[v]); };
    // The edge directions have already fixed which vertex goes where. If the opposite pairing is
    // as short or shorter on screen, the far edge lies the wrong way round and zipping would twist
    // the quad.
    const float straight = base::hypot_length(a_pixel - pixel(partners.first)) + base::hypot_length(b_pixel - pixel(partners.second));
    const float crossed = base::hypot_length(a_pixel - pixel(partners.second)) + base::hypot_length(b_pixel - pixel(partners.first));
    if (!(straight < crossed)) return std::nullopt;
    // Shifting the half-edge id right by one gives its edge id.
    if (!edges_join_after_merge(topology, quad.face, fresh, *g >> 1, {quad.q3, partners.first},
                                {quad.q2, partners.second})) {
        return std::nullopt;
    }
    return EdgeSnap{partners.first, partners.second};
}

}  // namespace

namespace {

// The far edge's ends in 3D, each with whether its ray hit the target.
struct FarEdge {
    Vec3 a, b;
    // One flag for both ends: it is true only when both rays hit. A single hit still moves that
    // end.
    bool on_target = false;
};

std::optional<FarEdge> place_far_edge(const document::Object& object, const view::ViewCache& view,
                                      editmesh::EdgeId a, std::optional<editmesh::EdgeId> fresh, Vec2 pointer) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const auto h = placement_halfedge(mesh.topology, a, fresh);
    if (!h) return std::nullopt;
    // The first far end belongs to the tail of the half-edge and the second to its head. Both
    // extrusion_edge functions pass this order on.
    const VertexId ta = mesh.topology.halfedge_tail(*h), tb = mesh.topology.hcon[*h].vertex;
    if (ta >= mesh.vdata.positions.size() || tb >= mesh.vdata.positions.size()) return std::nullopt;
    const Vec3 A = mesh.vdata.positions[ta], B = mesh.vdata.positions[tb];
    const Vec2 pa = pixel_of(view, A), pb = pixel_of(view, B);
    const float edge_length = base::hypot_length(pb - pa);
    const Vec2 along = scaled(pb - pa, 1.0f / edge_length);
    const Vec2 mid = scaled(pa + pb, 0.5f);
    // The pull runs from the middle of the edge on screen to the pointer, mirrored if it points
    // back over the face.
    const Vec2 pull = outward_pull(view, mesh, *h, mid, along, pointer - mid);
    // The floor of a tenth of the edge length keeps the division below from blowing up when the
    // pointer is on the edge. For such a short pull u is shorter than a unit vector.
    const float reach = std::max(base::hypot_length(pull), 0.1f * edge_length);
    const Vec2 u = scaled(pull, 1.0f / reach);
    // Of the two perpendiculars to the pull, this takes the one that does not point against the
    // base edge, so the far edge is not turned end for end.
    const Vec2 across = along.x * u.y > along.y * u.x ? Vec2{u.y, -u.x} : Vec2{-u.y, u.x};
    // Blends from parallel to the base towards square to the pull. For an edge 100 long, a pull of
    // 50 gives t = 0.5, and from 100 on t stays at 1 and the base direction no longer counts.
    const float t = std::min(reach / edge_length, 1.0f);
    const Vec2 q = base::normalize_or_zero_hypot(scaled(along, 1.0f - t) + scaled(across, t));
    const Vec2 centre = mid + pull;
    // The far edge is as long on screen as the base edge and is centred on the pulled midpoint,
    // which is the pointer unless the pull was mirrored.
    const Vec2 a_pixel = centre - scaled(q, edge_length / 2.0f);
    const Vec2 b_pixel = centre + scaled(q, edge_length / 2.0f);
    // The ends start on the base vertices, so an end whose ray misses, or both without a target,
    // stays there.
    FarEdge placed{A, B, false};
    if (!object.target) return placed;
    const auto a_hit = raycast_target_at_pointer(view, object, a_pixel.x, a_pixel.y);
    const auto b_hit = raycast_target_at_pointer(view, object, b_pixel.x, b_pixel.y);
    if (a_hit) placed.a = *a_hit;
    if (b_hit) placed.b = *b_hit;
    placed.on_target = a_hit && b_hit;
    return placed;
}

}  // namespace

std::optional<std::pair<Vec3, Vec3>> extrusion_edge_placement(const document::Object& object,
                                                               const view::ViewCache& view, editmesh::EdgeId a,
                                                               std::optional<editmesh::EdgeId> fresh, Vec2 pointer) {
    // Returns a placement even when a ray missed, with that end left on its base vertex. With a
    // fresh edge, the first position is that of q3 and the second that of q2.
    const auto placed = place_far_edge(object, view, a, fresh, pointer);
    if (!placed) return std::nullopt;
    return std::pair{placed->a, placed->b};
}

std::optional<std::pair<Vec3, Vec3>> extrusion_edge_on_target(const document::Object& object,
                                                               const view::ViewCache& view, editmesh::EdgeId a,
                                                               std::optional<editmesh::EdgeId> fresh, Vec2 pointer) {
    const auto placed = place_far_edge(object, view, a, fresh, pointer);
    // Differs from extrusion_edge_placement in giving nothing unless both ends landed on the
    // target.
    if (!placed || !placed->on_target) return std::nullopt;
    return std::pair{placed->a, placed->b};
}

std::optional<std::pair<VertexId, VertexId>> find_vertex_snap_target(const document::Model& model,
                                                                     std::uint64_t object, const PickElement& element,
                                                                     const ToolContext& context) {
    if (!PolyBuildSettings::of(context).merge_on_drop || object >= model.objects.size() || !context.view ||
        !context.view->pick) {
        return std::nullopt;
    }
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    const auto v = vertex_of(mesh.topology, element, object);
    if (!v) return std::nullopt;
    const view::ViewCache& view = *context.view;
    const float radius = view.key.vertex_pick_radius;
    const Vec2 p = context.pointer;
    // When screen points are available they alone decide; finding none within the radius does not
    // lead on to the face search below.
    if (const view::ScreenPickData* screen = view.pick->screen()) {
        for (const std::uint64_t i : nearest_screen_points(screen->grid, screen->points, p.x, p.y, kSnapCandidates)) {
            if (i >= screen->entries.size()) continue;
            // Relies on the points coming nearest first, so the first mergeable one met is also
            // the closest.
            if (!(base::hypot_length(screen->points[i] - p) <= radius)) break;
            const auto t = vertex_of(mesh.topology, screen->entries[i], object);
            if (t && mergeable(mesh, *v, *t)) return std::pair{*v, *t};
        }
        return std::nullopt;
    }
    // Without screen points, the candidates are the corners of the face under the pointer.
    const auto face = raycast_object_under_pointer(view, model, object, p.x, p.y);
    if (!face) return std::nullopt;
    std::optional<std::pair<VertexId, float>> best;
    for (const HalfEdgeId k : mesh.topology.face_halfedges_small6(mesh.topology.fcon[*face])) {
        if (!mesh.topology.is_halfedge(k)) break;
        const VertexId t = mesh.topology.hcon[k].vertex;
        if (t >= mesh.vdata.positions.size() || !mergeable(mesh, *v, t)) continue;
        const float d = base::hypot_length(pixel_of(view, mesh.vdata.positions[t]) - p);
        // On equal distances the later corner replaces the earlier one.
        if (d <= radius && (!best || d <= best->second)) best = std::pair{t, d};
    }
    if (!best) return std::nullopt;
    // The dragged vertex comes first and its target second, as in the return above.
    return std::pair{*v, best->first};
}

// Expects the extruded quad to be in the mesh already, with base and fresh as opposite sides.
// Three kinds of snap are tried in turn: a zip near the pointer, a fold onto the base, then a
// nearby boundary vertex.
EdgeSnap snap_dragged_edge(const document::Model& model, std::uint64_t object, editmesh::EdgeId base,
                           editmesh::EdgeId fresh, std::pair<Vec3, Vec3> placed, const ToolContext& context) {
    if (!PolyBuildSettings::of(context).merge_on_drop || object >= model.objects.size() || !context.view) return {};
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    const auto quad = find_quad_across_edges(mesh.topology, base, fresh);
    if (!quad) return {};
    const view::ViewCache& view = *context.view;
    // placed.first is the free place of q3 and placed.second that of q2; distances are measured
    // from these and not from where the vertices are now.
    const DraggedEdge edge{view,
                           mesh,
                           *quad,
                           fresh,
                           pixel_of(view, placed.first),
                           pixel_of(view, placed.second),
                           view.key.element_pick_radius};
    // This result skips the consistency step at the end because zip_onto_boundary has already
    // checked that the edges join.
    if (auto zip = zip_onto_boundary(model, object, *quad, fresh, edge.a_pixel, edge.b_pixel, context)) return *zip;
    EdgeSnap snap;
    // Folded back onto a base vertex, the other far vertex may still zip
    // onto a boundary edge at that vertex (closing a notch or a slit).
    const float d3 = base::hypot_length(edge.a_pixel - edge.pixel(quad->q0));
    const float d2 = base::hypot_length(edge.b_pixel - edge.pixel(quad->q1));
    // Folds the nearer end when both are in reach, and q2 on a tie. With radius 12, d3 = 8 and d2
    // = 20 folds q3, while d3 = 8 and d2 = 5 folds q2.
    if (d3 <= edge.radius && (d3 < d2 || d2 > edge.radius)) {
        snap.q3 = quad->q0;
        snap.q2 = nearest_zip_vertex(edge, quad->q0, quad->q3, quad->q2, edge.b_pixel);
    } else if (d2 <= edge.radius) {
        snap.q2 = quad->q1;
        // q2 is taken as merged into q1, and a partner is sought for q3; without one, q2 folds
        // alone.
        snap.q3 = nearest_zip_vertex(edge, quad->q1, quad->q2, quad->q3, edge.a_pixel);
    } else if (auto pair = nearest_boundary_vertex_snap(edge, object)) {
        snap = *pair;
    }
    return keep_consistent_targets(mesh, view, *quad, fresh, snap, {edge.a_pixel, edge.b_pixel});
}

EdgeSnap keep_consistent_targets(const editmesh::Mesh& mesh, const view::ViewCache& view, const QuadAcross& quad,
                                 editmesh::EdgeId fresh, EdgeSnap snap, std::pair<Vec2, Vec2> placed) {
    // With one target or none there is nothing to conflict.
    if (!snap.q3 || !snap.q2) return snap;
    if (*snap.q3 != *snap.q2) {
        const auto joining = mesh.topology.find_edge(*snap.q3, *snap.q2);
        // Both targets are kept if no edge joins them or if that edge and the fresh one become
        // one. Otherwise two separate edges would link the same pair of vertices, so one target is
        // dropped.
        if (!joining || edges_join_after_merge(mesh.topology, quad.face, fresh, *joining, {quad.q3, *snap.q3},
                                               {quad.q2, *snap.q2})) {
            return snap;
        }
    }
    // Also reached when both ends chose the same vertex, which would shrink the fresh edge to
    // nothing.
    const float d3 = base::hypot_length(placed.first - pixel_of(view, mesh.vdata.positions[*snap.q3]));
    const float d2 = base::hypot_length(placed.second - pixel_of(view, mesh.vdata.positions[*snap.q2]));
    // The end that moves less on screen keeps its target, and q3 keeps it on a tie.
    if (d3 <= d2) {
        snap.q2.reset();
    } else {
        snap.q3.reset();
    }
    return snap;
}

std::vector<editmesh::VertexPair> merge_pair_order(const QuadAcross& quad, std::optional<VertexId> into_q3,
                                                            std::optional<VertexId> into_q2) {
    std::vector<editmesh::VertexPair> pairs;
    // q2 goes first only when it folds onto a base vertex and q3 does not. With q3 into some other
    // vertex 12 and q2 into q1, the list is (q2, q1), (q3, 12); in other cases q3 leads.
    const bool q2_folds_first = into_q2 && (*into_q2 == quad.q0 || *into_q2 == quad.q1) &&
                                !(into_q3 && (*into_q3 == quad.q0 || *into_q3 == quad.q1));
    if (q2_folds_first) pairs.push_back({quad.q2, *into_q2});
    if (into_q3) pairs.push_back({quad.q3, *into_q3});
    // The flag keeps a q2 pair that was already added from being listed twice.
    if (into_q2 && !q2_folds_first) pairs.push_back({quad.q2, *into_q2});
    return pairs;
}

}  // namespace tv::tools
