/*
 * Gives vertices, edges, faces, UV islands and UV vertices one common interface, and runs the
 * selection operations through it. apply_selection_op takes the operation from the press and asks
 * the kind what is under the pointer, which elements adjoin it, which lie on a loop or ring, or
 * where each one is, then sets flags on the object's source mesh. Setting a flag also marks the
 * object as changed. The lasso points and the visited lists live in the press, so they last over a
 * drag. Edge e consists of half-edges 2e and 2e + 1 throughout, and a corner is named by the
 * half-edge that points at its vertex.
 */
#include "tools/internal/element_selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "base/vec_length.h"
#include "document/update/object_edits.h"
#include "editmesh/mesh.h"
#include "tools/draw_style.h"
#include "tools/internal/picking.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::twin;

// Selection is read from and written to the source mesh, so element numbers are indices into that
// mesh.
const Mesh& selection_mesh_of(const document::Object& object) { return object.editmesh.source_mesh; }


// A selection flag changed: the render data and the UV views must be
// refreshed, and the panels' selected counts.
void mark_selection_changed(document::Object& object) {
    object.changes.attributes_changed = true;
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
    object.update_flags.stats_dirty = true;
}

// An index past the end is ignored, so a flag list shorter than the element count does no harm.
// The other bits of the byte are kept: clearing bit 4 in a byte of 5 leaves 1.
void set_bit(std::vector<std::uint8_t>& flags, std::size_t index, std::uint8_t bit, bool on) {
    if (index >= flags.size()) return;
    flags[index] = on ? static_cast<std::uint8_t>(flags[index] | bit) : static_cast<std::uint8_t>(flags[index] & ~bit);
}

// An element without a flag byte reads as unselected, which matches set_bit ignoring it.
bool has_bit(const std::vector<std::uint8_t>& flags, std::size_t index, std::uint8_t bit) {
    return index < flags.size() && (flags[index] & bit) != 0;
}

// The index is not checked: h must be a valid half-edge.
HalfEdgeId next_of(const Mesh& mesh, HalfEdgeId h) { return mesh.topology.hcon[h].next; }
// The vertex stored with a half-edge is the one it points at; its tail is the head of its twin.
editmesh::VertexId head_of(const Mesh& mesh, HalfEdgeId h) { return mesh.topology.hcon[h].vertex; }

// The outgoing half-edges of v in fan order.
base::SmallVector<HalfEdgeId, kInlineNeighbours> outgoing_fan(const Mesh& mesh, editmesh::VertexId v) {
    base::SmallVector<HalfEdgeId, kInlineNeighbours> fan;
    const auto& t = mesh.topology;
    // An unknown vertex, or one without a half-edge, gives an empty fan, which callers take as
    // having no neighbours.
    if (!t.is_vertex(v) || !t.is_halfedge(t.vcon[v])) return fan;
    HalfEdgeId h = t.vcon[v];
    // The twin of an outgoing half-edge comes into v, and the half-edge after that leaves v again,
    // one place further round. The walk ends back at the first half-edge or where there is no next
    // one; the guard ends it on a mesh whose links never close.
    for (std::size_t guard = 0; guard < t.hcon.size(); ++guard) {
        fan.push_back(h);
        const HalfEdgeId n = next_of(mesh, twin(h));
        if (!t.is_halfedge(n) || n == t.vcon[v]) break;
        h = n;
    }
    return fan;
}

// An id past the position list gives nothing, so callers can pass a head vertex without testing it
// first.
std::optional<Vec3> vertex_position(const Mesh& mesh, editmesh::VertexId v) {
    if (v >= mesh.vdata.positions.size()) return std::nullopt;
    return mesh.vdata.positions[v];
}

}  // namespace

// The half-edges of the edge loop through s's edge: walked forward to its
// end (or once around), then listed walking back from there.
std::optional<std::vector<HalfEdgeId>> edge_loop_halfedges(const Mesh& mesh, HalfEdgeId s) {
    const auto& t = mesh.topology;
    // The number of edges plus one: a mesh with 24 half-edges gives 13. A walk that takes more
    // steps than that has entered a cycle that does not contain s, and the loop is refused.
    const std::size_t limit = t.hcon.size() / 2 + 1;
    HalfEdgeId end = s;
    for (std::size_t steps = 0;; ++steps) {
        if (steps > limit) return std::nullopt;
        const auto next = t.next_loop_halfedge(end);
        if (!next || *next == kNone || *next == s) break;
        end = *next;
    }
    std::vector<HalfEdgeId> listed;
    // Turning round at the end lets one backward walk list the whole loop, wherever s lay in it.
    // With edges A, B, C in an open loop and s on B, the first walk stops at C and the second
    // lists C, B, A. In a closed loop the first walk stops just before s and the second stops
    // before repeating its own start.
    const HalfEdgeId back = twin(end);
    HalfEdgeId h = back;
    for (std::size_t steps = 0; steps <= limit; ++steps) {
        listed.push_back(h);
        const auto next = t.next_loop_halfedge(h);
        if (!next || *next == kNone || *next == back) break;
        h = *next;
    }
    return listed;
}

// The half-edges of the quad ring through s, listed the same way.
std::vector<HalfEdgeId> quad_ring_halfedges(const Mesh& mesh, HalfEdgeId s) {
    const auto& t = mesh.topology;
    // A missing next half-edge can come as an empty optional or as kNone; both end the ring.
    const auto step = [&](HalfEdgeId h) -> std::optional<HalfEdgeId> {
        const auto next = t.next_ring_halfedge(h);
        if (!next || *next == kNone) return std::nullopt;
        return *next;
    };
    // Unlike the edge loop, a ring that does not close within this many steps is cut off rather
    // than refused, so callers get a list in every case.
    const std::size_t limit = t.hcon.size();
    HalfEdgeId end = s;
    for (std::size_t steps = 0; steps < limit; ++steps) {
        const auto next = step(end);
        if (!next || *next == s) break;
        end = *next;
    }
    std::vector<HalfEdgeId> listed;
    const HalfEdgeId back = twin(end);
    HalfEdgeId h = back;
    for (std::size_t steps = 0; steps < limit; ++steps) {
        listed.push_back(h);
        const auto next = step(h);
        if (!next || *next == back) break;
        h = *next;
    }
    return listed;
}

namespace {

// The order of a hash set is unspecified, so callers must treat the result as a set. The Loop and
// Ring operations only set a flag for each element, where order makes no difference.
template <class Set>
std::vector<Element> listed(const Set& set) {
    return {set.begin(), set.end()};
}

// Gives nothing without a view, so a caller that got a half-edge may use context.view without
// testing it again.
std::optional<HalfEdgeId> edge_under_pointer(const document::Model& model, std::uint64_t object,
                                             const ToolContext& context) {
    if (!context.view) return std::nullopt;
    return pick_nearest_edge(*context.view, model, object, context.pointer.x, context.pointer.y,
                             context.view->key.element_pick_radius);
}

std::array<float, 4> selection_point4(Vec3 p) { return {p.x, p.y, p.z, 1.0f}; }

class VertexSelection final : public SelectionKind {
public:
    std::size_t count(const document::Object& o) const override { return selection_mesh_of(o).vertex_count(); }
    void set_selected(document::Object& o, Element e, bool on) const override {
        set_bit(o.editmesh.source_mesh.vdata.flags, e, editmesh::kVertexSelected, on);
        mark_selection_changed(o);
    }
    bool is_selected(const document::Object& o, Element e) const override {
        return has_bit(selection_mesh_of(o).vdata.flags, e, editmesh::kVertexSelected);
    }
    std::optional<Element> hover(const document::Model& model, std::uint64_t object,
                                 const ToolContext& context) const override {
        if (!context.view) return std::nullopt;
        return pick_vertex_near_pointer(*context.view, model, object, context.pointer.x, context.pointer.y);
    }
    // The heads of the outgoing half-edges are the vertices one edge away. A vertex without edges
    // gives nothing, and a connected selection ends there.
    std::optional<Neighbours> neighbours(const document::Object& o, Element e) const override {
        const Mesh& mesh = selection_mesh_of(o);
        const auto fan = outgoing_fan(mesh, e);
        if (fan.empty()) return std::nullopt;
        Neighbours result;
        for (const HalfEdgeId h : fan) result.push_back(head_of(mesh, h));
        return result;
    }
    std::optional<Vec3> position(const document::Object& o, Element e, std::uint8_t) const override {
        return vertex_position(selection_mesh_of(o), e);
    }
    // The last argument is not used: Loop and Ring both select the vertices of the edge loop under
    // the pointer.
    std::optional<std::vector<Element>> walk(const document::Model& model, std::uint64_t object,
                                             const ToolContext& context, bool) const override {
        const auto h = edge_under_pointer(model, object, context);
        if (!h) return std::nullopt;
        const Mesh& mesh = selection_mesh_of(model.objects[object]);
        // Setting the lowest bit picks the odd half-edge of the edge, so 6 and 7 both start at 7.
        // The walk then does not depend on which side the picking returned.
        const auto loop = edge_loop_halfedges(mesh, *h | 1u);
        if (!loop) return std::nullopt;
        // Neighbouring edges of a loop share a vertex, which the set keeps once. Both ends of each
        // half-edge go in, otherwise an open loop would lose the vertex at one end.
        std::unordered_set<Element> vertices;
        for (const HalfEdgeId x : *loop) {
            vertices.insert(head_of(mesh, x));
            vertices.insert(head_of(mesh, twin(x)));
        }
        return listed(vertices);
    }
    void draw_hover(const document::Object& o, Element e, view::CustomDraw& draw,
                    std::uint32_t colour) const override {
        const auto p = vertex_position(selection_mesh_of(o), e);
        if (!p) return;
        const std::array<std::array<float, 4>, 1> points = {selection_point4(*p)};
        draw.push_points(points, view::kIdentityModel, 8, 0, 0.0f, colour);
    }
};

// Element e is the edge of half-edges 2e and 2e + 1, so the count is half the half-edges and
// half-edge 7 belongs to edge 3.
class EdgeSelection final : public SelectionKind {
public:
    std::size_t count(const document::Object& o) const override { return selection_mesh_of(o).halfedge_count() / 2; }
    void set_selected(document::Object& o, Element e, bool on) const override {
        set_bit(o.editmesh.source_mesh.edata.flags, e, editmesh::kEdgeSelected, on);
        mark_selection_changed(o);
    }
    bool is_selected(const document::Object& o, Element e) const override {
        return has_bit(selection_mesh_of(o).edata.flags, e, editmesh::kEdgeSelected);
    }
    std::optional<Element> hover(const document::Model& model, std::uint64_t object,
                                 const ToolContext& context) const override {
        const auto h = edge_under_pointer(model, object, context);
        if (!h) return std::nullopt;
        return *h >> 1;
    }
    std::optional<Neighbours> neighbours(const document::Object& o, Element e) const override {
        const Mesh& mesh = selection_mesh_of(o);
        // Tests the second half-edge of the pair, which covers the first as well.
        if (2u * e + 1 >= mesh.halfedge_count()) return std::nullopt;
        Neighbours result;
        // The heads of the two half-edges are the two ends of the edge, so their fans hold the
        // edges that meet it. The edge lies in both fans itself and is left out.
        for (const HalfEdgeId side : {2u * e, 2u * e + 1}) {
            for (const HalfEdgeId h : outgoing_fan(mesh, head_of(mesh, side))) {
                if ((h >> 1) != e) result.push_back(h >> 1);
            }
        }
        return result;
    }
    // The midpoint stands for the edge, so the lasso and the brush can take an edge whose ends lie
    // outside, and miss one that merely crosses them.
    std::optional<Vec3> position(const document::Object& o, Element e, std::uint8_t) const override {
        const Mesh& mesh = selection_mesh_of(o);
        if (2u * e + 1 >= mesh.halfedge_count()) return std::nullopt;
        const auto a = vertex_position(mesh, head_of(mesh, 2 * e));
        const auto b = vertex_position(mesh, head_of(mesh, 2 * e + 1));
        if (!a || !b) return std::nullopt;
        return (*a + *b) * 0.5f;
    }
    std::optional<std::vector<Element>> walk(const document::Model& model, std::uint64_t object,
                                             const ToolContext& context, bool loop) const override {
        const auto h = edge_under_pointer(model, object, context);
        if (!h) return std::nullopt;
        const Mesh& mesh = selection_mesh_of(model.objects[object]);
        std::vector<HalfEdgeId> path;
        // An edge loop can be refused and then nothing is selected; a ring cannot, so it needs no
        // test.
        if (loop) {
            auto walked = edge_loop_halfedges(mesh, *h | 1u);
            if (!walked) return std::nullopt;
            path = std::move(*walked);
        } else {
            path = quad_ring_halfedges(mesh, *h | 1u);
        }
        // Both half-edges of an edge give the same number after the shift, so an edge met twice is
        // kept once.
        std::unordered_set<Element> edges;
        for (const HalfEdgeId x : path) edges.insert(x >> 1);
        return listed(edges);
    }
    void draw_hover(const document::Object& o, Element e, view::CustomDraw& draw,
                    std::uint32_t colour) const override {
        const Mesh& mesh = selection_mesh_of(o);
        if (2u * e + 1 >= mesh.halfedge_count()) return;
        const auto a = vertex_position(mesh, head_of(mesh, 2 * e));
        const auto b = vertex_position(mesh, head_of(mesh, 2 * e + 1));
        if (!a || !b) return;
        const std::array<std::array<float, 4>, 2> line = {selection_point4(*a), selection_point4(*b)};
        draw.push_cage_lines(line, 3, 0.0f, colour, false);
    }
};

// Gives no points for an id that is not a face. The list may be shorter than the face has corners,
// since a corner without a position is skipped and an invalid half-edge ends the walk.
std::vector<Vec3> face_positions(const Mesh& mesh, editmesh::FaceId f) {
    std::vector<Vec3> points;
    if (!mesh.topology.is_face(f)) return points;
    for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
        if (!mesh.topology.is_halfedge(h)) break;
        if (const auto p = vertex_position(mesh, head_of(mesh, h))) points.push_back(*p);
    }
    return points;
}

class FaceSelection final : public SelectionKind {
public:
    std::size_t count(const document::Object& o) const override { return selection_mesh_of(o).face_count(); }
    void set_selected(document::Object& o, Element e, bool on) const override {
        set_bit(o.editmesh.source_mesh.fdata.flags, e, editmesh::kFaceSelected, on);
        mark_selection_changed(o);
    }
    bool is_selected(const document::Object& o, Element e) const override {
        return has_bit(selection_mesh_of(o).fdata.flags, e, editmesh::kFaceSelected);
    }
    std::optional<Element> hover(const document::Model& model, std::uint64_t object,
                                 const ToolContext& context) const override {
        if (!context.view) return std::nullopt;
        return raycast_object_under_pointer(*context.view, model, object, context.pointer.x, context.pointer.y);
    }
    // Looks across each side to the face on the twin. A border side has no face there and is
    // skipped; a face that shares two sides is listed twice, which flood_connected tolerates.
    std::optional<Neighbours> neighbours(const document::Object& o, Element e) const override {
        const Mesh& mesh = selection_mesh_of(o);
        if (!mesh.topology.is_face(e)) return std::nullopt;
        Neighbours result;
        for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[e])) {
            if (!mesh.topology.is_halfedge(h)) break;
            const editmesh::FaceId other = mesh.topology.hcon[twin(h)].face;
            if (other != kNone) result.push_back(other);
        }
        return result;
    }
    // The mean of the corners: (0,0,0), (2,0,0), (2,2,0) and (0,2,0) give (1,1,0). The empty case
    // must return first, or the division would be by zero.
    std::optional<Vec3> position(const document::Object& o, Element e, std::uint8_t) const override {
        const std::vector<Vec3> points = face_positions(selection_mesh_of(o), e);
        if (points.empty()) return std::nullopt;
        Vec3 sum{};
        for (const Vec3& p : points) sum = sum + p;
        return sum * (1.0f / static_cast<float>(points.size()));
    }
    // Loop and Ring give the same result here, the strip of faces along the quad ring through the
    // edge under the pointer. A half-edge on the border has no face and adds nothing.
    std::optional<std::vector<Element>> walk(const document::Model& model, std::uint64_t object,
                                             const ToolContext& context, bool) const override {
        const auto h = edge_under_pointer(model, object, context);
        if (!h) return std::nullopt;
        const Mesh& mesh = selection_mesh_of(model.objects[object]);
        std::unordered_set<Element> faces;
        for (const HalfEdgeId x : quad_ring_halfedges(mesh, *h | 1u)) {
            const editmesh::FaceId f = mesh.topology.hcon[x].face;
            if (f != kNone) faces.insert(f);
        }
        return listed(faces);
    }
    void draw_hover(const document::Object& o, Element e, view::CustomDraw& draw,
                    std::uint32_t colour) const override {
        draw_filled_polygon(draw, face_positions(selection_mesh_of(o), e), colour);
    }
};

// Selection is a whole byte of 0 or 1 per island, not a bit among other flags. Which faces belong
// to an island comes from the separate list uv_islands, which holds an island number for each
// face.
class IslandSelection final : public SelectionKind {
public:
    std::size_t count(const document::Object& o) const override { return selection_mesh_of(o).fdata.islands.size(); }
    void set_selected(document::Object& o, Element e, bool on) const override {
        auto& islands = o.editmesh.source_mesh.fdata.islands;
        if (e < islands.size()) islands[e] = on ? 1 : 0;
        mark_selection_changed(o);
    }
    bool is_selected(const document::Object& o, Element e) const override {
        const auto& islands = selection_mesh_of(o).fdata.islands;
        return e < islands.size() && islands[e] != 0;
    }
    // Picks a face first and then looks up its island; a face beyond the island list has none.
    std::optional<Element> hover(const document::Model& model, std::uint64_t object,
                                 const ToolContext& context) const override {
        if (!context.view) return std::nullopt;
        const auto f = pick_face_near_pointer(*context.view, model, object, context.pointer.x, context.pointer.y,
                                              context.view->key.element_pick_radius);
        const auto& ids = selection_mesh_of(model.objects[object]).fdata.uv_islands;
        if (!f || *f >= ids.size()) return std::nullopt;
        return ids[*f];
    }
    // Without neighbours a connected selection takes just the island under the pointer.
    std::optional<Neighbours> neighbours(const document::Object&, Element) const override { return std::nullopt; }
    // The mean over the corners of the island's faces, from UVs in a view of kind 1 and from
    // vertex positions otherwise. A vertex shared by several of its faces counts once for each.
    // Every call scans all faces, so asking for the position of each island, as the lasso and the
    // brush do, costs islands times faces.
    std::optional<Vec3> position(const document::Object& o, Element e, std::uint8_t viewport_kind) const override {
        const Mesh& mesh = selection_mesh_of(o);
        Vec3 sum{};
        std::size_t counted = 0;
        for (editmesh::FaceId f = 0; f < mesh.face_count() && f < mesh.fdata.uv_islands.size(); ++f) {
            if (mesh.fdata.uv_islands[f] != e) continue;
            for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
                if (!mesh.topology.is_halfedge(h)) break;
                if (viewport_kind == 1) {
                    if (h >= mesh.hdata.uvs.size()) continue;
                    sum = sum + Vec3{mesh.hdata.uvs[h].x, mesh.hdata.uvs[h].y, 0.0f};
                } else {
                    const auto p = vertex_position(mesh, head_of(mesh, h));
                    if (!p) continue;
                    sum = sum + *p;
                }
                // Reached only for a corner that was added to the sum; those skipped above must
                // not lower the mean.
                ++counted;
            }
        }
        if (counted == 0) return std::nullopt;
        return sum * (1.0f / static_cast<float>(counted));
    }
    std::optional<std::vector<Element>> walk(const document::Model&, std::uint64_t, const ToolContext&,
                                             bool) const override {
        return std::nullopt;
    }
    // Draws nothing: the tool reports the hovered island to the hover display instead.
    void draw_hover(const document::Object&, Element, view::CustomDraw&, std::uint32_t) const override {}
};

// A UV vertex is a run of corners around one mesh vertex. It has no flag of its own: its selection
// is stored on those corners, and set_selected must keep them alike.
class UvVertexSelection final : public SelectionKind {
public:
    explicit UvVertexSelection(std::uint8_t uv_flag) : uv_flag_(uv_flag) {}

    std::size_t count(const document::Object& o) const override {
        return selection_mesh_of(o).vdata.uv_vertices.uv_vertex_count();
    }
    void set_selected(document::Object& o, Element e, bool on) const override {
        Mesh& mesh = o.editmesh.source_mesh;
        const auto& list = mesh.vdata.uv_vertices.uv_vertices;
        if (e < list.size()) {
            HalfEdgeId h = list[e].first_corner;
            // h points at the vertex, the half-edge after it leaves the vertex, and the twin of
            // that one points at it again from the neighbouring face. Repeating this for
            // corner_count steps reaches the corners of the run, and an invalid half-edge ends it
            // early.
            for (std::uint32_t i = 0; i < list[e].corner_count && mesh.topology.is_halfedge(h); ++i) {
                set_bit(mesh.hdata.flags, h, editmesh::kCornerSelected, on);
                h = twin(next_of(mesh, h));
            }
        }
        mark_selection_changed(o);
    }
    bool is_selected(const document::Object& o, Element e) const override {
        const Mesh& mesh = selection_mesh_of(o);
        const auto& list = mesh.vdata.uv_vertices.uv_vertices;
        // Reading the first corner is enough because set_selected writes the whole run.
        return e < list.size() && has_bit(mesh.hdata.flags, list[e].first_corner, editmesh::kCornerSelected);
    }
    // The UV vertex of the corner nearest the pointer: the head corner of
    // the nearest edge when it lies within the vertex pick radius.
    std::optional<Element> hover(const document::Model& model, std::uint64_t object,
                                 const ToolContext& context) const override {
        const auto h = edge_under_pointer(model, object, context);
        if (!h) return std::nullopt;
        const document::Object& o = model.objects[object];
        const auto ends = project_edge_to_screen(*context.view, o, *h);
        if (!ends) return std::nullopt;
        const float radius = context.view->key.vertex_pick_radius;
        const float to_head = base::hypot_distance(ends->second, context.pointer);
        const float to_tail = base::hypot_distance(ends->first, context.pointer);
        // The corner at the tail belongs to the previous half-edge, which points at the vertex
        // this one starts from. At equal distance the head wins.
        const HalfEdgeId corner = to_head <= to_tail ? *h : selection_mesh_of(o).topology.hcon[*h].prev;
        if (std::min(to_head, to_tail) > radius) return std::nullopt;
        const auto& map = selection_mesh_of(o).vdata.uv_vertices.corner_map;
        if (corner >= map.size()) return std::nullopt;
        return map[corner];
    }
    std::optional<Neighbours> neighbours(const document::Object& o, Element e) const override {
        const Mesh& mesh = selection_mesh_of(o);
        const auto& uvv = mesh.vdata.uv_vertices;
        if (e >= uvv.uv_vertices.size()) return std::nullopt;
        Neighbours result;
        HalfEdgeId h = uvv.uv_vertices[e].first_corner;
        for (std::uint32_t i = 0; i < uvv.uv_vertices[e].corner_count && mesh.topology.is_halfedge(h); ++i) {
            // The previous corner and the next corner in the same face are the UV vertices at the
            // far ends of the two sides that meet here. An inner side is seen from both of its
            // faces, so a neighbour can be listed twice.
            const HalfEdgeId incoming_tail = mesh.topology.hcon[h].prev;
            if (incoming_tail < uvv.corner_map.size()) result.push_back(uvv.corner_map[incoming_tail]);
            const HalfEdgeId out = next_of(mesh, h);
            if (out < uvv.corner_map.size()) result.push_back(uvv.corner_map[out]);
            h = twin(out);
        }
        return result;
    }
    std::optional<Vec3> position(const document::Object& o, Element e, std::uint8_t) const override {
        const Mesh& mesh = selection_mesh_of(o);
        const auto& list = mesh.vdata.uv_vertices.uv_vertices;
        if (e >= list.size()) return std::nullopt;
        const HalfEdgeId corner = list[e].first_corner;
        // With the UV flag set the position is the UV of the first corner with z 0, otherwise the
        // mesh vertex the corner points at. The viewport kind passed in plays no part.
        if (uv_flag_ != 0) {
            if (corner >= mesh.hdata.uvs.size()) return std::nullopt;
            return Vec3{mesh.hdata.uvs[corner].x, mesh.hdata.uvs[corner].y, 0.0f};
        }
        if (!mesh.topology.is_halfedge(corner)) return std::nullopt;
        return vertex_position(mesh, head_of(mesh, corner));
    }
    std::optional<std::vector<Element>> walk(const document::Model&, std::uint64_t, const ToolContext&,
                                             bool) const override {
        return std::nullopt;
    }
    void draw_hover(const document::Object& o, Element e, view::CustomDraw& draw,
                    std::uint32_t colour) const override {
        const auto p = position(o, e, 0);
        if (!p) return;
        const std::array<std::array<float, 4>, 1> points = {selection_point4(*p)};
        draw.push_points(points, view::kIdentityModel, 8, 0, 0.0f, colour);
    }

private:
    // Nonzero makes position work in UV space; it is fixed when the kind is made.
    std::uint8_t uv_flag_ = 0;
};

void select_in_brush(const SelectionKind& kind, document::Model& model, std::uint64_t object,
                     const ToolContext& context) {
    document::Object& o = model.objects[object];
    // Each object is tested against its own surface hit, so an object the pointer misses gets
    // nothing even if some of its elements lie within reach.
    const auto hit = pick_surface_at_pointer(context, o);
    if (!hit) return;
    const float radius = brush_world_radius(context, o);
    const std::size_t n = kind.count(o);
    for (Element x = 0; x < n; ++x) {
        const auto p = kind.position(o, x, context.viewport_kind);
        // A straight distance, with the radius itself included. Elements on the far side of a thin
        // wall are therefore selected too.
        if (p && base::distance(*p, *hit) <= radius) kind.set_selected(o, x, true);
    }
}

// Selects all that can be reached from the hovered element. The visited list outlives the call, so
// moving on within a part already flooded costs one lookup. It is kept apart from the selection
// flags so that elements selected earlier, as with Shift, do not stop the spread. The explicit
// stack keeps a large mesh from causing deep recursion.
SelectionStepResult flood_connected(const SelectionKind& kind, SelectionPress& press, document::Model& model,
                                    std::uint64_t object, std::size_t set_index, const ToolContext& context) {
    const auto start = kind.hover(model, object, context);
    if (!start || set_index >= press.visited.size()) return {};
    std::vector<std::uint8_t>& visited = press.visited[set_index];
    const auto seen = [&](Element e) { return e < visited.size() && visited[e] != 0; };
    if (seen(*start)) return {true, start};
    document::Object& o = model.objects[object];
    std::vector<Element> stack = {*start};
    while (!stack.empty()) {
        const Element e = stack.back();
        stack.pop_back();
        // An element can be pushed by two neighbours before it is popped, so it is tested again
        // here. Numbers past the visited list read as unseen and have to be dropped separately,
        // before the write below.
        if (seen(e) || e >= visited.size()) continue;
        kind.set_selected(o, e, true);
        visited[e] = 1;
        const auto next = kind.neighbours(o, e);
        if (!next) continue;
        // Pushed from last to first, so neighbours a, b, c are taken up starting with a. The order
        // does not affect which elements end up selected.
        for (std::size_t i = next->size(); i-- > 0;) {
            if (!seen((*next)[i])) stack.push_back((*next)[i]);
        }
    }
    return {true, start};
}

}  // namespace

// Copies the complete flag bytes, so a later comparison also sees changes in bits other than the
// selected ones.
SelectionBytes selection_bytes(const document::Object& object) {
    const Mesh& mesh = selection_mesh_of(object);
    return {mesh.vdata.flags, mesh.edata.flags, mesh.fdata.flags, mesh.fdata.islands, mesh.hdata.flags};
}

bool same_selection(const SelectionBytes& a, const SelectionBytes& b) {
    if (a.vertices != b.vertices || a.edges != b.edges || a.faces != b.faces || a.corners != b.corners) return false;
    // Island lists of different lengths are compared as if the shorter one were filled up with
    // zeros: {1} equals {1, 0} but not {1, 1}. A list that merely grew by unselected islands is
    // thus no change. The other lists must match in length as well.
    const std::size_t n = std::max(a.islands.size(), b.islands.size());
    const auto at = [](const std::vector<std::uint8_t>& islands, std::size_t i) {
        return i < islands.size() ? islands[i] : std::uint8_t{0};
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (at(a.islands, i) != at(b.islands, i)) return false;
    }
    return true;
}

// The caller owns the result. The UV flag matters to UV vertices alone, and a value outside the
// enumerators gives vertices.
std::unique_ptr<SelectionKind> make_selection_kind(ElementKind kind, std::uint8_t uv_flag) {
    switch (kind) {
        case ElementKind::Vertex: return std::make_unique<VertexSelection>();
        case ElementKind::Edge: return std::make_unique<EdgeSelection>();
        case ElementKind::Face: return std::make_unique<FaceSelection>();
        case ElementKind::Island: return std::make_unique<IslandSelection>();
        case ElementKind::UvVertex: return std::make_unique<UvVertexSelection>(uv_flag);
    }
    return std::make_unique<VertexSelection>();
}

// One step of the running operation on one object; the tool calls it at the press and again at
// each move. The operations here add to the selection and do not remove from it, since clearing is
// done at the press. set_index is the object's place in the editing set and serves only the
// connected selection.
SelectionStepResult apply_selection_op(const SelectionKind& kind, SelectionPress& press, document::Model& model,
                                       std::uint64_t object, std::size_t set_index, const ToolContext& context) {
    if (object >= model.objects.size()) return {};
    switch (press.op) {
        case SelectionOp::Brush: select_in_brush(kind, model, object, context); return {};
        // Only the path grows here; the tool selects what is inside at the release.
        case SelectionOp::Lasso: append_lasso_point(press.lasso, context.pointer); return {};
        case SelectionOp::Connected: return flood_connected(kind, press, model, object, set_index, context);
        case SelectionOp::Loop:
        case SelectionOp::Ring: {
            // Walked afresh at each step, so a drag adds the loop or ring of every edge found
            // under the pointer on the way.
            const auto walked = kind.walk(model, object, context, press.op == SelectionOp::Loop);
            if (walked) {
                for (const Element e : *walked) kind.set_selected(model.objects[object], e, true);
            }
            return {};
        }
        // Takes the one element under the pointer, so a drag selects those it passes over one by
        // one.
        default: {
            const auto e = kind.hover(model, object, context);
            if (!e) return {};
            kind.set_selected(model.objects[object], *e, true);
            return {true, e};
        }
    }
}

// The first point is taken as it is; later ones closer to the last than the spacing are dropped,
// which keeps the polygon short during a slow drag.
void append_lasso_point(std::vector<Vec2>& lasso, Vec2 p) {
    if (lasso.empty() || base::hypot_distance(p, lasso.back()) >= kLassoPointSpacing) lasso.push_back(p);
}

// Counts how many sides cross the horizontal line through p to its right; an odd number means
// inside. In the square (0,0), (4,0), (4,4), (0,4) the point (1,2) has one such crossing, at x =
// 4, and is inside, while (5,2) has none. Where a lasso crosses itself, an area enclosed twice
// counts as outside.
bool point_in_lasso(std::span<const Vec2> lasso, Vec2 p) {
    if (lasso.size() < 3) return false;
    bool inside = false;
    // Starting from the last point includes the side that closes the lasso.
    Vec2 a = lasso.back();
    for (const Vec2 b : lasso) {
        // With a strict test on both ends, a corner at exactly the height of p is not counted
        // twice by the sides passing through it. A horizontal side fails the test, so the division
        // below is not by zero.
        if ((a.y > p.y) != (b.y > p.y)) {
            const float crossing = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
            if (p.x < crossing) inside = !inside;
        }
        a = b;
    }
    return inside;
}

void draw_filled_polygon(view::CustomDraw& draw, std::span<const Vec3> points, std::uint32_t colour) {
    if (points.empty()) return;
    if (points.size() >= 3) {
        const std::uint32_t halved = translucent(colour);
        std::vector<std::array<float, 4>> fan;
        // Triangles fan out from the first point: five points give (0,1,2), (0,2,3) and (0,3,4).
        // With one or two points there is no fill, just the outline.
        for (std::size_t i = 1; i + 1 < points.size(); ++i) {
            for (const Vec3& p : {points[0], points[i], points[i + 1]}) fan.push_back(selection_point4(p));
        }
        draw.push_triangles(fan, view::kIdentityModel, 0.0f, halved);
    }
    std::vector<std::array<float, 4>> outline;
    for (const Vec3& p : points) outline.push_back(selection_point4(p));
    draw.push_lines(view::kIdentityModel, outline, 2, 0, 0.0f, colour, true, false);
}

}  // namespace tv::tools
