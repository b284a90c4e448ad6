// The arrays of a preview in blocks brought up to date from the update
// passes' log (see internal/editmesh_block_sync.h).
//
// Why these elements are enough. A record reads its half-edge's links,
// its corner's normal, UV and flags, its vertex's position, offset and
// flags, its face's data and flags and the island selection; a face
// slot's triangles its loop, its vertices' positions and its hidden flag;
// an edge's wires its half-edges' links and faces and its seam flag. A
// block update writes every slot whose value it changes (and frees dead
// ones), so beyond the rewritten slots only positions moved since (found
// by comparison) and corner normals can differ. A corner normal at vertex
// u reads the faces around u; those change shape only where a vertex of
// theirs moved or where they were rewritten. So the records made again
// are those of the rewritten half-edges and of every corner at a
// rewritten vertex or at a vertex of a face that was rewritten or holds a
// moved vertex (which takes in the corners of the moved vertices too),
// the face slots those of the rewritten faces and the faces around moved
// vertices, the wires those of the rewritten edges. Slots past the
// earlier counts count as rewritten.

#include "render/internal/editmesh_block_sync.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <tbb/parallel_invoke.h>

#include "base/sort_unique.h"
#include "document/object.h"
#include "editmesh/circulators.h"
#include "editmesh/moved_vertices.h"
#include "render/internal/editmesh_array_parts.h"

namespace tv::render::array_parts {

namespace {

using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::VertexId;

// Beyond this share of the preview's vertices moved outside the rewritten
// slots (a drag over much of it that no sync saw) the whole pass is as
// quick; below kAlwaysLocalMoves moved vertices the update stays local.
constexpr std::size_t kMostMovedShare = 8;
constexpr std::size_t kAlwaysLocalMoves = 4096;

// Calls visit(h) for every half-edge entering v and visit_face(f) for the
// face of every half-edge leaving it; false when the rotation does not
// close.
template <class Visit, class VisitFace>
bool around_vertex(const editmesh::Topology& t, VertexId v, const Visit& visit, const VisitFace& visit_face) {
    return editmesh::for_each_leaving_checked(t, v, [&](HalfEdgeId h) {
        visit(editmesh::twin(h));
        if (t.hcon[h].face != kNone) visit_face(t.hcon[h].face);
    });
}

// Calls visit(v) for every vertex of live face f; false when its loop is
// broken.
template <class Visit>
bool face_vertices(const editmesh::Topology& t, FaceId f, const Visit& visit) {
    return editmesh::for_each_face_halfedge_checked(t, f, [&](HalfEdgeId h) { visit(t.hcon[h].vertex); });
}

// Appends the ids of `runs` below `limit` to `ids`.
void append_runs(std::span<const editmesh::SlotRun> runs, std::uint32_t limit, std::vector<std::uint32_t>& ids) {
    for (const editmesh::SlotRun& run : runs)
        for (std::uint32_t i = run.first; i < run.first + run.count && i < limit; ++i) ids.push_back(i);
}

void append_range(std::uint32_t first, std::uint32_t last, std::vector<std::uint32_t>& ids) {
    for (std::uint32_t i = first; i < last; ++i) ids.push_back(i);
}

// The island selection as the records read it.
std::span<const std::uint8_t> island_selection(const Mesh& evaluated) { return evaluated.fdata.islands; }

// Whether the log holds passes since `serial`, none of them whole.
bool log_covers(const document::PreviewRewriteLog& log, std::uint64_t serial) {
    if (!log.in_blocks || serial < log.first_serial || serial >= log.end_serial()) return false;
    for (std::size_t i = serial - log.first_serial; i < log.passes.size(); ++i)
        if (log.passes[i].whole) return false;
    return true;
}

// The faces of the rewritten half-edges join `faces`; the corners at
// every vertex of those faces and of `vertices`, and the rewritten
// half-edges, go to `corners`. `faces` and `vertices` come out sorted,
// `vertices` with the faces' vertices; false on a damaged mesh.
bool corners_around(const editmesh::Topology& t, std::vector<FaceId>& faces, std::vector<VertexId>& vertices,
                    std::span<const editmesh::EdgeId> edges, std::vector<HalfEdgeId>& corners) {
    for (const editmesh::EdgeId e : edges)
        for (const HalfEdgeId h : {2 * e, 2 * e + 1})
            if (t.hcon[h].face != kNone) faces.push_back(t.hcon[h].face);
    base::sort_unique(faces);
    const std::size_t rewritten = vertices.size();
    const auto note_vertex = [&](VertexId v) { vertices.push_back(v); };
    for (const FaceId f : faces)
        if (!face_vertices(t, f, note_vertex)) return false;
    const auto note_corner = [&](HalfEdgeId h) { corners.push_back(h); };
    const auto ignore = [](FaceId) {};
    corners.clear();
    for (const VertexId v : vertices)
        if (!around_vertex(t, v, note_corner, ignore)) return false;
    for (const editmesh::EdgeId e : edges) {
        corners.push_back(2 * e);
        corners.push_back(2 * e + 1);
    }
    // Only the rewritten vertices are looked up later.
    vertices.resize(rewritten);
    base::sort_unique(vertices);
    return true;
}

// The faces around `moved` join `faces`, the corners at their vertices
// `corners`; both come out sorted.
bool moved_corners(const editmesh::Topology& t, std::span<const VertexId> moved, std::vector<FaceId>& faces,
                   std::vector<HalfEdgeId>& corners) {
    const std::size_t earlier = faces.size();
    const auto note_face = [&](FaceId f) { faces.push_back(f); };
    const auto note_corner = [&](HalfEdgeId h) { corners.push_back(h); };
    const auto ignore = [](std::uint32_t) {};
    for (const VertexId v : moved)
        if (!around_vertex(t, v, ignore, note_face)) return false;
    std::vector<VertexId> vertices;
    for (std::size_t i = earlier; i < faces.size(); ++i)
        if (!face_vertices(t, faces[i], [&](VertexId u) { vertices.push_back(u); })) return false;
    base::sort_unique(vertices);
    for (const VertexId u : vertices)
        if (!around_vertex(t, u, note_corner, ignore)) return false;
    base::sort_unique(faces);
    base::sort_unique(corners);
    return true;
}

// The vertices whose positions differ from the arrays' copy `before`,
// ascending, into state.moved: among those `moves` lists while it lists
// them, else among all (ids past `before` are new, and left out).
void find_moved(std::span<const base::Vec3> before, std::span<const base::Vec3> now,
                const document::MoveMarks* moves, BlockSyncState& state) {
    if (moves == nullptr || !moves->listed)
        return editmesh::find_moved_vertices(before, now, state.moved_blocks, state.moved);
    state.moved.clear();
    const std::size_t common = std::min(before.size(), now.size());
    for (const VertexId v : moves->vertices)
        if (v < common && std::memcmp(&before[v], &now[v], sizeof(base::Vec3)) != 0) state.moved.push_back(v);
    base::sort_unique(state.moved);
}

}  // namespace

void remember_blocks(const Mesh& evaluated, const CornerSlots& slots, const RenderArraySource& built,
                     const document::PreviewRewriteLog* log, BlockSyncState& state) {
    state.built = slots.is_in_blocks() && built.face_slots && log != nullptr;
    if (!state.built) return;
    state.serial = log->end_serial();
    state.halfedge_count = evaluated.halfedge_count();
    state.face_count = evaluated.face_count();
    const std::span<const std::uint8_t> islands = island_selection(evaluated);
    state.islands.assign(islands.begin(), islands.end());
}

bool update_preview_from_log(const Mesh& evaluated, const document::PreviewRewriteLog& log,
                             const document::MoveMarks* moves, CornerSlots& slots, BlockArrays arrays, BlockSyncState& state, Runs& record_runs, Runs& triangle_runs,
                             Runs& wire_runs) {
    const editmesh::Topology& t = evaluated.topology;
    const std::uint32_t vertices = t.vertex_count(), halfedges = t.halfedge_count(), faces = t.face_count();
    const std::uint32_t edges = t.edge_count();
    const CornerSlots now = CornerSlots::in_blocks(evaluated);
    const std::uint32_t slot_count = now.slot_count(), face_slots = now.face_slot_count();
    const auto old_slots = static_cast<std::uint32_t>(arrays.records.size());
    const auto old_face_slots = static_cast<std::uint32_t>(arrays.triangle_work.handle_slots.size());
    const auto old_vertices = static_cast<std::uint32_t>(arrays.built.positions.size());
    const std::span<const std::uint8_t> islands = island_selection(evaluated);
    if (!state.built || !log_covers(log, state.serial) || !slots.is_in_blocks() || !arrays.built.face_slots ||
        slot_count < old_slots || face_slots < old_face_slots || halfedges < state.halfedge_count ||
        faces < state.face_count || vertices < old_vertices || evaluated.vdata.positions.size() != vertices ||
        arrays.wires.size() != std::size_t{2} * old_slots || !std::ranges::equal(islands, state.islands))
        return false;

    // The rewritten slots of every pass since, and those past the earlier
    // counts.
    std::vector<FaceId>& changed_faces = state.faces;
    std::vector<VertexId>& changed_vertices = state.vertices;
    std::vector<editmesh::EdgeId>& changed_edges = state.edges;
    changed_faces.clear();
    changed_vertices.clear();
    changed_edges.clear();
    for (std::size_t i = state.serial - log.first_serial; i < log.passes.size(); ++i) {
        const editmesh::RewrittenSlots& pass = log.passes[i];
        append_runs(pass.faces, faces, changed_faces);
        append_runs(pass.edges, edges, changed_edges);
        append_runs(pass.vertices, vertices, changed_vertices);
    }
    append_range(state.face_count, faces, changed_faces);
    append_range(state.halfedge_count / 2, edges, changed_edges);
    append_range(old_vertices, vertices, changed_vertices);
    base::sort_unique(changed_edges);

    // The corners around the rewritten slots, found while the positions
    // are compared.
    const std::span<const base::Vec3> positions = evaluated.vdata.positions;
    std::vector<VertexId>& moved = state.moved;
    std::vector<HalfEdgeId>& corners = state.halfedges;
    bool closed = true;
    tbb::parallel_invoke(
        [&] { find_moved(arrays.built.positions, positions, moves, state); },
                         [&] { closed = corners_around(t, changed_faces, changed_vertices, changed_edges, corners); });
    // A moved vertex that was rewritten lies in rewritten faces alone (a
    // block is rewritten with those of every face at its owner's
    // vertices), whose corners are in already; the others' faces and
    // corners are added.
    std::vector<VertexId>& moved_elsewhere = state.moved_elsewhere;
    moved_elsewhere.clear();
    for (const VertexId v : moved)
        if (!std::binary_search(changed_vertices.begin(), changed_vertices.end(), v)) moved_elsewhere.push_back(v);
    if (moved_elsewhere.size() > kAlwaysLocalMoves && moved_elsewhere.size() * kMostMovedShare > vertices) return false;
    if (!closed || !moved_corners(t, moved_elsewhere, changed_faces, corners)) return false;
    // The slots past the mesh's elements that the arrays gained, dead.
    append_range(std::max(old_face_slots, faces), face_slots, changed_faces);
    append_range(std::max(old_slots, halfedges), slot_count, corners);
    append_range(std::max(old_slots / 2, edges), slot_count / 2, changed_edges);

    if (!update_block_face_slots(evaluated, now, arrays.triangles, arrays.built, arrays.triangle_work, changed_faces,
                                 {state.made, state.handle_slots, state.triangles}, triangle_runs))
        return false;
    slots = now;

    const CornerRecordMaker record(evaluated);
    reserve_for_blocks(arrays.records, slot_count);
    arrays.records.resize(slot_count);
    record_runs.clear();
    for (const HalfEdgeId h : corners) {
        const StorageVertex made = h < halfedges ? record(h) : StorageVertex{};
        write_differing(std::span<const StorageVertex>(&made, 1), arrays.records, h, old_slots, record_runs);
    }

    const EvalWireMaker wire_entries(evaluated, now);
    reserve_for_blocks(arrays.wires, std::size_t{2} * slot_count);
    arrays.wires.resize(std::size_t{2} * slot_count);
    wire_runs.clear();
    for (const editmesh::EdgeId e : changed_edges) {
        std::array<std::uint32_t, EvalWireMaker::kMostPerPair> made;
        wire_entries(e, made.data());
        write_differing(std::span<const std::uint32_t>(made), arrays.wires,
                        std::size_t{EvalWireMaker::kMostPerPair} * e, std::size_t{2} * old_slots, wire_runs);
    }

    RenderArraySource& built = arrays.built;
    reserve_for_blocks(built.positions, vertices);
    built.positions.resize(vertices);
    // The rewritten vertices may have moved too (the marks leave them out).
    for (const VertexId v : moved) built.positions[v] = positions[v];
    for (const VertexId v : changed_vertices) built.positions[v] = positions[v];
    std::copy(positions.begin() + old_vertices, positions.end(), built.positions.begin() + old_vertices);
    built.revision = evaluated.revision();
    built.normals_revision = evaluated.normals_revision();
    built.vertex_corner_counts.clear();
    state.serial = log.end_serial();
    state.halfedge_count = halfedges;
    state.face_count = faces;
    return true;
}

}  // namespace tv::render::array_parts
