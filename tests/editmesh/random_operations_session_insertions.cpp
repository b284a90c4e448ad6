// The insertion steps of the random-operation sessions: split_edge,
// split_face, insert_diagonal, poke_face, triangulate_faces, insert_edge_loop
// and add_face, each with its random arguments and its checks.

#include "editmesh/random_operations_session.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "editmesh/mesh.h"
#include "editmesh/random_operations_support.h"
#include "support/mesh_builders.h"

namespace tv::editmesh::test_support {

// --- Insertions ---------------------------------------------------------------------------

std::string Session::split_edge() {
    std::vector<VertexId> loose;  // vertices without edges, as split_edge wants them
    for (VertexId v = 0; v < mesh_.vertex_count(); ++v) {
        if (mesh_.topology.vcon[v] == kNone) loose.push_back(v);
    }
    const bool is_bad_vertex = chance(8);
    // An appended vertex is made before the clone is taken, so it belongs to the state the result
    // is compared with, and a successful split must leave the vertex count alone.
    const VertexId v = is_bad_vertex                  ? bad_id(mesh_.vertex_count())
                       : !loose.empty() && chance(50) ? one_of(loose)
                                                      : mesh_.append_vertex();
    const HalfEdgeId h = pick_halfedge();
    const std::array<std::optional<float>, 4> fixed{std::nullopt, 0.0f, 1.0f, 0.5f};
    // Without a t the check below expects the middle, 0.5. Other values are 0, 1, a half or a
    // multiple of 1/1024, which a float holds exactly: a draw of 256 gives 0.25.
    const std::optional<float> t = chance(50) ? fixed[below(4)] : static_cast<float>(below(1025)) / 1024.0f;
    note(fmt::format("split_edge(h={}, v={}, t={})", h, v, t ? fmt::format("{}", *t) : "none"));
    const Mesh before = mesh_.clone();
    const bool is_valid = !is_bad_vertex && before.topology.is_halfedge(h);
    const auto o = mesh_.split_edge(h, v, t);
    if (!o) return refused(before, o.error(), is_valid);
    count(true);
    if (!is_valid) return "done with invalid arguments";
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    if (mesh_.vertex_count() != before.vertex_count() || mesh_.edge_count() != before.edge_count() + 1 ||
        mesh_.face_count() != before.face_count()) {
        return "wrong element counts";
    }
    const Topology& old = before.topology;
    if (mesh_.topology.hcon[*o].vertex != v) return "the returned half-edge does not end at the new vertex";
    const float w = t.value_or(0.5f);
    // hcon holds the vertex a half-edge ends at, so the twin's entry is where h starts. With w =
    // 0.25 the vertex must lie at 0.75 * start + 0.25 * end. The comparison is exact, so
    // split_edge has to round just as this expression does.
    const Vec3 expected =
        before.vdata.positions[old.hcon[twin(h)].vertex] * (1.0f - w) + before.vdata.positions[old.hcon[h].vertex] * w;
    if (!(mesh_.vdata.positions[v] == expected)) return "the new vertex is not where t puts it";
    if (mesh_.edata.flags.back() != before.edata.flags[edge_of(h)]) return "the new edge lost the edge flags";
    if (std::string moved = old_vertices_kept(before, mesh_, v); !moved.empty()) return moved;
    // The old faces come from the clone, as the split has relinked the live mesh. A boundary side
    // has no face, and the corner at v is left out because the old face had none there.
    for (const HalfEdgeId side : {h, twin(h)}) {
        const FaceId f = old.hcon[side].face;
        if (f == kNone) continue;
        if (std::string lost = inherits_corners(mesh_, f, corner_map(before, f), v); !lost.empty()) return lost;
    }
    return {};
}

// Splits a face between two vertices and checks both halves against the clone. The first picks are
// independent of each other, so unrelated or equal vertices get tried; the chance(80) branch
// replaces them with two corners of the face.
std::string Session::split_face() {
    const FaceId f = pick_face();
    VertexId u = pick_vertex();
    VertexId w = pick_vertex();
    if (mesh_.topology.is_face(f) && chance(80)) {
        const std::vector<VertexId> corners = face_vertices(mesh_, f);
        const auto [i, j] = two_corners(corners.size());
        u = corners[i];
        w = corners[j];
    }
    note(fmt::format("split_face(f={}, u={}, w={})", f, u, w));
    const Mesh before = mesh_.clone();
    const auto on_f = [&](VertexId v) {
        const std::vector<VertexId> corners = face_vertices(before, f);
        return std::find(corners.begin(), corners.end(), v) != corners.end();
    };
    // on_f walks the face, so is_face(f) has to be tested before it. Vertices that already share
    // an edge are ruled out, wherever that edge lies: a triangle has no valid pair, a lone quad
    // just its two opposite ones.
    const bool is_valid =
        before.topology.is_face(f) && u != w && !before.topology.find_edge(u, w) && on_f(u) && on_f(w);
    const auto e = mesh_.split_face(f, u, w);
    if (!e) return refused(before, e.error(), is_valid);
    count(true);
    if (!is_valid) return "done with invalid arguments";
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    if (mesh_.edge_count() != before.edge_count() + 1 || mesh_.face_count() != before.face_count() + 1) {
        return "wrong element counts";
    }
    const std::array ends{mesh_.topology.hcon[2 * *e].vertex, mesh_.topology.hcon[2 * *e + 1].vertex};
    if (!(ends == std::array{u, w} || ends == std::array{w, u})) return "the returned edge does not join u and w";
    const CornerMap origin = corner_map(before, f);
    // One half keeps the id f and the other takes the next free id, the old face count: splitting
    // face 2 of 6 gives faces 2 and 6.
    for (const FaceId g : {f, before.face_count()}) {
        if (std::string lost = inherits_corners(mesh_, g, origin); !lost.empty()) return lost;
    }
    if (std::string moved = old_vertices_kept(before, mesh_); !moved.empty()) return moved;
    return copies_face_data(mesh_, f, before.face_count());
}

// Picks two half-edges, works out by its own rules whether a diagonal may join their targets, and
// holds insert_diagonal to that verdict. The mesh needs at least one face, since the first draw
// indexes fcon.
std::string Session::insert_diagonal() {
    const Topology& t = mesh_.topology;
    const std::vector<HalfEdgeId> corners = t.face_halfedges_vec(t.fcon[below(t.face_count())]);
    const auto [i, j] = two_corners(corners.size());
    HalfEdgeId a = corners[i];
    HalfEdgeId b = corners[j];
    switch (below(10)) {
        case 0:  // any two half-edges
            a = below(t.halfedge_count());
            b = below(t.halfedge_count());
            break;
        case 1:  // most likely corners of two faces
            b = one_of(t.face_halfedges_vec(t.fcon[below(t.face_count())]));
            break;
        case 2: b = bad_id(t.halfedge_count()); break;
        default: break;
    }
    // is_halfedge comes first because the later terms index hcon with a and b. In a quad whose
    // half-edges end at 0, 1, 2 and 3, the pair ending at 0 and 2 passes, while 0 and 1 fails as
    // one follows the other.
    const bool is_valid = t.is_halfedge(a) && t.is_halfedge(b) && t.hcon[a].face != kNone &&
                          t.hcon[a].face == t.hcon[b].face && a != b && t.hcon[a].next != b && t.hcon[b].next != a &&
                          t.hcon[a].vertex != t.hcon[b].vertex;
    if (is_valid && t.find_edge(t.hcon[a].vertex, t.hcon[b].vertex)) {
        // Its documented precondition: insert_diagonal does not look for an
        // edge elsewhere between the two vertices.
        note(fmt::format("insert_diagonal(a={}, b={}) skipped: the targets share an edge", a, b));
        return {};
    }
    note(fmt::format("insert_diagonal(a={}, b={})", a, b));
    const Mesh before = mesh_.clone();
    const auto d = mesh_.insert_diagonal(a, b);
    if (!d) return refused(before, d.error(), is_valid);
    count(true);
    if (!is_valid) return "done with arguments outside its preconditions";
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    if (mesh_.edge_count() != before.edge_count() + 1 || mesh_.face_count() != before.face_count() + 1) {
        return "wrong element counts";
    }
    // Read from the clone, because t refers to the live topology, which the call has changed. The
    // piece with the returned half-edge keeps the old face id.
    const FaceId cut = before.topology.hcon[a].face;
    if (mesh_.topology.hcon[*d].face != cut || mesh_.topology.hcon[*d].vertex != before.topology.hcon[b].vertex) {
        return "the returned half-edge is not the old face's new side ending at target(b)";
    }
    const CornerMap origin = corner_map(before, cut);
    for (const FaceId g : {cut, before.face_count()}) {
        if (std::string lost = inherits_corners(mesh_, g, origin); !lost.empty()) return lost;
    }
    return copies_face_data(mesh_, cut, before.face_count());
}

std::string Session::poke_face() {
    const FaceId f = pick_face();
    note(fmt::format("poke_face(f={})", f));
    const Mesh before = mesh_.clone();
    const bool is_valid = before.topology.is_face(f);
    const auto m = mesh_.poke_face(f);
    if (!m) return refused(before, m.error(), is_valid);
    count(true);
    if (!is_valid) return "done with an invalid face";
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    const std::vector<VertexId> corners = face_vertices(before, f);
    const auto n = static_cast<std::uint32_t>(corners.size());
    // The face becomes n triangles round the new vertex and one of them reuses f, hence n - 1 new
    // faces. A quad adds one vertex, four edges and three faces.
    if (*m != before.vertex_count() || mesh_.vertex_count() != before.vertex_count() + 1 ||
        mesh_.edge_count() != before.edge_count() + n || mesh_.face_count() != before.face_count() + n - 1) {
        return "wrong element counts";
    }
    Vec3 centre;
    // Corners are scaled before they are added, in face order. The exact comparison below relies
    // on poke_face doing the same float operations in the same order; summing first and dividing
    // later could differ in the last bit.
    for (const VertexId v : corners) centre = centre + before.vdata.positions[v] * (1.0f / static_cast<float>(n));
    if (!(mesh_.vdata.positions[*m] == centre)) return "the new vertex is not at the mean of the corners";
    if (std::string moved = old_vertices_kept(before, mesh_); !moved.empty()) return moved;
    const CornerMap origin = corner_map(before, f);
    // The loop runs one step past the new faces, and that last step stands for f itself. Poking a
    // quad in a mesh of 6 faces leaves 9: g takes 6, 7 and 8, then 9 is turned into f.
    for (FaceId g = before.face_count(); g <= mesh_.face_count(); ++g) {
        const FaceId piece = g == mesh_.face_count() ? f : g;
        if (std::string lost = inherits_corners(mesh_, piece, origin, *m); !lost.empty()) return lost;
        if (std::string data = copies_face_data(mesh_, f, piece); !data.empty()) return data;
    }
    return {};
}

std::string Session::triangulate_faces() {
    const std::uint32_t faces = mesh_.face_count();
    std::vector<bool> accepted(faces, false);
    const std::uint32_t mode = below(20);  // 0: no filter, 1: accepts nothing, else a few faces
    if (mode == 0) accepted.assign(faces, true);
    // One to three draws, which may hit the same face again, so fewer faces than draws can end up
    // accepted.
    for (std::uint32_t k = mode > 1 ? 1 + below(3) : 0; k > 0; --k) accepted[below(faces)] = true;
    std::vector<FaceId> listed;
    for (FaceId f = 0; f < faces; ++f) {
        if (accepted[f]) listed.push_back(f);
    }
    note(mode == 0 ? std::string("triangulate_faces()")
                   : fmt::format("triangulate_faces(filter accepting [{}])", fmt::join(listed, ", ")));
    const Mesh before = mesh_.clone();
    // Ids past the old face count are turned down, so the lookup stays in range even if the filter
    // is asked about a triangle made during the call.
    const auto filter = [&accepted](FaceId f) { return f < accepted.size() && accepted[f]; };
    const auto done = mode == 0 ? mesh_.triangulate_faces() : mesh_.triangulate_faces(filter);
    if (!done) return refused(before, done.error(), false);
    count(true);
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;

    std::uint32_t pieces = 0;
    std::vector<std::vector<VertexId>> old_corners(faces);
    for (FaceId f = 0; f < faces; ++f) {
        old_corners[f] = face_vertices(before, f);
        // The lists are compared as they are, not as cycles, so an unaccepted face must also keep
        // its starting corner.
        if (!accepted[f] && face_vertices(mesh_, f) != old_corners[f]) {
            return fmt::format("face {} was not accepted but changed", f);
        }
        // A face of n corners becomes n - 2 triangles and one of them keeps its id, so it adds n -
        // 3 faces: 1 for a quad, 5 for eight corners.
        if (accepted[f] && old_corners[f].size() > 3) pieces += static_cast<std::uint32_t>(old_corners[f].size()) - 3;
    }
    if (mesh_.face_count() != faces + pieces) return "wrong face count";
    if (std::string moved = old_vertices_kept(before, mesh_); !moved.empty()) return moved;

    // A new triangle comes from the accepted face that has all three of its
    // corners; it is checked when that face is the only one.
    for (FaceId g = 0; g < mesh_.face_count(); ++g) {
        if (g < faces && !accepted[g]) continue;
        const std::vector<VertexId> triangle = face_vertices(mesh_, g);
        if (triangle.size() != 3) return fmt::format("face {} is not a triangle", g);
        FaceId from = g;
        if (g >= faces) {
            const auto holds = [&](FaceId f) {
                return std::all_of(triangle.begin(), triangle.end(), [&](VertexId v) {
                    return std::find(old_corners[f].begin(), old_corners[f].end(), v) != old_corners[f].end();
                });
            };
            // Two accepted faces can share three vertices, and then the triangle could belong to
            // either, so it is passed over.
            if (std::count_if(listed.begin(), listed.end(), holds) != 1) continue;
            from = *std::find_if(listed.begin(), listed.end(), holds);
        }
        if (std::string lost = inherits_corners(mesh_, g, corner_map(before, from)); !lost.empty()) return lost;
        if (std::string data = copies_face_data(mesh_, from, g); !data.empty()) return data;
        const auto flat = flat_face(before, from);
        // Areas grow with the square of the size, and so does the allowance for rounding: at size
        // 2 a doubled area down to -4e-6 still passes. Anything lower means the triangle winds
        // against its face.
        if (flat && twice_signed_area(mesh_, triangle, flat->normal) < -1e-6 * flat->size * flat->size) {
            return fmt::format("triangle {} ({}) folds over flat face {} ({})", g, fmt::join(triangle, ", "), from,
                               fmt::join(old_corners[from], ", "));
        }
    }
    return {};
}

std::string Session::insert_edge_loop() {
    const std::vector<HalfEdgeId> in_quads =
        halfedges_where([&](HalfEdgeId h) { return mesh_.topology.next_ring_halfedge(h).value_or(kNone) != kNone; });
    const HalfEdgeId a = !in_quads.empty() && chance(70) ? one_of(in_quads) : pick_halfedge();
    const std::array outside{-0.25f, 1.5f, std::numeric_limits<float>::quiet_NaN()};
    // The last branch stays strictly between the ends, from 1/1024 to 1023/1024, and the middle
    // one gives exactly 0 or 1. The values in outside, NaN among them, must not be accepted.
    const float t = chance(10)   ? outside[below(outside.size())]
                    : chance(20) ? static_cast<float>(below(2))
                                 : static_cast<float>(1 + below(1023)) / 1024.0f;
    note(fmt::format("insert_edge_loop(a={}, t={})", a, t));
    const Mesh before = mesh_.clone();
    const auto done = mesh_.insert_edge_loop(a, t);
    if (!done) return refused(before, done.error(), false);
    count(true);
    // The range test is negated for the sake of NaN, which fails both comparisons: t < 0 || t > 1
    // would be false for it and count it as valid.
    if (!before.topology.is_halfedge(a) || !(t >= 0.0f && t <= 1.0f)) return "done with invalid arguments";
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    // The length of the ring is not worked out here, so the count is merely required to grow.
    if (mesh_.vertex_count() <= before.vertex_count()) return "no vertex was added";
    return old_vertices_kept(before, mesh_);
}

std::string Session::add_face() {
    const Topology& t = mesh_.topology;
    const std::vector<HalfEdgeId> holes = halfedges_where([&](HalfEdgeId h) { return t.hcon[h].face == kNone; });
    std::uint32_t mode = below(10);
    // Modes 0 to 6 take a half-edge from holes and cannot run without one. Mode 7 can, as it falls
    // back to pick_vertex when there is no boundary.
    if (holes.empty() && mode < 9) mode = 7;
    std::vector<VertexId> ids;
    if (mode < 5) {
        // Along a boundary loop: fills a corner of the hole, or closes it.
        HalfEdgeId h = one_of(holes);
        // The list starts where h begins and goes on with the targets of two or three half-edges
        // along the loop. Three ids close a hole of three sides; four on the same hole repeat the
        // first vertex, which must be refused.
        ids.push_back(t.hcon[twin(h)].vertex);
        for (std::uint32_t k = 2 + below(2); k > 0; --k, h = t.hcon[h].next) ids.push_back(t.hcon[h].vertex);
    } else if (mode < 7) {
        // A triangle on a boundary edge, out to a new vertex.
        const HalfEdgeId h = one_of(holes);
        const VertexId a = t.hcon[twin(h)].vertex;
        const VertexId b = t.hcon[h].vertex;
        const Vec3 tip = (mesh_.vdata.positions[a] + mesh_.vdata.positions[b]) * 0.5f + Vec3{0.0f, 0.0f, 0.25f};
        // The tip is added before the clone is taken, so the checks do not count it as a change
        // made by add_face.
        ids = {a, b, mesh_.add_vertex(tip)};
    } else if (mode < 9) {
        const std::vector<VertexId> boundary = boundary_vertices();
        for (std::uint32_t k = 3 + below(2); k > 0; --k)
            ids.push_back(boundary.empty() ? pick_vertex() : one_of(boundary));
    } else {
        ids = {pick_vertex(), pick_vertex(), bad_id(mesh_.vertex_count())};
        if (chance(50)) ids[2] = ids[0];
    }
    note(fmt::format("add_face([{}])", fmt::join(ids, ", ")));
    const Mesh before = mesh_.clone();
    // Sorting a copy brings the largest id to the end and equal ids side by side: 7, 2, 7 becomes
    // 2, 7, 7. The order in ids has to survive, since it is the order of the corners.
    std::vector<VertexId> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    // This foresees some refusals, not all of them: distinct, existing vertices may still be
    // turned down. It therefore serves to condemn a success and says nothing about a refusal.
    const bool must_refuse =
        sorted.back() >= before.vertex_count() || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    const auto f = mesh_.add_face(ids);
    if (!f) return refused(before, f.error(), false);
    count(true);
    if (must_refuse) return "done with invalid or repeated vertices";
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    if (*f != before.face_count() || mesh_.face_count() != before.face_count() + 1) return "wrong face count";
    if (!same_cycle(face_vertices(mesh_, *f), ids)) return "the new face has other corners";
    return old_vertices_kept(before, mesh_);
}

}  // namespace tv::editmesh::test_support
