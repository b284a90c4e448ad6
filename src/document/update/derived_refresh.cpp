// Incremental statistics and corner normals after vertex moves (see
// derived_refresh.h).

#include "document/update/derived_refresh.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "base/index_loop.h"
#include "base/sort_unique.h"
#include "editmesh/circulators.h"
#include "editmesh/mesh_stats.h"
#include "editmesh/moved_vertices.h"

namespace tv::document {

namespace {

using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::VertexId;

// Every vertex of every face that has a moved vertex: the corners whose
// fans read a face normal that changed. False when a moved vertex's
// rotation does not reach all the half-edges entering it.
bool vertices_near(const Mesh& mesh, std::span<const VertexId> moved, std::span<const std::uint32_t> corner_counts,
                   std::vector<VertexId>& near) {
    const editmesh::Topology& t = mesh.topology;
    std::vector<HalfEdgeId> entering;
    for (const VertexId v : moved)
        if (!editmesh::collect_entering_halfedges(t, v, corner_counts[v], entering)) return false;
    std::vector<FaceId> faces;
    for (const HalfEdgeId corner : entering)
        if (t.hcon[corner].face < t.face_count()) faces.push_back(t.hcon[corner].face);
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    near.assign(moved.begin(), moved.end());
    for (const FaceId f : faces) {
        editmesh::FaceLoopWalk loop(t, t.fcon[f]);
        while (const auto h = loop.next())
            if (*h < t.halfedge_count() && t.hcon[*h].vertex < t.vertex_count()) near.push_back(t.hcon[*h].vertex);
    }
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    return true;
}

void copy_positions(std::span<const Vec3> from, std::vector<Vec3>& to) {
    to.resize(from.size());
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    const auto blocks = static_cast<std::uint32_t>((from.size() + kBlock - 1) / kBlock);
    base::for_each_index(base::resolve(base::Execution::Automatic, blocks > 4), blocks, std::uint32_t{1},
                         [&](std::uint32_t b) {
                             const std::size_t first = b * kBlock;
                             const std::size_t n = std::min(kBlock, from.size() - first);
                             std::copy_n(from.begin() + first, n, to.begin() + first);
                         });
}

void whole_pass(Mesh& mesh, DerivedMeshBasis& basis) {
    mesh.compute_corner_normals(basis.face_normals, &basis.corner_counts);
    basis.revision = mesh.revision();
    copy_positions(mesh.vdata.positions, basis.positions);
}

// A refit may go ahead: the mesh is large enough and the basis's entering
// counts describe its revision.
bool refits(const Mesh& mesh, const DerivedMeshBasis& basis) {
    return mesh.vertex_count() >= kIncrementalDerivedVertices && basis.revision != 0 &&
           basis.revision == mesh.revision() && basis.corner_counts.size() == mesh.vertex_count();
}

std::optional<std::span<const VertexId>> candidates(const MoveMarks* moves) {
    if (moves == nullptr || !moves->listed) return std::nullopt;
    return std::span<const VertexId>(moves->vertices);
}

void caught_up(MoveMarks* moves) {
    if (moves == nullptr) return;
    moves->listed = true;
    moves->vertices.clear();
}

void update_corner_normals(Mesh& mesh, DerivedMeshBasis& basis, std::optional<std::span<const VertexId>> candidates) {
    const std::uint32_t vertex_count = mesh.vertex_count();
    const bool basis_holds = basis.revision != 0 && basis.revision == mesh.revision() &&
                             basis.positions.size() == mesh.vdata.positions.size() &&
                             basis.corner_counts.size() == vertex_count;
    if (!basis_holds || vertex_count < kIncrementalDerivedVertices) return whole_pass(mesh, basis);
    const std::vector<VertexId> moved = editmesh::find_moved(basis.positions, mesh.vdata.positions, candidates);
    if (moved.size() > vertex_count / 8) return whole_pass(mesh, basis);
    std::vector<VertexId> near;
    for (const VertexId v : moved)
        if (v >= vertex_count) return whole_pass(mesh, basis);
    if (!vertices_near(mesh, moved, basis.corner_counts, near)) return whole_pass(mesh, basis);
    mesh.compute_corner_normals_at(near);
    for (const VertexId v : moved) basis.positions[v] = mesh.vdata.positions[v];
}

bool runs_fit(const std::vector<editmesh::SlotRun>& runs, std::uint64_t slots) {
    return std::all_of(runs.begin(), runs.end(),
                       [&](const editmesh::SlotRun& r) { return std::uint64_t{r.first} + r.count <= slots; });
}

// Whether the runs hold every slot from `counted` up to `slots`.
bool runs_hold_tail(const std::vector<editmesh::SlotRun>& runs, std::uint64_t counted, std::uint64_t slots) {
    std::uint64_t held = 0;
    for (const editmesh::SlotRun& r : runs) {
        const std::uint64_t end = std::uint64_t{r.first} + r.count;
        const std::uint64_t from = std::max<std::uint64_t>(r.first, counted);
        if (end > from) held += end - from;
    }
    return counted <= slots && held == slots - counted;
}

template <class F>
void for_each_slot(const std::vector<editmesh::SlotRun>& runs, F&& f) {
    for (const editmesh::SlotRun& r : runs)
        for (std::uint32_t i = r.first; i < r.first + r.count; ++i) f(i);
}

// The corners a block update reached (see derived_refresh.h): a corner's
// fan reads its vertex's rotation, the sharp flags of its edges and the
// normals of its faces. A rotation or flag that changed has a half-edge or
// vertex in the runs, whose vertex is redone; a face normal that changed
// has a rewritten loop (its half-edges are in the runs) or a corner whose
// position changed, so every vertex of the faces around a moved vertex, and
// of the faces in the runs, is redone too.
void update_after_rewrite(Mesh& mesh, DerivedMeshBasis& basis, std::optional<std::span<const VertexId>> candidates,
                          const editmesh::RewrittenSlots& runs) {
    const editmesh::Topology& t = mesh.topology;
    const std::uint32_t vertex_count = mesh.vertex_count();
    const std::size_t counted = basis.positions.size();
    const bool basis_fits = !runs.whole && basis.revision != 0 && basis.corner_counts.size() == counted &&
                            vertex_count >= kIncrementalDerivedVertices &&
                            mesh.vdata.positions.size() == vertex_count && runs_fit(runs.vertices, vertex_count) &&
                            runs_fit(runs.edges, mesh.edge_count()) && runs_fit(runs.faces, mesh.face_count()) &&
                            runs_hold_tail(runs.vertices, counted, vertex_count);
    if (!basis_fits) return whole_pass(mesh, basis);
    std::vector<VertexId> moved =
        editmesh::find_moved(basis.positions, std::span<const Vec3>(mesh.vdata.positions).first(counted), candidates);
    if (moved.size() > vertex_count / 8) return whole_pass(mesh, basis);
    basis.positions.resize(vertex_count);
    basis.corner_counts.resize(vertex_count, 0);
    std::vector<VertexId> near = moved;
    for_each_slot(runs.vertices, [&](VertexId v) {
        near.push_back(v);
        if (v >= counted || std::memcmp(&basis.positions[v], &mesh.vdata.positions[v], sizeof(Vec3)) != 0)
            moved.push_back(v);
    });
    for (const VertexId v : moved) basis.positions[v] = mesh.vdata.positions[v];
    std::vector<FaceId> faces;
    for_each_slot(runs.edges, [&](editmesh::EdgeId e) {
        for (const HalfEdgeId h : {2 * e, 2 * e + 1})
            if (t.hcon[h].vertex < vertex_count) near.push_back(t.hcon[h].vertex);
    });
    for_each_slot(runs.faces, [&](FaceId f) {
        if (t.fcon[f] != editmesh::kNone) faces.push_back(f);
    });
    for (const VertexId v : moved) {
        if (t.vcon[v] == editmesh::kNone) continue;
        editmesh::VertexHalfedgeCirculator leaving(t, t.vcon[v]);
        while (const auto h = leaving.next())
            if (*h < t.halfedge_count() && t.hcon[*h].face < t.face_count()) faces.push_back(t.hcon[*h].face);
    }
    base::sort_unique(faces);
    for (const FaceId f : faces) {
        editmesh::FaceLoopWalk loop(t, t.fcon[f]);
        while (const auto h = loop.next())
            if (*h < t.halfedge_count() && t.hcon[*h].vertex < vertex_count) near.push_back(t.hcon[*h].vertex);
    }
    base::sort_unique(near);
    mesh.compute_corner_normals_at(near, &basis.corner_counts);
    basis.revision = mesh.revision();
}

}  // namespace

editmesh::RewrittenSlots rewrites_since(const PreviewRewriteLog& log, std::uint64_t serial) {
    editmesh::RewrittenSlots out;
    if (!log.knows(serial)) {
        out.whole = true;
        return out;
    }
    const auto merge = [](std::vector<editmesh::SlotRun>& runs) {
        std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<editmesh::SlotRun> merged;
        for (const editmesh::SlotRun& r : runs) {
            if (!merged.empty() && r.first <= merged.back().first + merged.back().count) {
                const std::uint32_t end = std::max(merged.back().first + merged.back().count, r.first + r.count);
                merged.back().count = end - merged.back().first;
            } else if (r.count > 0) {
                merged.push_back(r);
            }
        }
        runs = std::move(merged);
    };
    for (std::uint64_t s = serial; s < log.end_serial(); ++s) {
        const editmesh::RewrittenSlots& pass = log.passes[static_cast<std::size_t>(s - log.first_serial)];
        out.whole = out.whole || pass.whole;
        out.vertices.insert(out.vertices.end(), pass.vertices.begin(), pass.vertices.end());
        out.edges.insert(out.edges.end(), pass.edges.begin(), pass.edges.end());
        out.faces.insert(out.faces.end(), pass.faces.begin(), pass.faces.end());
    }
    merge(out.vertices);
    merge(out.edges);
    merge(out.faces);
    return out;
}

namespace {

// Sorted ids as runs of consecutive ones.
std::vector<editmesh::SlotRun> runs_of(const std::vector<std::uint32_t>& ids) {
    std::vector<editmesh::SlotRun> runs;
    for (const std::uint32_t id : ids) {
        if (!runs.empty() && runs.back().first + runs.back().count == id) {
            ++runs.back().count;
        } else {
            runs.push_back({id, 1});
        }
    }
    return runs;
}

}  // namespace

editmesh::RewrittenSlots edited_slots(const CageEditLog& log, std::uint64_t& serial) {
    const editmesh::MeshEdits edits = log.edits_since(serial);
    serial = log.end_serial();
    editmesh::RewrittenSlots out;
    out.whole = edits.whole;
    out.vertices = runs_of(edits.vertices);
    out.edges = runs_of(edits.edges);
    out.faces = runs_of(edits.faces);
    return out;
}

void refresh_cage_normals(Object& o) {
    Mesh& mesh = o.editmesh.source_mesh;
    DerivedMeshBasis& basis = o.derived_basis.edit;
    update_after_rewrite(mesh, basis, std::nullopt, edited_slots(o.cage_edits, o.derived_basis.cage_normals_serial));
    // A rotation never counts more half-edges than enter its vertex, so the
    // sizes add up to the half-edge count only when none misses any; the
    // local pass needs that of every rotation it walked.
    std::uint64_t entering = 0;
    for (const std::uint32_t n : basis.corner_counts) entering += n;
    if (entering != mesh.halfedge_count()) whole_pass(mesh, basis);
}

void note_moves(MoveMarks& marks, std::optional<std::span<const VertexId>> written, std::uint32_t vertex_count) {
    if (!marks.listed) return;
    if (!written) {
        marks.listed = false;
        marks.vertices.clear();
        return;
    }
    std::vector<VertexId>& listed = marks.vertices;
    listed.insert(listed.end(), written->begin(), written->end());
    const std::size_t limit = vertex_count / 8;
    if (listed.size() <= limit) return;
    // A long drag lists the same vertices again and again. Listing goes on
    // only with half the room left, so that sorting stays rare.
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    if (listed.size() <= limit / 2) return;
    marks.listed = false;
    listed.clear();
}

void refresh_corner_normals(Mesh& mesh, DerivedMeshBasis& basis, MoveMarks* moves,
                            const editmesh::RewrittenSlots* rewritten) {
    if (rewritten != nullptr) {
        update_after_rewrite(mesh, basis, candidates(moves), *rewritten);
    } else {
        update_corner_normals(mesh, basis, candidates(moves));
    }
    caught_up(moves);
}

namespace {

// The edit mesh's figures, brought to its revision; a small mesh is
// counted afresh every time, as the whole passes are.
const editmesh::CageCensus& cage_census(const Mesh& edit, DerivedDataBasis& basis,
                                        const editmesh::RewrittenSlots* edited) {
    const std::uint64_t revision = edit.revision();
    const bool large = edit.vertex_count() >= kIncrementalDerivedVertices;
    if (large && basis.cage_census_revision == revision && revision != 0) return basis.cage_census;
    if (!large || edited == nullptr || !editmesh::recount_cage(edit, *edited, basis.cage_census))
        editmesh::count_cage(edit, basis.cage_census);
    basis.cage_census_revision = revision;
    return basis.cage_census;
}

}  // namespace

editmesh::MeshStats refresh_mesh_stats(const Mesh& edit, const Mesh& preview, DerivedDataBasis& basis,
                                       const editmesh::RewrittenSlots* rewritten,
                                       const editmesh::RewrittenSlots* edited) {
    const std::uint64_t edit_revision = edit.revision();
    const std::uint64_t preview_revision = preview.revision();
    if (rewritten != nullptr) {
        editmesh::PreviewCensus& census = basis.preview_census;
        // The runs are recounted even at the counted revision: a block
        // update writes the preview in place.
        const bool recounted = basis.stats_preview_revision != 0 && !census.faces.empty() &&
                               editmesh::recount_preview_slots(preview, *rewritten, census);
        if (!recounted) editmesh::count_preview_slots(preview, census);
        if (edit_revision == 0 || basis.stats_edit_revision != edit_revision) {
            basis.stats = editmesh::compute_mesh_stats(cage_census(edit, basis, edited), census);
        } else {
            basis.stats.preview_vertices = census.live_vertices;
            basis.stats.preview_edges = census.live_edges;
            basis.stats.preview_faces = census.live_faces;
            basis.stats.preview_triangles = census.triangles;
        }
        basis.stats_edit_revision = edit_revision;
        basis.stats_preview_revision = preview_revision;
        return basis.stats;
    }
    basis.preview_census = {};
    const bool counted = basis.stats_edit_revision == edit_revision &&
                         basis.stats_preview_revision == preview_revision && edit_revision != 0 &&
                         edit.vertex_count() >= kIncrementalDerivedVertices;
    if (!counted) {
        basis.stats = editmesh::compute_mesh_stats(cage_census(edit, basis, edited), preview);
        basis.stats_edit_revision = edit_revision;
        basis.stats_preview_revision = preview_revision;
    }
    return basis.stats;
}

void refresh_triangles(const Mesh& mesh, const DerivedMeshBasis& basis, editmesh::TriangulatedMesh& triangles,
                       MoveMarks* moves, const editmesh::RewrittenSlots* rewritten) {
    const bool refit =
        refits(mesh, basis) &&
        (rewritten != nullptr ? triangles.update_slots(mesh, *rewritten, basis.corner_counts, candidates(moves))
                              : triangles.refit(mesh, basis.corner_counts, candidates(moves)) ||
                                    triangles.update_faces(mesh, basis.corner_counts));
    // The old copy lends its triangle lists to the new one and its other
    // arrays go with the new build: freed on the build's thread, after the
    // new ones exist.
    if (!refit) triangles = editmesh::TriangulatedMesh::build_in_background(mesh, std::move(triangles));
    caught_up(moves);
}

namespace {

void refresh_shared_triangles(const Mesh& mesh, const DerivedMeshBasis& basis,
                              std::shared_ptr<const editmesh::TriangulatedMesh>& triangles,
                              const editmesh::RewrittenSlots* edited) {
    // Every copy is made by make_shared of a mutable TriangulatedMesh, so
    // the sole holder may write it.
    if (triangles && triangles.use_count() == 1) {
        auto& sole = *std::const_pointer_cast<editmesh::TriangulatedMesh>(triangles);
        // After a topology edit the faces the edits wrote are cut again,
        // or, without a record of them, every slot is compared with the mesh.
        if (refits(mesh, basis) &&
            (sole.refit(mesh, basis.corner_counts) ||
             (edited != nullptr && sole.update_edited_faces(mesh, *edited, basis.corner_counts)) ||
             sole.update_faces(mesh, basis.corner_counts)))
            return;
        triangles = std::make_shared<editmesh::TriangulatedMesh>(
            editmesh::TriangulatedMesh::build_in_background(mesh, std::move(sole)));
        return;
    }
    std::shared_ptr<const void> retired = std::move(triangles);
    triangles = std::make_shared<editmesh::TriangulatedMesh>(
        editmesh::TriangulatedMesh::build_in_background(mesh, std::move(retired)));
}

}  // namespace

void refresh_triangles(const Mesh& mesh, const DerivedMeshBasis& basis,
                       std::shared_ptr<const editmesh::TriangulatedMesh>& triangles) {
    refresh_shared_triangles(mesh, basis, triangles, nullptr);
}

void refresh_cage_triangles(Object& o) {
    const editmesh::RewrittenSlots edited = edited_slots(o.cage_edits, o.derived_basis.cage_triangles_serial);
    refresh_shared_triangles(o.editmesh.source_mesh, o.derived_basis.edit, o.edit_triangles, &edited);
}

}  // namespace tv::document
