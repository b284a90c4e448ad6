/*
 * Checks one or more subdivision levels against rules worked out in the tests themselves: element
 * numbering and counts, refusals, positions, attributes and stencils. The pattern is to build a
 * small mesh, clone it, subdivide one of the two and derive the expected values from the untouched
 * one. Much of this relies on a fixed numbering, in which old vertices keep their ids, followed by
 * one point per edge and then one per face. The last tests compare ways of running the same
 * subdivision (serial or parallel, recorded or not, into fresh or reused arrays), which must all
 * give equal meshes. The case lists and fill_attributes are shared, so a new case added there
 * reaches several tests at once.
 */
#include "editmesh/subdivision.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::check_invariants;
using test_support::edge;
using test_support::face_vertices;

Mesh single_quad() { return test_support::grid(1, 1); }

Mesh single_triangle() { return test_support::polygon({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}); }

using test_support::pyramid;

// Gives every attribute a distinct value, so propagation faults show.
void fill_attributes(Mesh& mesh) {
    for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
        // Offsets start at 0.1 rather than 0, so a value that was never written does not pass for
        // vertex 0's.
        mesh.vdata.cage_offsets[v] = 0.1f * static_cast<float>(v + 1);
        // Bit 0x10 is set on all vertices beside the selection bit. A flag byte copied whole keeps
        // it, while a blended one, which carries only the selection, loses it; the tests tell the
        // two apart this way.
        mesh.vdata.flags[v] = static_cast<std::uint8_t>((v % 3 == 0 ? kVertexSelected : 0) | 0x10);
    }
    // Or-ed in, not assigned: edges already marked sharp stay sharp, and filling a mesh twice
    // changes nothing. The large mixed mesh depends on this, as it is filled again after its
    // crease is set.
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) mesh.edata.flags[e] |= e % 2 == 0 ? kEdgeSeam : kEdgeSelected;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        // Both bytes carry f + 1, so face 0 gets 0x0101 and face 1 gets 0x0202, and a swapped or
        // dropped byte shows from one face to another.
        mesh.fdata.loop_tags[f] = static_cast<std::uint16_t>(0x0101 * (f + 1));
        mesh.fdata.uv_islands[f] = static_cast<std::uint16_t>(f + 7);
        mesh.fdata.flags[f] = static_cast<std::uint8_t>(f % 2 == 0 ? kFaceSelected : kFaceHidden);
    }
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        // Steps of 1/4 and 1/8 are exact in binary, so the stored values carry no rounding:
        // half-edge 3 gets (0.75, 0.625). Boundary half-edges are filled too.
        mesh.hdata.uvs[h] = {0.25f * static_cast<float>(h), 1.0f - 0.125f * static_cast<float>(h)};
        mesh.hdata.normal[h] = {0.5f, -0.25f * static_cast<float>(h % 4)};
        mesh.hdata.flags[h] = static_cast<std::uint8_t>((h % 3 == 0 ? kCornerSelected : 0) | 0x40);
    }
}

// A named mesh builder. The builder is stored instead of a mesh so that each test, and each run
// within it, gets a fresh one.
struct RefineCase {
    std::string name;
    std::function<Mesh()> make;
};

// Small meshes that together cover quads, triangles and a five-sided face, open and closed
// surfaces, and a vertex where two separate fans meet.
std::vector<RefineCase> refine_cases() {
    return {
        {"quad", single_quad},
        {"triangle", single_triangle},
        {"pentagon",
         [] {
             return test_support::polygon({{0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {1, 3, 0}, {-1, 1, 0}});
         }},
        {"grid", [] { return test_support::grid(3, 2); }},
        {"open_fan", [] { return test_support::fan(5, false); }},
        {"closed_fan", [] { return test_support::fan(6, true); }},
        {"cylinder", [] { return test_support::cylinder(5, 2); }},
        {"cube", test_support::cube},
        {"pyramid", pyramid},
        {"two_fans_at_a_vertex", test_support::two_triangles_sharing_vertex},
    };
}

// The refined level must follow the documented numbering exactly: other code
// maps preview elements back through it.
void expect_refined_numbering(const Mesh& old, const Mesh& refined) {
    const Topology& t = old.topology;
    const Topology& r = refined.topology;
    const std::uint32_t V = old.vertex_count();
    const std::uint32_t E = old.edge_count();
    // A half-edge splits into a first half that ends at the edge point and a second half that ends
    // at the old tip. Edge e becomes edges e and E + e. With E = 4, half-edge 2 becomes 2 then 10
    // and its twin 3 becomes 11 then 3, so the pairs 2/3 and 10/11 are still opposite directions
    // of one edge.
    const auto first = [E](HalfEdgeId h) { return h % 2 == 0 ? h : h + 2 * E; };
    const auto second = [E](HalfEdgeId h) { return h % 2 == 0 ? h + 2 * E : h; };

    // The first sub-face of face f: the corner counts of the faces before it, added up.
    std::uint32_t c0 = 0;
    for (FaceId f = 0; f < old.face_count(); ++f) {
        const std::vector<HalfEdgeId> loop = t.face_halfedges_vec(t.fcon[f]);
        const auto n = static_cast<std::uint32_t>(loop.size());
        const VertexId face_point = V + E + f;
        for (std::uint32_t k = 0; k < n; ++k) {
            const FaceId c = c0 + k;
            // A half-edge stores the vertex it points to, so hk arrives at corner k and hk1 leaves
            // it. Sub-face c is built around that corner.
            const HalfEdgeId hk = loop[k];
            const HalfEdgeId hk1 = loop[(k + 1) % n];
            ASSERT_EQ(r.fcon[c], first(hk1)) << "sub-face " << c;
            // The cycle is the edge point ahead, the face point, the edge point behind and the old
            // corner. In the single quad (V = 4, E = 4), the face point is 8 in all four
            // sub-faces.
            const std::vector<VertexId> expected = {V + edge_of(hk1), face_point, V + edge_of(hk), t.hcon[hk].vertex};
            EXPECT_EQ(face_vertices(refined, c), expected) << "sub-face " << c;
            // Inner edges follow the 2E halves, one per corner. In the single quad they start at
            // edge 8: sub-face 0 goes in along half-edge 18 (corner 1's inner edge) and out along
            // 17 (its own). The last corner wraps round to 16.
            const std::vector<HalfEdgeId> expected_loop = {first(hk1), 2 * (2 * E + c0 + (k + 1) % n),
                                                           2 * (2 * E + c) + 1, second(hk)};
            EXPECT_EQ(r.face_halfedges_vec(r.fcon[c]), expected_loop) << "sub-face " << c;
            // The inner edge of corner c runs from its edge point to the face point.
            EXPECT_EQ(r.hcon[2 * (2 * E + c)].vertex, face_point);
            EXPECT_EQ(r.hcon[2 * (2 * E + c) + 1].vertex, V + edge_of(hk));
        }
        // The face point's stored half-edge leaves it along the inner edge of the face's first
        // corner, which is 17 in the single quad.
        EXPECT_EQ(r.vcon[face_point], 2 * (2 * E + c0) + 1);
        c0 += n;
    }
    // Half-edges without a face have no sub-face to check them through, so they are checked here.
    // Each one splits like the others, and the border must run first half, second half, then the
    // first half of the old successor.
    for (HalfEdgeId d = 0; d < t.halfedge_count(); ++d) {
        if (t.hcon[d].face != kNone) continue;
        const HalfEdge& a = r.hcon[first(d)];
        const HalfEdge& b = r.hcon[second(d)];
        EXPECT_EQ(a.face, kNone);
        EXPECT_EQ(b.face, kNone);
        EXPECT_EQ(a.vertex, V + edge_of(d));
        EXPECT_EQ(b.vertex, t.hcon[d].vertex);
        EXPECT_EQ(a.next, second(d));
        EXPECT_EQ(b.next, first(t.hcon[d].next)) << "boundary order after " << d;
    }
}

TEST(SubdivisionTopology, CountsAndNumberingFollowTheOldMesh) {
    for (const RefineCase& row : refine_cases()) {
        SCOPED_TRACE(row.name);
        const Mesh old = row.make();
        std::uint32_t corners = 0;
        for (FaceId f = 0; f < old.face_count(); ++f)
            corners += static_cast<std::uint32_t>(face_vertices(old, f).size());
        // Both schemes must give the same connectivity; they may differ only in the data on it.
        for (const auto scheme : {RtEditmeshSubdivScheme::CatmullClark, RtEditmeshSubdivScheme::Linear}) {
            Mesh refined = old.clone();
            ASSERT_TRUE(refined.subdivide(scheme, 1).has_value());
            // Each corner adds one inner edge and one sub-face. For the cube, with 24 corners,
            // this gives 8 + 12 + 6 = 26 vertices, 2 * 12 + 24 = 48 edges and 24 faces.
            EXPECT_EQ(refined.vertex_count(), old.vertex_count() + old.edge_count() + old.face_count());
            EXPECT_EQ(refined.edge_count(), 2 * old.edge_count() + corners);
            EXPECT_EQ(refined.face_count(), corners);
            EXPECT_EQ(check_invariants(refined), "");
            expect_refined_numbering(old, refined);
        }
    }
}

// Literal counts, independent of the formulas in the test above. The two-level cube follows from
// the one-level row: 26 + 48 + 24 = 98 vertices, 2 * 48 + 96 = 192 edges and 4 * 24 = 96 faces.
TEST(SubdivisionTopology, SmallCasesHaveTheDocumentedCounts) {
    struct Row {
        std::string name;
        std::function<Mesh()> make;
        std::uint32_t levels;
        std::uint32_t vertices, edges, faces;
    };
    const std::vector<Row> rows = {
        {"quad", single_quad, 1, 9, 12, 4},
        {"triangle", single_triangle, 1, 7, 9, 3},
        {"cube_one_level", test_support::cube, 1, 26, 48, 24},
        {"cube_two_levels", test_support::cube, 2, 98, 192, 96},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.make();
        ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, row.levels).has_value());
        EXPECT_EQ(mesh.vertex_count(), row.vertices);
        EXPECT_EQ(mesh.edge_count(), row.edges);
        EXPECT_EQ(mesh.face_count(), row.faces);
        EXPECT_EQ(check_invariants(mesh), "");
    }
}

TEST(SubdivisionTopology, CountOverflowBoundaries) {
    // The largest 32-bit value. The inputs are 64-bit, so a row can name a count past the limit
    // without wrapping on the way in.
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    struct Row {
        std::string name;
        std::uint64_t v, e, f, c;
        bool fits;
    };
    // Each pair of rows sits on either side of a limit. For vertices the sum is V + E + F: kMax -
    // 30 + 10 + 20 is exactly kMax, and one more vertex is refused. The last row fails on the
    // corner count alone.
    const std::vector<Row> rows = {
        {"vertices_at_limit", kMax - 30, 10, 20, 40, true},
        {"vertices_one_over", kMax - 29, 10, 20, 40, false},
        // 2(2E + C) = 2^32 - 2 fits; 2^32 does not.
        {"halfedges_at_limit", 10, 0x3FFFFFFF, 4, 1, true},
        {"halfedges_one_pair_over", 10, 0x3FFFFFFF, 4, 2, false},
        {"corners_over", 1, 1, 1, kMax + 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto counts = refined_counts(row.v, row.e, row.f, row.c);
        EXPECT_EQ(counts.has_value(), row.fits);
        // The error can only be read when there is no value, so rows that fit stop at the check
        // above.
        if (!counts) {
            EXPECT_EQ(message(counts.error()), "subdivision element count overflow");
        }
    }
}

// Each level splits a border edge in two: the 2 x 2 grid has 8 of them, then 16, then 32. The
// half-edges without a face must keep up with this and still form a closed loop.
TEST(SubdivisionTopology, OpenBoundaryKeepsBoundaryHandles) {
    Mesh mesh = test_support::grid(2, 2);
    ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, 2).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
    // 16 old boundary edges, each split twice: the border is one loop of 32.
    std::uint32_t boundary = 0;
    for (const HalfEdge& r : mesh.topology.hcon) boundary += r.face == kNone ? 1 : 0;
    EXPECT_EQ(boundary, 32u);
    HalfEdgeId start = kNone;
    // Any border half-edge will do as a start. The walk from it has as many steps as there are
    // border half-edges in total, so there can be no second loop.
    for (HalfEdgeId h = 0; h < mesh.halfedge_count() && start == kNone; ++h) {
        if (mesh.topology.hcon[h].face == kNone) start = h;
    }
    EXPECT_EQ(mesh.topology.face_halfedges_vec(start).size(), 32u);
}

// --- Checks and errors -----------------------------------------------------------

TEST(SubdivisionChecks, NothingHappensWithoutLevelsOrFaces) {
    // With zero levels or no faces there is nothing to subdivide, and the call succeeds before it
    // looks at the arrays. Two rows carry arrays of the wrong length to pin down that order of
    // checks.
    struct Row {
        std::string name;
        std::function<Mesh()> make;
        std::uint32_t levels;
    };
    const std::vector<Row> rows = {
        {"zero_levels_broken_attributes",
         [] {
             Mesh m = test_support::cube();
             m.edata.flags.pop_back();
             return m;
         },
         0},
        {"no_face", [] { return test_support::vertices_only(3); }, 2},
        {"no_face_broken_attributes",
         [] {
             Mesh m = test_support::vertices_only(3);
             m.hdata.uvs.push_back({});
             return m;
         },
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.make();
        const Mesh before = mesh.clone();
        EXPECT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, row.levels).has_value());
        // The copy was taken after the arrays were damaged, so equality also means that nothing
        // was repaired on the way.
        EXPECT_TRUE(mesh == before);
    }
}

TEST(SubdivisionChecks, RefusalsLeaveTheMeshUnchanged) {
    // Two messages shared by several rows, compared word for word; rewording them in the library
    // means changing them here.
    const std::string attributes = "invalid topology: attribute counts disagree with topology";
    const std::string isolated = "isolated vertices and wire edges are unsupported";
    struct Row {
        std::string name;
        std::function<void(Mesh&)> damage;
        std::uint32_t levels;
        std::string text;
    };
    // Each row spoils one thing in an otherwise sound cube, so the expected message shows which
    // check caught it. A new per-element array needs a row of its own here.
    const std::vector<Row> rows = {
        {"edge_flags_short", [](Mesh& m) { m.edata.flags.pop_back(); }, 1, attributes},
        {"positions_long", [](Mesh& m) { m.vdata.positions.push_back({}); }, 1, attributes},
        {"loop_tags_short", [](Mesh& m) { m.fdata.loop_tags.pop_back(); }, 1, attributes},
        {"uvs_short", [](Mesh& m) { m.hdata.uvs.pop_back(); }, 1, attributes},
        // The levels index every array by id, so the other arrays are checked too.
        {"cage_offsets_short", [](Mesh& m) { m.vdata.cage_offsets.pop_back(); }, 1, attributes},
        {"face_flags_short", [](Mesh& m) { m.fdata.flags.pop_back(); }, 1, attributes},
        {"corner_normals_short", [](Mesh& m) { m.hdata.normal.pop_back(); }, 1, attributes},
        {"isolated_vertex",
         [](Mesh& m) {
             // The expected text is the one for isolated vertices, so adding a vertex this way
             // must leave the array lengths in step with the topology; otherwise the count check
             // would answer first.
             m.add_vertex({5, 5, 5});
         },
         1, isolated},
        {"wire_edge",
         [](Mesh& m) {
             const VertexId a = m.add_vertex({5, 5, 5});
             const VertexId b = m.add_vertex({6, 5, 5});
             // An edge between two new vertices with no face on either side. It is reported with
             // the same message as an isolated vertex.
             test_support::add_wire_edge(m, a, b);
         },
         1, isolated},
        {"broken_record", [](Mesh& m) { m.topology.hcon[3].next = 999; }, 1,
         "invalid topology: Halfedge 3 has invalid next 999"},
        // 6 · 4^16 faces after 16 levels do not fit in 32 bits; refused
        // before any level is built.
        {"overflow_at_a_later_level", [](Mesh&) {}, 16, "subdivision element count overflow"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = test_support::cube();
        row.damage(mesh);
        // Taken after the damage: a refused call must leave behind exactly the mesh it was given,
        // faults included.
        const Mesh before = mesh.clone();
        const auto done = mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, row.levels);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(message(done.error()), row.text);
        EXPECT_TRUE(mesh == before);
    }
}

// --- Positions ---------------------------------------------------------------------

Vec3 sum(std::initializer_list<Vec3> points) {
    Vec3 s{};
    for (const Vec3 p : points) s = s + p;
    return s;
}

// The tolerance is absolute and applied per component, which suits these meshes because their
// coordinates are only a few units in size.
void expect_near(Vec3 actual, Vec3 expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(CatmullClarkPositions, ClosedCubeCornerAndFacePoints) {
    Mesh mesh = test_support::cube();
    const Mesh old = mesh.clone();
    ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    const auto& p = old.vdata.positions;
    const auto centre = [&](FaceId f) {
        Vec3 s{};
        // A fixed quarter per corner is right because each face of the cube has four corners.
        for (const VertexId v : face_vertices(old, f)) s = s + p[v] * 0.25f;
        return s;
    };
    for (FaceId f = 0; f < 6; ++f) expect_near(mesh.vdata.positions[8 + 12 + f], centre(f));
    // Vertex 0 meets 1, 2, 4 and faces 0 (z = 0), 2 (y = 0), 4 (x = 0).
    const Vec3 expected = p[0] * (1.0f / 3.0f) + sum({p[1], p[2], p[4]}) * (1.0f / 9.0f) +
                          sum({centre(0), centre(2), centre(4)}) * (1.0f / 9.0f);
    // The weights follow from (F + 2R + (n - 3)P) / n with valence n = 3, where F is the mean of
    // the face points and R the mean of the edge midpoints. P's own share cancels, and the
    // midpoints give back 1/3 of it. The total is 1/3 + 3/9 + 3/9 = 1.
    expect_near(mesh.vdata.positions[0], expected);
    // Edge 0-1: mean of its ends and the two face centres.
    const EdgeId e = edge(old, 0, 1);
    expect_near(mesh.vdata.positions[8 + e], sum({p[0], p[1], centre(0), centre(2)}) * 0.25f);
}

TEST(CatmullClarkPositions, OpenQuadUsesBoundaryRules) {
    Mesh mesh = single_quad();  // corners (0,0) (1,0) (0,1) (1,1): ids 0 1 2 3
    const Mesh old = mesh.clone();
    ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    const auto& p = old.vdata.positions;
    // A border vertex uses only itself and its two border neighbours, and a corner is not pinned:
    // vertex 0 moves from (0, 0) to (0.125, 0.125), and vertex 3 from (1, 1) to (0.875, 0.875).
    expect_near(mesh.vdata.positions[0], p[0] * 0.75f + p[1] * 0.125f + p[2] * 0.125f);
    expect_near(mesh.vdata.positions[3], p[3] * 0.75f + p[1] * 0.125f + p[2] * 0.125f);
    // All four edges lie on the border, so their points are plain midpoints and the face point has
    // no part in them.
    for (EdgeId e = 0; e < 4; ++e) {
        const VertexId a = old.topology.hcon[2 * e].vertex;
        const VertexId b = old.topology.hcon[2 * e + 1].vertex;
        expect_near(mesh.vdata.positions[4 + e], (p[a] + p[b]) * 0.5f);
    }
    expect_near(mesh.vdata.positions[8], {0.5f, 0.5f, 0.0f});
}

TEST(CatmullClarkPositions, SharpEdgesAreCreases) {
    struct Row {
        std::string name;
        std::vector<std::pair<VertexId, VertexId>> sharp;
        VertexId vertex;
        // Also selects the branch in the loop below, by its size: none, one or two entries.
        std::vector<VertexId> crease_neighbours;  // empty: smooth; one entry equal to vertex: pinned
    };
    const std::vector<Row> rows = {
        // The ring around the top face: each top corner has two sharp edges.
        {"crease_ring", {{4, 5}, {5, 7}, {7, 6}, {6, 4}}, 4, {5, 6}},
        // Three sharp edges at vertex 7 pin it.
        {"corner", {{7, 3}, {7, 5}, {7, 6}}, 7, {7}},
        // A single sharp edge (a dart) leaves its end smooth.
        {"dart", {{7, 3}}, 3, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = test_support::cube();
        for (const auto& [a, b] : row.sharp) mesh.edata.flags[edge(mesh, a, b)] |= kEdgeSharp;
        const Mesh old = mesh.clone();
        // The same cube without sharp edges, as the reference for the dart row.
        Mesh smooth = test_support::cube();
        ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
        ASSERT_TRUE(smooth.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
        const auto& p = old.vdata.positions;
        for (const auto& [a, b] : row.sharp) {
            // A sharp edge's point is the midpoint whatever its ends do, so this holds for the
            // dart and the pinned corner too.
            expect_near(mesh.vdata.positions[8 + edge(old, a, b)], (p[a] + p[b]) * 0.5f);
        }
        const Vec3 actual = mesh.vdata.positions[row.vertex];
        if (row.crease_neighbours.empty()) {
            // Exact equality: with one sharp edge, the vertex has to get the smooth rule itself,
            // not a value close to it.
            EXPECT_EQ(actual, smooth.vdata.positions[row.vertex]);
        } else if (row.crease_neighbours.size() == 1) {
            EXPECT_EQ(actual, p[row.vertex]);
        } else {
            // Only the neighbours along the crease count. For vertex 4 these are 5 and 6, with 1/8
            // each; vertex 0 below it has no weight.
            expect_near(actual,
                        p[row.vertex] * 0.75f + (p[row.crease_neighbours[0]] + p[row.crease_neighbours[1]]) * 0.125f);
        }
    }
}

// Linear subdivision only inserts midpoints and face centres, so the surface stays where it was.
// The pyramid brings both triangles and a quad, which need different weights for their centres.
TEST(LinearSubdivision, KeepsTheShapeAndTheVertexData) {
    Mesh mesh = pyramid();
    fill_attributes(mesh);
    const Mesh old = mesh.clone();
    ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::Linear, 1).has_value());
    const auto& p = old.vdata.positions;
    for (VertexId v = 0; v < old.vertex_count(); ++v) {
        EXPECT_EQ(mesh.vdata.positions[v], p[v]);
        // Old vertices keep the whole flag byte, including the extra bit that fill_attributes
        // sets.
        EXPECT_EQ(mesh.vdata.flags[v], old.vdata.flags[v]);
        EXPECT_EQ(mesh.vdata.cage_offsets[v], old.vdata.cage_offsets[v]);
    }
    const std::uint32_t V = old.vertex_count();
    const std::uint32_t E = old.edge_count();
    for (EdgeId e = 0; e < E; ++e) {
        const VertexId a = old.topology.hcon[2 * e].vertex;
        const VertexId b = old.topology.hcon[2 * e + 1].vertex;
        expect_near(mesh.vdata.positions[V + e], (p[a] + p[b]) * 0.5f);
        EXPECT_NEAR(mesh.vdata.cage_offsets[V + e], 0.5f * (old.vdata.cage_offsets[a] + old.vdata.cage_offsets[b]),
                    1e-6f);
        // Only the selection bit is blended; other bits of a new vertex are 0.
        const bool selected = ((old.vdata.flags[a] | old.vdata.flags[b]) & kVertexSelected) != 0;
        EXPECT_EQ(mesh.vdata.flags[V + e], selected ? kVertexSelected : 0);
    }
    for (FaceId f = 0; f < old.face_count(); ++f) {
        const auto corners = face_vertices(old, f);
        Vec3 centre{};
        // The weight follows the corner count: 1/3 in the triangles, 1/4 in the base.
        for (const VertexId v : corners) centre = centre + p[v] * (1.0f / static_cast<float>(corners.size()));
        expect_near(mesh.vdata.positions[V + E + f], centre);
    }
}

// A new vertex is selected when any vertex its position depends on is selected. With only vertex 0
// selected, that covers the three faces around it: 3 face points, their 9 edge points and their 7
// corners, 19 of the 26 new vertices.
TEST(CatmullClarkVertexData, SelectionFollowsTheStencils) {
    Mesh mesh = test_support::cube();
    mesh.vdata.flags[0] = kVertexSelected;
    const Mesh old = mesh.clone();
    ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    const std::uint32_t V = 8;
    const std::uint32_t E = 12;
    std::vector<bool> expected(mesh.vertex_count(), false);
    for (FaceId f = 0; f < 6; ++f) {
        const auto corners = face_vertices(old, f);
        // On the smooth cube, a new vertex depends on vertex 0 only through a face that contains
        // it, so the other three faces add nothing.
        if (std::find(corners.begin(), corners.end(), 0u) == corners.end()) continue;
        expected[V + E + f] = true;
        for (std::size_t k = 0; k < corners.size(); ++k) {
            expected[corners[k]] = true;
            expected[V + edge(old, corners[k], corners[(k + 1) % corners.size()])] = true;
        }
    }
    for (VertexId x = 0; x < mesh.vertex_count(); ++x) {
        EXPECT_EQ((mesh.vdata.flags[x] & kVertexSelected) != 0, expected[x]) << "new vertex " << x;
    }
}

// --- Edge, face and corner data ---------------------------------------------------------

TEST(SubdivisionData, EdgeFaceAndCornerDataFollowTheirElements) {
    for (const RefineCase& row : refine_cases()) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.make();
        fill_attributes(mesh);
        const Mesh old = mesh.clone();
        ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
        const Topology& t = old.topology;
        const std::uint32_t E = old.edge_count();
        // The same split as in expect_refined_numbering: the first half ends at the edge point,
        // the second at the old tip.
        const auto first = [E](HalfEdgeId h) { return h % 2 == 0 ? h : h + 2 * E; };
        const auto second = [E](HalfEdgeId h) { return h % 2 == 0 ? h + 2 * E : h; };
        const auto& in = old.hdata;
        const auto& out = mesh.hdata;

        for (EdgeId e = 0; e < E; ++e) {
            // Both halves of an edge take over its flags, so seams and sharp edges continue from
            // level to level.
            EXPECT_EQ(mesh.edata.flags[e], old.edata.flags[e]);
            EXPECT_EQ(mesh.edata.flags[E + e], old.edata.flags[e]);
        }
        // The inner edges, numbered from 2E on, start without flags even where the edge they
        // branch from is a seam.
        for (EdgeId e = 2 * E; e < mesh.edge_count(); ++e) EXPECT_EQ(mesh.edata.flags[e], 0);
        EXPECT_TRUE(mesh.fdata.islands.empty());

        FaceId c0 = 0;
        for (FaceId f = 0; f < old.face_count(); ++f) {
            const auto loop = t.face_halfedges_vec(t.fcon[f]);
            Vec2 mean{};
            std::uint32_t selected = 0;
            for (const HalfEdgeId h : loop) {
                // The face point's UV is the plain mean over the face's corners, read from this
                // face's half-edges only.
                mean = mean + in.uvs[h] * (1.0f / static_cast<float>(loop.size()));
                selected += (in.flags[h] & kCornerSelected) != 0 ? 1 : 0;
            }
            for (std::size_t k = 0; k < loop.size(); ++k) {
                const FaceId c = c0 + static_cast<FaceId>(k);
                EXPECT_EQ(mesh.fdata.loop_tags[c], old.fdata.loop_tags[f]);
                EXPECT_EQ(mesh.fdata.uv_islands[c], old.fdata.uv_islands[f]);
                EXPECT_EQ(mesh.fdata.flags[c], old.fdata.flags[f]);

                const HalfEdgeId x = loop[k];
                // Corner data sits on the half-edge that arrives at the corner. Edge x therefore
                // runs from p's corner to x's, and its midpoint blends those two.
                const HalfEdgeId p = t.hcon[x].prev;
                // The second half still arrives at the old corner, so it takes over UV, normal and
                // the whole flag byte unchanged.
                EXPECT_EQ(out.uvs[second(x)], in.uvs[x]);
                EXPECT_EQ(out.normal[second(x)], in.normal[x]);
                EXPECT_EQ(out.flags[second(x)], in.flags[x]);
                const Vec2 half = (in.uvs[p] + in.uvs[x]) * 0.5f;
                const std::uint8_t half_flags = ((in.flags[p] | in.flags[x]) & kCornerSelected);
                // Two half-edges of the old face arrive at the edge point: the first half of x,
                // and the inner one coming from the face point. They lie in neighbouring sub-faces
                // and must agree, or the UVs would tear inside the face.
                for (const HalfEdgeId at_edge_point : {first(x), 2 * (2 * E + c) + 1}) {
                    EXPECT_NEAR(out.uvs[at_edge_point].x, half.x, 1e-6f);
                    EXPECT_NEAR(out.uvs[at_edge_point].y, half.y, 1e-6f);
                    EXPECT_EQ(out.flags[at_edge_point], half_flags);
                    // Corner normals are not blended: new corners hold zero even though the old
                    // ones were filled.
                    EXPECT_EQ(out.normal[at_edge_point], (Vec2{}));
                }
                const HalfEdgeId at_face_point = 2 * (2 * E + c);
                EXPECT_NEAR(out.uvs[at_face_point].x, mean.x, 1e-5f);
                EXPECT_NEAR(out.uvs[at_face_point].y, mean.y, 1e-5f);
                // The face point is selected when at least half of the corners are: two of four
                // suffice (4 >= 4), one of three does not (2 < 3).
                EXPECT_EQ(out.flags[at_face_point], 2 * selected >= loop.size() ? kCornerSelected : 0);
            }
            c0 += static_cast<FaceId>(loop.size());
        }
    }
}

//   3 ----- 4 ----- 5
//   |   0   |   1   |     the middle edge 1-4 is a seam: face 0 maps it to
//   0 ----- 1 ----- 2     u = 1, face 1 to u = 5
TEST(SubdivisionData, SeamSidesKeepTheirOwnUvs) {
    Mesh mesh = test_support::grid(2, 1);
    mesh.edata.flags[edge(mesh, 1, 4)] |= kEdgeSeam;
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const HalfEdge& r = mesh.topology.hcon[h];
        // Half-edges on the border belong to no face, so they have no side of the seam to take a
        // UV from.
        if (r.face == kNone) continue;
        const Vec3 p = mesh.vdata.positions[r.vertex];
        mesh.hdata.uvs[h] = {r.face == 0 ? p.x : p.x + 4.0f, p.y};
    }
    const Mesh old = mesh.clone();
    ASSERT_TRUE(mesh.subdivide(RtEditmeshSubdivScheme::CatmullClark, 1).has_value());
    const VertexId seam_point = old.vertex_count() + edge(old, 1, 4);
    // Every corner at the seam's edge point: face 0's sub-faces see u = 1, face 1's u = 5.
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const HalfEdge& r = mesh.topology.hcon[h];
        if (r.face == kNone || r.vertex != seam_point) continue;
        // Each quad gives four sub-faces in order: 0 to 3 come from face 0 and 4 to 7 from face 1.
        const FaceId old_face = r.face < 4 ? 0 : 1;
        // Blending across the seam would give u = 3 on both sides. Staying within each face gives
        // 1 and 5, with v halfway up the edge at 0.5.
        EXPECT_EQ(mesh.hdata.uvs[h], (Vec2{old_face == 0 ? 1.0f : 5.0f, 0.5f})) << "corner " << h;
    }
    EXPECT_NE(mesh.edata.flags[edge(mesh, 1, seam_point)] & kEdgeSeam, 0);
}

// --- Stencils and serial/parallel agreement ------------------------------------------------

TEST(CatmullClarkStencils, SizesPerRule) {
    struct Row {
        std::string name;
        std::function<Mesh()> make;
        VertexId vertex;  // a new vertex id
        std::uint32_t size;
    };
    // Sizes count entries, not distinct vertices; a vertex reached by two routes is listed twice.
    // An inner edge point has its 2 ends plus the corners of both faces (10 on the cube). A smooth
    // vertex has itself, 2 per edge and the corners of each face around it: 1 + 6 + 12 = 19 on the
    // cube. Boundary rules are short: 2 for an edge, 3 for a corner.
    const std::vector<Row> rows = {
        {"cube_face_point", test_support::cube, 8 + 12 + 2, 4},
        {"cube_edge_point", test_support::cube, 8 + 5, 2 + 4 + 4},
        {"cube_vertex_point", test_support::cube, 3, 1 + 2 * 3 + 3 * 4},
        {"quad_boundary_edge_point", single_quad, 4 + 1, 2},
        {"quad_corner_two_creases", single_quad, 2, 3},
        {"pyramid_apex", pyramid, 4, 1 + 2 * 4 + 4 * 3},
        {"pyramid_base_corner", pyramid, 0, 1 + 2 * 3 + 4 + 3 + 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Mesh mesh = row.make();
        const RefinementTables tables = RefinementTables::build(mesh);
        const std::vector<float> sharpness = edge_sharpness(mesh, RtEditmeshSubdivScheme::CatmullClark);
        const StencilBuilder builder(mesh, tables, sharpness);
        EXPECT_EQ(builder.stencil_size(row.vertex), row.size);
        // Every stencil is an affine combination.
        std::vector<VertexId> sources(row.size);
        std::vector<float> weights(row.size);
        builder.build_stencil(row.vertex, sources, weights);
        float total = 0.0f;
        for (const float w : weights) total += w;
        // With weights that sum to one, moving the whole cage moves the result by the same amount.
        EXPECT_NEAR(total, 1.0f, 1e-6f);
    }
}

Mesh large_mixed_mesh() {
    // Quads with a triangle fan and a sharp ring, big enough that every loop
    // crosses its parallel threshold.
    Mesh mesh = test_support::grid(70, 70);
    // The grid has 71 vertices per row, so the apex gets id 71 * 71 = 5041. It lies beyond the
    // last row, which starts at 70 * 71 = 4970.
    const VertexId apex = mesh.add_vertex({35.0f, 80.0f, 3.0f});
    // Seventy triangles join the last row to the apex; the row's edges, until now on the border,
    // become inner edges between a quad and a triangle.
    for (VertexId x = 0; x < 70; ++x) test_support::must_add(mesh, {70 * 71 + x, 70 * 71 + x + 1, apex});
    fill_attributes(mesh);
    // The crease runs along the middle row from border to border. It is set after the fill and
    // survives later fills, which only add edge flags.
    for (VertexId x = 0; x < 70; ++x) mesh.edata.flags[edge(mesh, 35 * 71 + x, 35 * 71 + x + 1)] |= kEdgeSharp;
    return mesh;
}

// The small cases and the large mixed mesh, each made with every attribute
// filled.
std::vector<RefineCase> filled_cases() {
    std::vector<RefineCase> cases = refine_cases();
    cases.push_back({"large_mixed", large_mixed_mesh});
    for (RefineCase& row : cases) {
        // The old builder is captured by value because this assignment replaces row.make; a
        // reference to it would make the new function call itself.
        row.make = [make = row.make] {
            Mesh mesh = make();
            fill_attributes(mesh);
            return mesh;
        };
    }
    return cases;
}

TEST(SubdivisionExecution, SerialAndParallelAgreeBitwise) {
    std::vector<RefineCase> cases = refine_cases();
    cases.push_back({"large_quads", [] {
                         Mesh m = test_support::grid(70, 70);
                         fill_attributes(m);
                         return m;
                     }});
    cases.push_back({"large_mixed", large_mixed_mesh});
    for (const RefineCase& row : cases) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.make();
        fill_attributes(mesh);
        for (const bool smooth : {true, false}) {
            // Both level functions share a signature, so one loop body serves the two schemes.
            const auto level = smooth ? subdivide_level_catmull_clark : subdivide_level_linear;
            const auto serial = level(mesh, base::Execution::Serial);
            const auto parallel = level(mesh, base::Execution::Parallel);
            const auto automatic = level(mesh, base::Execution::Automatic);
            ASSERT_TRUE(serial && parallel && automatic);
            // Float sums depend on their order, so the parallel path must add each vertex's
            // sources in the same order as the serial one, however the work is divided.
            EXPECT_TRUE(*serial == *parallel) << (smooth ? "Catmull-Clark" : "Linear");
            EXPECT_TRUE(*serial == *automatic) << (smooth ? "Catmull-Clark" : "Linear");
            // And the second level, from a mesh of quads only.
            const auto serial2 = level(*serial, base::Execution::Serial);
            // Both second levels start from the serial result, so a difference here comes from the
            // second level itself and not from the first.
            const auto parallel2 = level(*serial, base::Execution::Parallel);
            ASSERT_TRUE(serial2 && parallel2);
            EXPECT_TRUE(*serial2 == *parallel2);
        }
    }
}

// Subdividing for the result alone (no stencils kept) must give what the
// recorded path gives, whose stencils the subdivision cache replays.
TEST(SubdivisionExecution, UnrecordedEqualsRecordedBitwise) {
    for (const RefineCase& row : filled_cases()) {
        SCOPED_TRACE(row.name);
        Mesh plain = row.make();
        // Cloned before either call: both runs must start from equal cages, and subdivide works in
        // place.
        Mesh recorded = plain.clone();
        std::vector<LevelStencils> stencils;
        ASSERT_TRUE(plain.subdivide(RtEditmeshSubdivScheme::CatmullClark, 2));
        // Two levels, so the recorded path is also checked on an input that is itself a
        // subdivision result.
        ASSERT_TRUE(subdivide_recorded(recorded, RtEditmeshSubdivScheme::CatmullClark, 2, &stencils));
        EXPECT_TRUE(plain == recorded);
    }
}

// The last level may be built into the arrays of an older result: none, one
// too small (replaced, its fresh pages faulted in and, where large, asked
// for in 2 MiB pages), one large enough but full of other values (emptied
// and refilled). Every way gives the mesh a plain subdivision gives, on
// meshes with boundaries, creases, triangles and n-gons, small and past the
// parallel thresholds.
TEST(SubdivisionStorage, BuildingIntoOlderArraysEqualsAPlainBuild) {
    for (const RefineCase& row : filled_cases()) {
        SCOPED_TRACE(row.name);
        const Mesh cage = row.make();
        for (const auto scheme : {RtEditmeshSubdivScheme::CatmullClark, RtEditmeshSubdivScheme::Linear}) {
            for (const std::uint32_t levels : {1u, 2u}) {
                SCOPED_TRACE(levels);
                Mesh plain = cage.clone();
                ASSERT_TRUE(plain.subdivide(scheme, levels));
                // Larger than the result: the same cage one level further.
                Mesh larger = cage.clone();
                ASSERT_TRUE(larger.subdivide(scheme, levels + 1));
                // Overwrites the attributes left by the subdivision with unrelated ones, so that
                // anything surviving from the old arrays shows up in the comparison.
                fill_attributes(larger);
                Mesh smaller = single_triangle();
                // Built anew for each scheme and level count, because each storage is moved from
                // when it is used.
                std::vector<Mesh> storages;
                storages.push_back(Mesh{});
                storages.push_back(std::move(smaller));
                storages.push_back(std::move(larger));
                for (Mesh& storage : storages) {
                    Mesh built = cage.clone();
                    // The null pointer asks for no stencils; the storage is given up to the call
                    // and must not be read afterwards.
                    ASSERT_TRUE(subdivide_recorded(built, scheme, levels, nullptr, std::move(storage)));
                    EXPECT_TRUE(built == plain);
                }
            }
        }
    }
}

// Every new vertex's data against its recorded stencil, summed here the
// plain way: position Σ w·p in entry order; cage offset Σ (w / Σw)·offset,
// dividing every weight; selected when any source is; a lone whole-weight
// source copied whole. Exact to the bit, on meshes with boundaries, creases,
// triangles, n-gons and vertices of valence 3 to 6, so weights that sum to
// one and weights that do not both show.
TEST(CatmullClarkVertexData, EveryVertexFollowsItsStencilToTheBit) {
    for (const RefineCase& row : filled_cases()) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.make();
        // The stencils refer to cage vertices by id, so the cage has to be kept before the mesh is
        // subdivided in place.
        const Mesh cage = mesh.clone();
        std::vector<LevelStencils> levels;
        ASSERT_TRUE(subdivide_recorded(mesh, RtEditmeshSubdivScheme::CatmullClark, 1, &levels));
        ASSERT_EQ(levels.size(), 1u);
        const StencilTable& table = levels[0].table;
        // One offset more than there are vertices: vertex x owns the entries from offsets[x] up
        // to, but not including, offsets[x + 1], and the last vertex needs an end as well.
        ASSERT_EQ(table.offsets.size(), std::size_t{mesh.vertex_count()} + 1);
        for (VertexId x = 0; x < mesh.vertex_count(); ++x) {
            const std::size_t begin = table.offsets[x];
            const std::size_t end = table.offsets[x + 1];
            Vec3 position{};
            float total = 0.0f;
            for (std::size_t i = begin; i < end; ++i) {
                position = position + cage.vdata.positions[table.sources[i]] * table.weights[i];
                total += table.weights[i];
            }
            // A second pass, because each weight is divided by the complete total, which is known
            // only after the first.
            float offset = 0.0f;
            bool selected = false;
            for (std::size_t i = begin; i < end; ++i) {
                const VertexId s = table.sources[i];
                // The weight is divided before it is multiplied. Dividing the finished sum once
                // would be the same in exact arithmetic but can differ in the last bit.
                offset = offset + cage.vdata.cage_offsets[s] * (table.weights[i] / total);
                selected = selected || (cage.vdata.flags[s] & kVertexSelected) != 0;
            }
            std::uint8_t flags = selected ? kVertexSelected : 0;
            // A single source of weight 1 means the vertex is carried over as it was, so its flag
            // byte keeps the bits that a blend would drop.
            if (end - begin == 1 && table.weights[begin] == 1.0f) {
                offset = cage.vdata.cage_offsets[table.sources[begin]];
                flags = cage.vdata.flags[table.sources[begin]];
            }
            // Compared as bit patterns, so 0.0 and -0.0 count as different, which == on floats
            // would let pass.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(mesh.vdata.cage_offsets[x]), std::bit_cast<std::uint32_t>(offset))
                << "vertex " << x;
            ASSERT_EQ(mesh.vdata.flags[x], flags) << "vertex " << x;
            const Vec3 got = mesh.vdata.positions[x];
            const auto bits = [](Vec3 p) {
                return std::array{std::bit_cast<std::uint32_t>(p.x), std::bit_cast<std::uint32_t>(p.y),
                                  std::bit_cast<std::uint32_t>(p.z)};
            };
            ASSERT_EQ(bits(got), bits(position)) << "vertex " << x;
        }
    }
}

}  // namespace
}  // namespace tv::editmesh
