// build_patch_template: one record of the template library becomes a
// canonical PatchTemplate. The faces go through the edit mesh's half-edge
// face insertion twice: once as read (to find the boundary loop and the
// canonical numbering), once renumbered (the template's mesh, whose
// numbering of half-edges and edges the tables refer to).
//
// Every walk is bounded: face loops by 999 steps, rotations and the
// boundary loop by the element counts. A record whose walks do not close is
// rejected, never followed for ever.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "base/assert.h"
#include "editmesh/circulators.h"
#include "editmesh/mesh.h"
#include "models/internal/template_tables.h"
#include "models/patch_template.h"

namespace tv::models {

namespace {

using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Topology;

// Longer face loops count as broken (the edit mesh's own limit).
constexpr std::size_t kFaceWalkLimit = 999;
// Two boundary edges within about 31.8 degrees of a straight line make a
// side vertex.
constexpr float kSideDot = -0.85f;
// A side whose whole arc length is no greater than this counts as having no length; its vertices
// are then spaced by index instead of by distance.
constexpr float kZeroLength = 1.1920929e-7f;

// Atomic because templates may be built on several threads at once; shared by all builds in the
// process.
std::atomic<std::uint64_t> g_template_serial{0};

using Rejected = std::unexpected<TemplateRejection>;

// The half-edges of h's face loop; nothing when the loop does not close.
std::optional<base::SmallVector<HalfEdgeId, 4>> face_loop(const Topology& t, HalfEdgeId first) {
    base::SmallVector<HalfEdgeId, 4> loop;
    HalfEdgeId h = first;
    do {
        // Tested before hcon[h] is read, so a face without a valid first half-edge is caught too.
        // The limit ends a chain that runs into a cycle which does not contain `first`.
        if (!t.is_halfedge(h) || loop.size() >= kFaceWalkLimit) return std::nullopt;
        loop.push_back(h);
        h = t.hcon[h].next;
    } while (h != first);
    return loop;
}

// Step 1: the record's faces as far as the half-edge rules take them.
editmesh::Mesh mesh_from_faces(std::span<const base::Vec3> positions, std::span<const std::uint8_t> face_sizes,
                               std::span<const std::uint32_t> corners) {
    editmesh::Mesh mesh;
    for (const base::Vec3& p : positions) mesh.add_vertex(p);
    std::size_t offset = 0;
    for (std::uint8_t size : face_sizes) {
        // The caller must supply sizes whose sum does not exceed the corner list; nothing here
        // recovers from a short list.
        TV_ASSERT(size >= 3 && offset + size <= corners.size());
        (void)mesh.add_face(corners.subspan(offset, size));  // a refused face is left out
        // Advances for a refused face as well, so that later faces stay aligned: with sizes 4 and
        // 3 the second face reads from index 4 whether or not the first was accepted.
        offset += size;
    }
    return mesh;
}

// Relies on a boundary vertex storing its faceless half-edge in vcon. Vertices without a half-edge
// count as well, which is how boundary_loop and canonical_order come to notice unused vertices.
bool in_boundary_set(const Topology& t, std::uint32_t v) {
    const HalfEdgeId h = t.vcon[v];
    return h == kNone || t.hcon[h].face == kNone;
}

// Steps 2 to 4: the boundary loop from the start vertex.
std::expected<std::vector<std::uint32_t>, TemplateRejection> boundary_loop(const editmesh::Mesh& mesh) {
    const Topology& t = mesh.topology;
    std::uint32_t start = kNone;
    float best = 0.0f;
    for (std::uint32_t v = 0; v < t.vertex_count(); ++v) {
        if (!in_boundary_set(t, v)) continue;
        const float sum = mesh.vdata.positions[v].x + mesh.vdata.positions[v].z;
        // The strict comparison gives ties to the lowest vertex id, so the start is deterministic.
        // For a unit square the sums are 0, 1, 1 and 2, and the loop starts at the origin.
        if (start == kNone || sum < best) {
            start = v;
            best = sum;
        }
    }
    if (start == kNone) return Rejected(TemplateRejection::NoBoundary);
    const HalfEdgeId first = t.vcon[start];
    // An unused vertex can have the smallest sum; it has no half-edge to walk from, so the record
    // is rejected here.
    if (first == kNone || t.hcon[first].face != kNone) return Rejected(TemplateRejection::StartNotOnBoundary);
    std::vector<std::uint32_t> loop{start};
    HalfEdgeId h = first;
    for (;;) {
        const std::uint32_t v = t.hcon[h].vertex;
        // Closing is tested before the length limit, so a loop that uses every vertex, as in a
        // single quad, still passes: with four entries collected the fourth step arrives back at
        // the start.
        if (v == start) break;
        // A loop longer than the vertex count repeats a vertex: not a disk.
        if (loop.size() >= t.vertex_count()) return Rejected(TemplateRejection::NotOneLoop);
        loop.push_back(v);
        h = t.hcon[h].next;
        if (!t.is_halfedge(h)) return Rejected(TemplateRejection::BrokenTopology);
    }
    return loop;
}

// Step 5: old vertex id -> canonical id (loop first, then the interior).
std::expected<std::vector<std::uint32_t>, TemplateRejection> canonical_order(const Topology& t,
                                                                             std::span<const std::uint32_t> loop) {
    // kNone marks a vertex that has no canonical id yet; the later checks depend on it. Loop
    // vertices get 0 to n - 1 in walking order, so a loop position and a vertex id become the same
    // number.
    std::vector<std::uint32_t> new_id(t.vertex_count(), kNone);
    std::uint32_t next = 0;
    for (std::uint32_t v : loop) {
        // The walk came through this vertex twice, so the boundary touches itself there.
        if (new_id[v] != kNone) return Rejected(TemplateRejection::NotOneLoop);
        new_id[v] = next++;
    }
    for (std::uint32_t v = 0; v < t.vertex_count(); ++v) {
        if (!in_boundary_set(t, v)) new_id[v] = next++;
    }
    // Boundary vertices off the walked loop received no id above. A ring-shaped patch with 8 outer
    // and 4 inner vertices leaves at least four entries at kNone and is rejected. Past this line
    // new_id is a permutation, which renumber needs.
    if (std::ranges::find(new_id, kNone) != new_id.end()) return Rejected(TemplateRejection::NotOneLoop);
    return new_id;
}

// Renumbers vertices in place. The arrays are a few hundred entries, so
// this runs serially.
void renumber(editmesh::Mesh& mesh, std::span<const std::uint32_t> new_id) {
    // Only vertex ids change; half-edge, edge and face ids keep their values. The per-vertex
    // arrays are filled as copies, because moving entries within one array would overwrite some
    // not yet read.
    Topology& t = mesh.topology;
    std::vector<HalfEdgeId> vcon(t.vertex_count());
    std::vector<base::Vec3> positions(t.vertex_count());
    for (std::uint32_t v = 0; v < t.vertex_count(); ++v) {
        vcon[new_id[v]] = t.vcon[v];
        positions[new_id[v]] = mesh.vdata.positions[v];
    }
    for (editmesh::HalfEdge& record : t.hcon) {
        if (record.vertex < new_id.size()) record.vertex = new_id[record.vertex];
    }
    t.vcon = std::move(vcon);
    mesh.vdata.positions = std::move(positions);
}

// Step 6 for loop vertex v: its class and its turning value.
std::expected<std::pair<VertexClass, float>, TemplateRejection> classify(const editmesh::Mesh& mesh, std::uint32_t v) {
    const Topology& t = mesh.topology;
    // The stored half-edge leaves v along the boundary, so its prev arrives at v, and the target
    // of that one's twin is the previous loop vertex. This holds only for loop vertices.
    const HalfEdgeId h = t.vcon[v];
    if (h == kNone) return Rejected(TemplateRejection::LoopVertexWithoutHalfedge);
    const HalfEdgeId prev = t.hcon[h].prev;
    if (!t.is_halfedge(prev)) return Rejected(TemplateRejection::BrokenTopology);
    const base::Vec3 p = mesh.vdata.positions[v];
    const base::Vec3 ahead = mesh.vdata.positions[t.hcon[h].vertex];
    const base::Vec3 behind = mesh.vdata.positions[t.hcon[editmesh::twin(prev)].vertex];
    float ax = ahead.x - p.x, az = ahead.z - p.z;
    float bx = behind.x - p.x, bz = behind.z - p.z;
    const float la = ax * ax + az * az;
    const float lb = bx * bx + bz * bz;
    // A zero-length edge has no direction. Both directions become (1, 0), which gives dot 1, theta
    // 0 and turning pi: the vertex is classed as a corner, and the division by zero is avoided.
    if (la == 0.0f || lb == 0.0f) {
        ax = bx = 1.0f;
        az = bz = 0.0f;
    } else {
        const float ra = std::sqrt(la), rb = std::sqrt(lb);
        ax /= ra, az /= ra, bx /= rb, bz /= rb;
    }
    const float dot = ax * bx + az * bz;
    // The angle runs from the next edge to the previous one in the (x, z) plane. With the next
    // vertex along +x and the previous along +z, dot is 0, the cross term is 1 and theta is pi/2;
    // swapped, theta is -pi/2.
    const float theta = std::atan2(ax * bz - az * bx, dot);
    // Pi takes theta's sign so that a nearly straight vertex gets a small turning on either side:
    // theta 3.0 gives about 0.14 and -3.0 about -0.14, where a plain pi - theta would give about
    // 6.14 for the latter.
    const float turning = std::copysign(std::numbers::pi_v<float>, theta) - theta;
    // The 0 is a placeholder that assign_side_values overwrites. In a loop without corners no side
    // is walked, and it stays 0.
    if (dot < kSideDot) return std::pair{VertexClass{VertexKind::Side, 0.0f}, turning};
    return std::pair{VertexClass{VertexKind::Corner, theta}, turning};
}

float plane_distance(base::Vec3 a, base::Vec3 b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Step 7: the arc-length parameters of the side vertices between corners.
void assign_side_values(PatchTemplate& tpl, std::span<const std::uint32_t> corner_positions,
                        std::span<const base::Vec3> positions, std::size_t loop_length) {
    for (std::size_t c = 0; c < corner_positions.size(); ++c) {
        const std::size_t from = corner_positions[c];
        const std::size_t to = corner_positions[(c + 1) % corner_positions.size()];
        // Steps from one corner to the next, wrapping past the loop's end: with 10 loop vertices
        // and corners at 2 and 7, both sides have 5 steps (7 - 2, and 2 + 10 - 7).
        const std::size_t steps = to > from ? to - from : to + loop_length - from;  // one corner: all the way round
        // Adjacent corners have no side vertex between them.
        if (steps < 2) continue;
        std::vector<float> distance(steps + 1, 0.0f);
        for (std::size_t k = 1; k <= steps; ++k) {
            // The running sum includes the last segment, up to the next corner, so that the total
            // covers the whole side.
            distance[k] = distance[k - 1] +
                          plane_distance(positions[(from + k - 1) % loop_length], positions[(from + k) % loop_length]);
        }
        const float total = distance[steps];
        for (std::size_t k = 1; k < steps; ++k) {
            // Segments of length 1, 1 and 2 give the two side vertices 0.25 and 0.5. If all points
            // of that side coincide, the fallback gives 1/3 and 2/3.
            const float value =
                total > kZeroLength ? distance[k] / total : static_cast<float>(k) / static_cast<float>(steps);
            tpl.vertex_classes[(from + k) % loop_length].value = value;
        }
    }
}

// Step 8 and 9: the faces again, renumbered, into a fresh mesh; faces
// around vertex 0 start at the half-edge leaving it.
std::expected<editmesh::Mesh, TemplateRejection> build_mesh(const editmesh::Mesh& renumbered) {
    const Topology& t = renumbered.topology;
    editmesh::Mesh mesh;
    for (const base::Vec3& p : renumbered.vdata.positions) mesh.add_vertex(p);
    for (std::uint32_t f = 0; f < t.face_count(); ++f) {
        // Faces are re-added in their old order and with their old orientation; starting from the
        // first half-edge's target only rotates the corner list.
        const auto loop = face_loop(t, t.fcon[f]);
        if (!loop) return Rejected(TemplateRejection::BrokenTopology);
        base::SmallVector<std::uint32_t, 4> corners;
        for (HalfEdgeId h : *loop) corners.push_back(t.hcon[h].vertex);
        // Unlike in mesh_from_faces, a refusal is an error here: the first mesh had already
        // accepted this face.
        if (!mesh.add_face(std::span<const std::uint32_t>(corners.data(), corners.size()))) {
            return Rejected(TemplateRejection::BuildMeshRefused);
        }
    }
    Topology& b = mesh.topology;
    if (b.vertex_count() > 0 && b.vcon[0] != kNone) {
        editmesh::VertexHalfedgeCirculator around(b, b.vcon[0]);
        while (auto h = around.next()) {
            // Only the face's starting point changes, not its links. A quad 0, 1, 5, 4 now lists
            // its targets as 1, 5, 4, 0. It must happen before fill_mesh_tables, whose face tables
            // start at fcon.
            if (b.hcon[*h].face != kNone) b.fcon[b.hcon[*h].face] = *h;
        }
    }
    return mesh;
}

}  // namespace

namespace internal {

namespace {

std::expected<void, TemplateRejection> face_tables(PatchTemplate& tpl, const Topology& b) {
    for (std::uint32_t f = 0; f < b.face_count(); ++f) {
        const auto loop = face_loop(b, b.fcon[f]);
        if (!loop) return Rejected(TemplateRejection::BrokenTopology);
        base::SmallVector<std::uint32_t, 4> edges;
        base::SmallVector<std::uint16_t, 4> vertices;
        for (HalfEdgeId h : *loop) {
            // Both lists run in step: entry k of the edges is the edge that leads to entry k of
            // the vertices.
            edges.push_back(editmesh::edge_of(h));
            vertices.push_back(static_cast<std::uint16_t>(b.hcon[h].vertex));
        }
        if (vertices.size() >= 3) tpl.corner_total += vertices.size();
        tpl.face_edges.push_back(std::move(edges));
        tpl.face_vertices.push_back(std::move(vertices));
    }
    return {};
}

// Step 11: the targets of v's outgoing half-edges in rotation order.
std::expected<void, TemplateRejection> neighbour_table(PatchTemplate& tpl, const Topology& b) {
    tpl.vertex_neighbours.resize(b.vertex_count());
    for (std::uint32_t v = 0; v < b.vertex_count(); ++v) {
        const HalfEdgeId first = b.vcon[v];
        // An unused vertex keeps an empty list, so the table still has one entry per vertex.
        if (first == kNone) continue;
        HalfEdgeId h = first;
        do {
            // A vertex has at most as many outgoing half-edges as the mesh has edges, so a longer
            // rotation cannot be a closed one. The id is checked before hcon is read with it.
            if (!b.is_halfedge(h) || tpl.vertex_neighbours[v].size() >= b.edge_count()) {
                return Rejected(TemplateRejection::BrokenTopology);
            }
            tpl.vertex_neighbours[v].push_back(static_cast<std::uint16_t>(b.hcon[h].vertex));
            // The twin arrives at v and its next leaves v again. The rotation passes through
            // faceless half-edges too, so a boundary vertex also lists both of its loop
            // neighbours.
            h = b.hcon[editmesh::twin(h)].next;
        } while (h != first);
    }
    return {};
}

// Step 12: the quad edge rings that start at boundary edges.
std::expected<void, TemplateRejection> ring_table(PatchTemplate& tpl, const Topology& b) {
    // Marks edges already placed in a ring; otherwise a strip would be listed a second time from
    // its other end.
    std::vector<std::uint8_t> used(b.edge_count(), 0);
    const std::size_t limit = b.halfedge_count();
    for (std::uint32_t e = 0; e < b.edge_count(); ++e) {
        // Only an edge with a faceless side starts a ring, so a ring that closes inside the patch
        // without touching the boundary is not in the table.
        if (used[e] || (b.hcon[2 * e].face != kNone && b.hcon[2 * e + 1].face != kNone)) continue;
        const HalfEdgeId start = 2 * e + 1;
        HalfEdgeId current = start;
        // The first walk only looks for an end of the strip and records nothing. An empty result
        // from next_ring_halfedge is a broken mesh, whereas kNone is the ordinary end; coming back
        // to the start means that the ring is closed.
        for (std::size_t steps = 0;; ++steps) {
            const auto next = b.next_ring_halfedge(current);
            if (!next || steps > limit) return Rejected(TemplateRejection::BrokenTopology);
            if (*next == kNone || *next == start) break;
            current = *next;
        }
        // Turning round at the end found makes the second walk cover the whole strip, whichever
        // side of the starting edge was faceless. Two quads side by side give a ring of three
        // edges: one outer, the shared one, the other outer.
        const HalfEdgeId first = editmesh::twin(current);
        base::SmallVector<std::uint16_t, 4> ring;
        for (HalfEdgeId h = first;;) {
            if (ring.size() > limit) return Rejected(TemplateRejection::BrokenTopology);
            ring.push_back(static_cast<std::uint16_t>(editmesh::edge_of(h)));
            used[editmesh::edge_of(h)] = 1;
            const auto next = b.next_ring_halfedge(h);
            if (!next) return Rejected(TemplateRejection::BrokenTopology);
            if (*next == kNone || *next == first) break;
            h = *next;
        }
        tpl.edge_rings.push_back(std::move(ring));
    }
    return {};
}

}  // namespace

std::expected<void, TemplateRejection> fill_mesh_tables(PatchTemplate& tpl, const Topology& mesh) {
    // Stops at the first failure and leaves tpl partly filled; build_patch_template then drops it.
    if (auto ok = face_tables(tpl, mesh); !ok) return ok;
    if (auto ok = neighbour_table(tpl, mesh); !ok) return ok;
    return ring_table(tpl, mesh);
}

}  // namespace internal

// Two meshes are in play: `mesh` holds the faces as read and supplies the boundary geometry and
// the counts, while `built` supplies each table that stores edge ids. The two may number their
// edges differently, so an id from one must not be used in the other.
std::expected<PatchTemplate, TemplateRejection> build_patch_template(const TemplateRecord& record) {
    // Vertex ids and edge ids go into 16-bit tables; an edge count stays
    // below twice the corner count.
    if (record.positions.size() > 0xFFFF || record.corner_indices.size() > 0x7FFF) {
        return Rejected(TemplateRejection::TooLarge);
    }
    editmesh::Mesh mesh = mesh_from_faces(record.positions, record.face_sizes, record.corner_indices);
    auto loop = boundary_loop(mesh);
    if (!loop) return Rejected(loop.error());
    auto new_id = canonical_order(mesh.topology, *loop);
    if (!new_id) return Rejected(new_id.error());
    // From here on a vertex id below loop_length is a loop position, which the loops below use as
    // an index directly.
    renumber(mesh, *new_id);
    const Topology& t = mesh.topology;
    const std::size_t loop_length = loop->size();

    PatchTemplate tpl{.id = record.id};
    tpl.vertex_classes.resize(t.vertex_count());
    // Kept for the whole loop, but only the values of side vertices go into the template, summed
    // per side.
    std::vector<float> turning(loop_length, 0.0f);
    std::vector<std::uint32_t> corner_positions;
    for (std::uint32_t v = 0; v < loop_length; ++v) {
        auto classified = classify(mesh, v);
        if (!classified) return Rejected(classified.error());
        tpl.vertex_classes[v] = classified->first;
        turning[v] = classified->second;
        if (classified->first.kind == VertexKind::Corner) corner_positions.push_back(v);
        tpl.boundary_polygon.push_back({mesh.vdata.positions[v].x, mesh.vdata.positions[v].z});
    }
    // Needs the complete corner list, since the last side wraps round to the first corner.
    assign_side_values(tpl, corner_positions, mesh.vdata.positions, loop_length);

    auto built = build_mesh(mesh);
    if (!built) return Rejected(built.error());
    const Topology& b = built->topology;

    for (std::uint32_t e = 0; e < t.edge_count(); ++e) {
        if (t.hcon[2 * e].face != kNone && t.hcon[2 * e + 1].face != kNone) ++tpl.interior_edge_count;
    }
    for (std::uint32_t f = 0; f < t.face_count(); ++f) {
        const auto face = face_loop(t, t.fcon[f]);
        if (face && face->size() == 3) ++tpl.triangle_count;
    }
    for (std::size_t c = 0; c < corner_positions.size(); ++c) {
        const std::size_t from = corner_positions[c];
        const std::size_t to = corner_positions[(c + 1) % corner_positions.size()];
        // One less than the number of steps: corners at 2 and 7 have four vertices between them. A
        // single corner has all the other loop vertices, and no corners at all leave the corner
        // and side lists empty.
        const std::size_t between = (to > from ? to - from : to + loop_length - from) - 1;
        // `value` holds theta only for a corner; for a side vertex it is the arc-length parameter.
        TV_ASSERT(tpl.vertex_classes[from].kind == VertexKind::Corner);
        TemplateCorner corner{.theta = tpl.vertex_classes[from].value,
                              .turning = -0.0f,
                              .between = static_cast<std::uint8_t>(between)};
        TemplateSide side{.corner = from};
        for (std::size_t k = 1; k <= between; ++k) {
            // Starting from -0 does not alter a sum, and it leaves -0 as the mark of a side
            // without vertices.
            corner.turning += turning[(from + k) % loop_length];
            side.side_vertices.push_back(static_cast<std::uint32_t>((from + k) % loop_length));
        }
        tpl.corners.push_back(corner);
        tpl.sides.push_back(std::move(side));
    }
    // Must run before the topology is moved out of `built` below, because `b` refers to it.
    if (auto ok = internal::fill_mesh_tables(tpl, b); !ok) return Rejected(ok.error());

    tpl.corner_count = static_cast<std::uint8_t>(corner_positions.size());
    // The cast wraps: a loop of 260 vertices would be stored as 4. The full length is still the
    // size of boundary_polygon.
    tpl.boundary_length = static_cast<std::uint8_t>(loop_length);
    tpl.positions = std::move(built->vdata.positions);
    tpl.mesh = std::make_shared<const Topology>(std::move(built->topology));
    // Taken last, so a rejected record uses up no number. Relaxed order is enough, as the counter
    // only has to hand out distinct values and guards no other data.
    tpl.serial = g_template_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    return tpl;
}

}  // namespace tv::models
