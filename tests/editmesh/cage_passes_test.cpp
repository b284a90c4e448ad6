// CagePasses after edits equals the whole UV island and UV vertex passes.

#include "editmesh/cage_passes.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::grid;

// What update_uv_layout must write: the whole passes, run on a copy.
void whole_passes(Mesh& mesh) {
    const auto [ids, count] = mesh.compute_uv_island_ids();
    mesh.fdata.uv_islands.resize(mesh.face_count());
    // The ids are narrowed to 16 bits as they are stored. Checking both sizes keeps the loop
    // inside the shorter array should the id list and the face count differ.
    for (std::size_t f = 0; f < ids.size() && f < mesh.fdata.uv_islands.size(); ++f)
        mesh.fdata.uv_islands[f] = static_cast<std::uint16_t>(ids[f]);
    // Resizing keeps the values of islands whose number is still in range and gives zero to new
    // ones, so the expected array depends on what the mesh held before the pass.
    mesh.fdata.islands.resize(count, 0);
    mesh.vdata.uv_vertices = mesh.build_uv_vertices();
}

// Runs the passes on `mesh` and the whole passes on a copy taken before;
// returns whether the passes worked locally.
bool expect_whole_result(CagePasses& passes, Mesh& mesh, const std::string& context) {
    // The copy has to be taken before the update, because the island array is resized rather than
    // rebuilt and both sides must start from the same values.
    Mesh expected = mesh.clone();
    whole_passes(expected);
    passes.update_uv_layout(mesh);
    EXPECT_EQ(mesh.fdata.uv_islands, expected.fdata.uv_islands) << context;
    EXPECT_EQ(mesh.fdata.islands, expected.fdata.islands) << context;
    EXPECT_EQ(mesh.vdata.uv_vertices.vertex_ranges, expected.vdata.uv_vertices.vertex_ranges) << context;
    EXPECT_EQ(mesh.vdata.uv_vertices.uv_vertices, expected.vdata.uv_vertices.uv_vertices) << context;
    EXPECT_EQ(mesh.vdata.uv_vertices.corner_map, expected.vdata.uv_vertices.corner_map) << context;
    // A mismatch is reported through the expectations above, not through this result, which tells
    // only the path taken. Callers that don't care about the path can ignore it.
    return passes.last_update_was_local();
}

// A grid cut into islands by two seam lines, so that numbering, joins and
// splits of islands are all in play.
Mesh seamed_grid(std::uint32_t n) {
    Mesh mesh = grid(n, n);
    // Vertex ids run row by row, n + 1 to a row. For n = 10 the first seam follows column 5 (5-16,
    // 16-27, ...) and the second follows row 3 (33-34, 34-35, ...), which leaves four islands.
    for (std::uint32_t i = 0; i < n; ++i) {
        mesh.edata.flags[test_support::edge(mesh, i * (n + 1) + n / 2, (i + 1) * (n + 1) + n / 2)] |= kEdgeSeam;
        mesh.edata.flags[test_support::edge(mesh, (n / 3) * (n + 1) + i, (n / 3) * (n + 1) + i + 1)] |= kEdgeSeam;
    }
    return mesh;
}

// Draws half-edges until one has no face while its twin has one, so an edge without faces on both
// sides is passed over. After 64 misses it gives up with kNone, which can happen even when a
// boundary exists; callers then skip the edit. The mesh needs at least one half-edge, as the upper
// bound is the count minus one.
HalfEdgeId random_boundary_halfedge(const Mesh& mesh, std::mt19937& rng) {
    const Topology& t = mesh.topology;
    for (int tries = 0; tries < 64; ++tries) {
        const HalfEdgeId h = std::uniform_int_distribution<HalfEdgeId>(0, t.halfedge_count() - 1)(rng);
        if (t.hcon[h].face == kNone && t.hcon[twin(h)].face != kNone) return h;
    }
    return kNone;
}

enum class Edit {
    AddFace,
    AddLoneFace,
    SplitFace,
    Poke,
    EdgeLoop,
    Rotate,
    SeamToggle,
    UvChange,
    Remove,
    Collapse,
    BoundaryMerge,
    Dissolve,
    // Not an edit: it sizes the random draw, so an enumerator added before it is drawn without
    // further change and needs its own case in random_edit.
    Replace,
    Count
};

// One random edit; returns a short description for failure messages.
std::string random_edit(Mesh& mesh, std::mt19937& rng, const Mesh& earlier) {
    const Topology& t = mesh.topology;
    const auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    const auto edit = static_cast<Edit>(pick(static_cast<std::uint32_t>(Edit::Count)));
    switch (edit) {
        case Edit::AddFace: {
            const HalfEdgeId h = random_boundary_halfedge(mesh, rng);
            if (h == kNone) return "add: no boundary";
            // The twin points at the start of h, so h runs a -> b. Both ids are read before the
            // mesh grows. If the face is refused, the two new vertices stay behind without a face,
            // and the next pass has to cope with them.
            const VertexId a = t.hcon[twin(h)].vertex, b = t.hcon[h].vertex;
            const Vec3 out = mesh.vdata.positions[a] + Vec3{0.0f, 0.0f, 1.0f};
            const VertexId c = mesh.add_vertex(out), d = mesh.add_vertex(out);
            // Face (a, b, d, c) takes the free side a -> b.
            return mesh.add_face({a, b, d, c}) ? "add face" : "add refused";
        }
        case Edit::AddLoneFace: {
            // An island of its own, until a seam toggle or an added face joins it.
            const Vec3 at{static_cast<float>(pick(100)), 50.0f, 0.0f};
            const VertexId a = mesh.add_vertex(at), b = mesh.add_vertex(at), c = mesh.add_vertex(at);
            return mesh.add_face({a, b, c}) ? "lone face" : "lone face refused";
        }
        case Edit::SplitFace: {
            const FaceId f = pick(mesh.face_count());
            const auto corners = t.face_halfedges_vec(t.fcon[f]);
            // Corners 0 and 2 lie opposite each other only from four corners up; in a triangle
            // they already share a side.
            if (corners.size() < 4) return "split: triangle";
            return mesh.split_face(f, t.hcon[corners[0]].vertex, t.hcon[corners[2]].vertex) ? "split" : "split refused";
        }
        case Edit::Poke: return mesh.poke_face(pick(mesh.face_count())) ? "poke" : "poke refused";
        case Edit::EdgeLoop:
            // Edge e owns half-edges 2e and 2e + 1, so doubling an edge id gives its first
            // half-edge.
            return mesh.insert_edge_loop(2 * pick(mesh.edge_count()), 0.25f) ? "edge loop" : "edge loop refused";
        case Edit::Rotate: return mesh.rotate_edge(pick(mesh.edge_count())) ? "rotate" : "rotate refused";
        case Edit::SeamToggle: {
            const EdgeId e = pick(mesh.edge_count());
            // Toggling rather than setting lets a later draw of the same edge clear the seam
            // again, so islands are both cut and joined.
            mesh.edata.flags[e] ^= kEdgeSeam;
            return "seam " + std::to_string(e);
        }
        // The value is the same on each draw, so corners changed by separate edits can come to
        // agree in their UVs as well as differ.
        case Edit::UvChange: mesh.hdata.uvs[pick(mesh.halfedge_count())] = {0.25f, 0.75f}; return "uv";
        case Edit::Remove: {
            RemovalSet set = test_support::set_for(mesh);
            if (!mesh.topology.remove_face(pick(mesh.face_count()), set)) return "remove refused";
            return mesh.apply_removals(std::move(set)) ? "remove face" : "remove compaction refused";
        }
        case Edit::Collapse: {
            const HalfEdgeId h = 2 * pick(mesh.edge_count());
            // The pair holds the two ends of one edge, unlike the boundary merge below, whose
            // vertices come from two independent draws and may even be the same vertex.
            const VertexPair pair{t.hcon[twin(h)].vertex, t.hcon[h].vertex};
            return mesh.merge_vertex_pairs(std::span<const VertexPair>(&pair, 1), true) ? "collapse" : "collapse refused";
        }
        case Edit::BoundaryMerge: {
            const HalfEdgeId a = random_boundary_halfedge(mesh, rng), b = random_boundary_halfedge(mesh, rng);
            if (a == kNone || b == kNone) return "boundary merge: no boundary";
            const VertexPair pair{t.hcon[a].vertex, t.hcon[b].vertex};
            return mesh.merge_vertex_pairs(std::span<const VertexPair>(&pair, 1), false) ? "boundary merge"
                                                                                         : "boundary merge refused";
        }
        case Edit::Dissolve: {
            RemovalSet set = test_support::set_for(mesh);
            if (!mesh.dissolve_edge(set, pick(mesh.edge_count()), false)) return "dissolve refused";
            return mesh.apply_removals(std::move(set)) ? "dissolve" : "dissolve compaction refused";
        }
        // The whole mesh is exchanged without telling the passes, which are handed nothing but the
        // mesh at the next update and must notice the change from its contents.
        case Edit::Replace: mesh = earlier.clone(); return "replace";
        case Edit::Count: break;
    }
    return "";
}

TEST(CagePasses, RandomEditsMatchTheWholePasses) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        Mesh mesh = seamed_grid(10);
        // One object serves all steps of a seed, so what it remembers from one pass is carried
        // into the next; a fresh one per step would not test that.
        CagePasses passes;
        expect_whole_result(passes, mesh, "first pass");
        // An undo record: a copy of an earlier state, its UV vertices included.
        Mesh earlier = mesh.clone();
        int local = 0;
        for (int step = 0; step < 60; ++step) {
            // Runs of several edits between passes too.
            std::string edits;
            const int count = 1 + static_cast<int>(rng() % 3);
            for (int k = 0; k < count; ++k) edits += random_edit(mesh, rng, earlier) + "; ";
            local += expect_whole_result(passes, mesh, "seed " + std::to_string(seed) + " step " +
                                                           std::to_string(step) + ": " + edits)
                         ? 1
                         : 0;
            // Later steps would build on a mesh that is already wrong, so the run stops at the
            // first mismatch, whose message names the seed, the step and the edits.
            if (::testing::Test::HasFailure()) return;
            // Taken after the pass, so the copy's UV vertices fit its connectivity. The edits of
            // step 7 still see the copy from step 0, which is replaced only at the end of that
            // step.
            if (step % 7 == 0) earlier = mesh.clone();
        }
        // Passes that fell back to the whole computation each time would match trivially; this
        // demands more than 10 local updates in 60 steps.
        EXPECT_GT(local, 10) << "seed " << seed << ": the local passes were hardly used";
    }
}

// Which path each kind of edit takes on a sound mesh.
TEST(CagePasses, SmallEditsWorkLocallyAndCompactionsWhole) {
    struct Case {
        const char* name;
        void (*edit)(Mesh&);
        bool local;
    };
    // These ids refer to seamed_grid(10), with eleven vertices to a row. Edge 5-16 is the first
    // piece of the column seam, so clearing it connects the islands on either side. Edge 0-1 lies
    // on the outer border with a face on one side only, so a seam there separates nothing.
    const Case cases[] = {
        {"split", [](Mesh& m) { m.split_face(5, test_support::face_vertices(m, 5)[0], test_support::face_vertices(m, 5)[2]); }, true},
        {"seam that joins two islands when cleared",
         [](Mesh& m) { m.edata.flags[test_support::edge(m, 5, 16)] &= static_cast<std::uint8_t>(~kEdgeSeam); }, true},
        {"seam that cuts nothing off", [](Mesh& m) { m.edata.flags[test_support::edge(m, 0, 1)] |= kEdgeSeam; }, true},
        {"seam line that cuts an island in two",
         [](Mesh& m) {
             // Marks the ten edges 77-78 to 86-87, all of row 7 from border to border. The line
             // crosses the column seam, so it divides the islands on both sides of it.
             for (VertexId v = 0; v < 10; ++v) m.edata.flags[test_support::edge(m, 77 + v, 78 + v)] |= kEdgeSeam;
         },
         false},
        {"removal", [](Mesh& m) {
             RemovalSet set = test_support::set_for(m);
             // A failed ASSERT leaves only this lambda; the loop below still runs its comparison
             // on the mesh as it then stands.
             ASSERT_TRUE(m.topology.remove_face(3, set));
             ASSERT_TRUE(m.apply_removals(std::move(set)));
         }, false},
    };
    for (const Case& c : cases) {
        Mesh mesh = seamed_grid(10);
        CagePasses passes;
        // Gives the passes a state to work from. The path of this first update is not checked,
        // only that of the one after the edit.
        expect_whole_result(passes, mesh, "first");
        c.edit(mesh);
        EXPECT_EQ(expect_whole_result(passes, mesh, c.name), c.local) << c.name;
    }
}

// Damage met before or after a sound pass is left to the whole passes,
// then and after.
TEST(CagePasses, DamagedLinksTakeTheWholePasses) {
    struct Case {
        const char* name;
        void (*damage)(Mesh&);
    };
    const Case cases[] = {
        {"a face loop that skips a corner",
         [](Mesh& m) {
             Topology& t = m.topology;
             // Only next is changed: the first corner of the quad now leads to the third, while
             // the prev links still describe all four.
             t.hcon[t.fcon[4]].next = t.hcon[t.hcon[t.fcon[4]].next].next;
         }},
        {"a prev that does not link back",
         [](Mesh& m) {
             Topology& t = m.topology;
             t.hcon[t.fcon[7]].prev = t.hcon[t.fcon[7]].next;
         }},
        {"a corner that names another face", [](Mesh& m) { m.topology.hcon[m.topology.fcon[4]].face = 20; }},
        {"a rotation that leaves its vertex",
         [](Mesh& m) {
             Topology& t = m.topology;
             // Two boundary half-edges trade their successors both ways, so
             // next and prev stay inverse while two rotations change.
             const HalfEdgeId a = test_support::halfedge(m, 1, 0), b = test_support::halfedge(m, 4, 3);
             // Boundary half-edges run against the faces: 1 -> 0 was followed by 0 -> 7 and 4 -> 3
             // by 3 -> 2. After the swap 1 -> 0 leads to 3 -> 2, so a walk around vertex 0 arrives
             // at vertex 3. The prev repairs below read the swapped next links and so must come
             // after.
             std::swap(t.hcon[a].next, t.hcon[b].next);
             t.hcon[t.hcon[a].next].prev = a;
             t.hcon[t.hcon[b].next].prev = b;
         }},
    };
    for (const Case& c : cases) {
        // Damage first means the passes never see the mesh sound; damage second means they hold a
        // valid earlier result that they must not build on.
        for (const bool damaged_first : {true, false}) {
            Mesh mesh = seamed_grid(6);
            CagePasses passes;
            if (damaged_first) c.damage(mesh);
            expect_whole_result(passes, mesh, c.name);
            if (!damaged_first) {
                c.damage(mesh);
                EXPECT_FALSE(expect_whole_result(passes, mesh, c.name)) << c.name;
            }
            const auto corners = test_support::face_vertices(mesh, 10);
            // Whether the split succeeds does not matter here. An ordinary edit following the
            // damage must not bring the passes back to local work.
            mesh.split_face(10, corners[0], corners[2]);
            EXPECT_FALSE(expect_whole_result(passes, mesh, c.name)) << c.name << ": after the damage";
        }
    }
}

// A mesh put in place whole, with the same connectivity but UV vertices
// this pass did not write, is numbered again.
TEST(CagePasses, ReplacedMeshWithForeignUvVerticesIsNumberedAgain) {
    Mesh mesh = seamed_grid(6);
    CagePasses passes;
    expect_whole_result(passes, mesh, "first");
    for (const bool same_sizes : {false, true}) {
        Mesh replacement = mesh.clone();
        UvVertices& foreign = replacement.vdata.uv_vertices;
        // With the sizes kept, only the contents give the foreign arrays away; the other round
        // empties them. Each round ends in a full renumbering, so the second starts again from
        // correct UV vertices.
        if (same_sizes) {
            std::fill(foreign.corner_map.begin(), foreign.corner_map.end(), 0);
            std::fill(foreign.uv_vertices.begin(), foreign.uv_vertices.end(), UvVertex{});
        } else {
            foreign = {};
        }
        mesh = std::move(replacement);
        EXPECT_FALSE(expect_whole_result(passes, mesh, "replaced")) << same_sizes;
    }
}

}  // namespace
}  // namespace tv::editmesh
