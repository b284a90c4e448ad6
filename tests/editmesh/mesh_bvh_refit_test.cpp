// Refitting a hierarchy and a triangle copy after vertex moves: the boxes
// stay tight, the three walk layouts agree, and the queries find what a
// build on the moved positions finds. A copy laid out by face slot brought
// up to date after added quads, or after any local edit by comparing its
// slots, picks what a build picks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editmesh/bvh_soup.h"
#include "editmesh/mesh_bvh.h"
#include "editmesh/moved_vertices.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/removal_set.h"
#include "editmesh/triangulated_mesh.h"
#include "support/mesh_builders.h"
#include "support/triangle_copies.h"

namespace tv::editmesh {
namespace mesh_bvh_refit_test {

using bvh_testing::Soup;

// A bent (n + 1)² vertex grid of 2n² triangles.
Soup bent_grid(std::uint32_t n) {
    Soup s;
    for (std::uint32_t y = 0; y <= n; ++y)
        for (std::uint32_t x = 0; x <= n; ++x)
            s.positions->push_back({float(x), float(y), 0.5f * std::sin(0.7f * float(x)) * std::cos(0.4f * float(y))});
    for (std::uint32_t y = 0; y < n; ++y) {
        for (std::uint32_t x = 0; x < n; ++x) {
            // Vertices are stored row by row, so with n = 32 a row holds 33 and quad (0, 0) has a
            // = 0, b = 1, c = 34, d = 33. Both triangles share the diagonal a to c, here {0, 1,
            // 34} and {0, 34, 33}.
            const std::uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            s.indices->insert(s.indices->end(), {a, b, c, a, c, d});
        }
    }
    return s;
}

// Leaf size is left unset, so `coarse` alone picks how the leaves are formed. The refit tests
// write through `soup.positions` and then pass only triangle numbers, so they depend on the tree
// reading the soup's own arrays.
MeshBvh build_over(const Soup& soup, bool coarse) { return bvh_testing::bvh_of(soup, std::nullopt, coarse); }

// Lists the triangles a refit must be told about. A triangle is pushed once for each of its
// corners found in `vertices`, so one with two moved corners appears twice and refit has to accept
// repeats. A vertex listed twice adds nothing, since the count is only compared with zero.
std::vector<std::uint32_t> triangles_at(const Soup& soup, const std::vector<std::uint32_t>& vertices) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t t = 0; t < soup.triangle_count(); ++t)
        for (int k = 0; k < 3; ++k)
            if (std::count(vertices.begin(), vertices.end(), (*soup.indices)[3 * t + k]) != 0) out.push_back(t);
    return out;
}

// Every box reached from the root is the union of what lies below it, as
// the build's box rule computes it from the current positions.
void expect_tight_boxes(const MeshBvh& bvh, const Soup& soup) {
    const std::span<const BvhNode> nodes = bvh.nodes();
    // Recomputes the box below node n from the positions and compares it with the stored one on
    // the way back up. The stored child boxes are never used as input, so a wrong leaf box is
    // reported at the leaf and cannot make its parent look right.
    const std::function<BvhNode(std::uint32_t)> expected = [&](std::uint32_t n) {
        const BvhNode& node = nodes[n];
        // Starts as an inverted box, so the first grow() sets both corners whatever the
        // coordinates are.
        BvhNode box{{bvh_testing::kInf, bvh_testing::kInf, bvh_testing::kInf},
                    {-bvh_testing::kInf, -bvh_testing::kInf, -bvh_testing::kInf}};
        const auto grow = [&](Vec3 lo, Vec3 hi) {
            box.bounds_min = {std::min(box.bounds_min.x, lo.x), std::min(box.bounds_min.y, lo.y),
                              std::min(box.bounds_min.z, lo.z)};
            box.bounds_max = {std::max(box.bounds_max.x, hi.x), std::max(box.bounds_max.y, hi.y),
                              std::max(box.bounds_max.z, hi.z)};
        };
        // A count of zero marks an inner node, whose two children sit next to each other at
        // `first` and `first + 1`. Otherwise `first` and `count` give a range of triangle_order().
        if (node.count == 0) {
            for (std::uint32_t c = node.first; c < node.first + 2; ++c) {
                const BvhNode child = expected(c);
                grow(child.bounds_min, child.bounds_max);
            }
        } else {
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k)
                for (int j = 0; j < 3; ++j) {
                    // An entry of triangle_order() is the offset of the triangle's first index,
                    // not its number: entry 12 stands for triangle 4.
                    const Vec3 p = soup.corner(bvh.triangle_order()[k] / 3, j);
                    grow(p, p);
                }
        }
        EXPECT_EQ(node.bounds_min, box.bounds_min) << "node " << n;
        EXPECT_EQ(node.bounds_max, box.bounds_max) << "node " << n;
        return box;
    };
    // Starts at the root, so the tree must have at least one node.
    expected(0);
}

// The member queries (depth-first and four-wide layouts, corner copy), the
// static ones (level-order nodes and the shared arrays) and a fresh build
// agree on rays and nearest points.
void expect_same_answers(const MeshBvh& refitted, const MeshBvh& built, std::uint32_t seed) {
    std::mt19937 random(seed);
    // The range reaches past the 32 x 32 grid on every side, so some rays miss it, and the queries
    // must agree on misses too.
    std::uniform_real_distribution<float> coord(-4.0f, 40.0f);
    for (int i = 0; i < 300; ++i) {
        const Vec3 origin{coord(random), coord(random), 6.0f};
        // The ray is aimed at a point at height -1, which it reaches at t = 1. Its direction is
        // not normalised, so the distances compared below are in units of its length.
        const Vec3 direction = Vec3{coord(random), coord(random), -1.0f} - origin;
        const auto hit = refitted.traverse_ray(origin, direction, bvh_testing::kInf);
        const auto walked = MeshBvh::traverse_ray(refitted.nodes(), refitted.triangle_order(), refitted.positions(),
                                                  refitted.indices(), origin, direction, bvh_testing::kInf);
        const auto fresh = built.traverse_ray(origin, direction, bvh_testing::kInf);
        // A failed ASSERT leaves only this function, before the empty results would be
        // dereferenced; the calling test goes on with its next step.
        ASSERT_EQ(hit.has_value(), fresh.has_value()) << "ray " << i;
        ASSERT_EQ(walked.has_value(), fresh.has_value()) << "ray " << i;
        if (fresh) {
            // Only the distance is compared, not the triangle. A refitted tree can have a
            // different shape from a built one, so triangles hit at equal distances may be met in
            // another order.
            EXPECT_EQ(hit->t, fresh->t) << "ray " << i;
            EXPECT_EQ(walked->t, fresh->t) << "ray " << i;
        }
        const Vec3 p{coord(random), coord(random), coord(random) * 0.2f};
        const auto near = refitted.closest_point(p);
        const auto near_walked = MeshBvh::closest_point(refitted.nodes(), refitted.triangle_order(),
                                                        refitted.positions(), refitted.indices(), p);
        const auto near_fresh = built.closest_point(p);
        // A nearest point has no distance limit here, so all three queries must return one for a
        // mesh that has triangles.
        ASSERT_TRUE(near && near_walked && near_fresh);
        // Squared distance. The tolerance below is relative above 1 and absolute under it: 4e-3
        // for a best of 400, 1e-5 for a best of 0.2.
        const float best = dot(p - near_fresh->point, p - near_fresh->point);
        // Equally near triangles may be met in another order, and their
        // nearest points differ in the last bits.
        EXPECT_NEAR(dot(p - near->point, p - near->point), best, 1e-5f * std::max(1.0f, best)) << "point " << i;
        EXPECT_NEAR(dot(p - near_walked->point, p - near_walked->point), best, 1e-5f * std::max(1.0f, best));
    }
}

// `move` is a plain function pointer, so its lambdas cannot capture. It must return every vertex
// it changed: refit is told only of the triangles around those, and a vertex left out would leave
// old boxes behind.
struct MoveCase {
    std::string name;
    // Moves some vertices of the soup; returns them.
    std::vector<std::uint32_t> (*move)(Soup&, std::mt19937&);
};

TEST(MeshBvhRefit, MatchesABuildAfterMoves) {
    const std::vector<MoveCase> cases = {
        {"one vertex nudged",
         [](Soup& s, std::mt19937&) {
             (*s.positions)[500].z += 0.25f;
             // With 33 vertices to a row, 500 = 15 * 33 + 5 is the vertex at x = 5, y = 15, inside
             // the grid with triangles all around it.
             return std::vector<std::uint32_t>{500};
         }},
        {"one vertex flung outside the root box",
         [](Soup& s, std::mt19937&) {
             (*s.positions)[37] = {-30.0f, 70.0f, 12.0f};
             // The grid spans 0 to 32 in x and y, so the boxes have to grow all the way up to the
             // root.
             return std::vector<std::uint32_t>{37};
         }},
        {"a triangle collapsed to a point",
         [](Soup& s, std::mt19937&) {
             (*s.positions)[1] = (*s.positions)[0];
             (*s.positions)[33] = (*s.positions)[0];
             // The first quad's triangles are {0, 1, 34} and {0, 34, 33}. With vertices 1 and 33
             // put onto 0, both have two equal corners and no area, and the refit and the queries
             // must cope with that.
             return std::vector<std::uint32_t>{1, 33};
         }},
        {"many vertices at random",
         [](Soup& s, std::mt19937& random) {
             std::uniform_int_distribution<std::uint32_t> vertex(0, std::uint32_t(s.positions->size() - 1));
             std::uniform_real_distribution<float> offset(-1.5f, 1.5f);
             std::vector<std::uint32_t> moved;
             // Vertices are drawn with replacement, so one may be moved twice and listed twice;
             // triangles_at() tolerates the repeat.
             for (int i = 0; i < 60; ++i) {
                 const std::uint32_t v = vertex(random);
                 (*s.positions)[v] = (*s.positions)[v] + Vec3{offset(random), offset(random), offset(random)};
                 moved.push_back(v);
             }
             return moved;
         }},
    };
    for (const bool coarse : {true, false}) {
        for (const MoveCase& c : cases) {
            SCOPED_TRACE(c.name + (coarse ? ", coarse leaves" : ", SAH"));
            Soup soup = bent_grid(32);
            MeshBvh bvh = build_over(soup, coarse);
            std::mt19937 random(11);
            // Twice: the second refit reuses the first one's index, and a
            // move back shrinks boxes again.
            for (int round = 0; round < 2; ++round) {
                // Kept by value, because the move writes into the very array the tree reads.
                const std::vector<Vec3> before = *soup.positions;
                const std::vector<std::uint32_t> moved = c.move(soup, random);
                ASSERT_TRUE(bvh.refit(triangles_at(soup, moved)));
                expect_tight_boxes(bvh, soup);
                // A soup with arrays of its own, filled with the moved positions, so the tree
                // built for comparison shares nothing with the refitted one.
                Soup copy;
                *copy.positions = *soup.positions;
                *copy.indices = *soup.indices;
                expect_same_answers(bvh, build_over(copy, coarse), 3 + round);
                // After the first round the old positions are written back into the same array and
                // the same triangles are refitted. The random case then draws other vertices, so a
                // box the move back left too large can still show in the second round's tightness
                // check.
                if (round == 0) {
                    *soup.positions = before;
                    ASSERT_TRUE(bvh.refit(triangles_at(soup, moved)));
                }
            }
        }
    }
}

TEST(MeshBvhRefit, RefusesWhileAnotherCopySharesTheTree) {
    Soup soup = bent_grid(8);
    MeshBvh bvh = build_over(soup, true);
    // This copy shares the tree with `bvh`. Refitting in place would change the boxes under it, so
    // the refit has to decline.
    const MeshBvh copy = bvh;
    // Taken by value: copy.nodes() is a view of the shared tree and would show any change on both
    // sides of the comparison below.
    const std::vector<BvhNode> nodes(copy.nodes().begin(), copy.nodes().end());
    (*soup.positions)[10].z = 9.0f;
    EXPECT_FALSE(bvh.refit(triangles_at(soup, {10})));
    EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), copy.nodes().begin(), copy.nodes().end()));
}

// --- Triangle copies -------------------------------------------------------------

Mesh bent_quads(std::uint32_t n) {
    Mesh mesh = test_support::grid(n, n);
    // Only z is changed, as a function of x and y, so the grid keeps its outline seen from above.
    for (Vec3& p : mesh.vdata.positions) p.z = 0.4f * std::sin(0.5f * p.x) * std::cos(0.3f * p.y);
    return mesh;
}

// Counted afresh from the current topology, because the counts go stale with every topology edit.
// A single count that is off by one is enough for refit to refuse, as RefusesWhenABuildIsDue
// checks.
std::vector<std::uint32_t> entering_counts(const Mesh& mesh) {
    std::vector<std::uint32_t> counts;
    count_entering_halfedges(mesh.topology, counts);
    return counts;
}

// The copied arrays must match a build element for element. The trees are compared only through
// their answers, since a refit need not arrive at the node layout of a new build.
void expect_same_copy(const TriangulatedMesh& refitted, const TriangulatedMesh& built) {
    EXPECT_EQ(*refitted.positions, *built.positions);
    EXPECT_EQ(*refitted.indices, *built.indices);
    EXPECT_EQ(refitted.triangle_faces, built.triangle_faces);
    EXPECT_EQ(refitted.triangle_halfedges, built.triangle_halfedges);
    ASSERT_TRUE(refitted.bvh && built.bvh);
    expect_same_answers(*refitted.bvh, *built.bvh, 7);
}

TEST(TriangulatedMeshRefit, RandomMovesGiveTheCopyABuildGives) {
    Mesh mesh = bent_quads(24);
    TriangulatedMesh copy = TriangulatedMesh::build(mesh);
    std::mt19937 random(4);
    std::uniform_int_distribution<VertexId> vertex(0, mesh.vertex_count() - 1);
    std::uniform_real_distribution<float> offset(-0.8f, 0.8f);
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        // Moves step % 4 + 1 vertices: one at step 0, four at step 3, then one again. The same
        // copy is refitted through all twelve steps, so an error left by one refit is carried into
        // the later comparisons.
        for (int k = 0; k <= step % 4; ++k) {
            Vec3& p = mesh.vdata.positions[vertex(random)];
            p = p + Vec3{offset(random), 0.0f, offset(random)};
        }
        ASSERT_TRUE(copy.refit(mesh, entering_counts(mesh)));
        expect_same_copy(copy, TriangulatedMesh::build(mesh));
    }
}

TEST(TriangulatedMeshRefit, RefusesWhenABuildIsDue) {
    struct Row {
        std::string name;
        // Runs after the copy is built and one vertex has moved. `holder` belongs to the test, so
        // a copy stored there still shares the arrays when refit is called.
        void (*change)(Mesh&, TriangulatedMesh&, TriangulatedMesh& holder);
    };
    const std::vector<Row> rows = {
        {"a new revision", [](Mesh& m, TriangulatedMesh&, TriangulatedMesh&) { m.note_change(); }},
        {"an eighth of the vertices moved",
         [](Mesh& m, TriangulatedMesh&, TriangulatedMesh&) {
             // Every fourth vertex is about a quarter of them, well past the eighth in the row's
             // name.
             for (VertexId v = 0; v < m.vertex_count(); v += 4) m.vdata.positions[v].z += 1.0f;
         }},
        {"a rotation that misses half-edges", [](Mesh&, TriangulatedMesh&, TriangulatedMesh&) {}},
        {"a copy shares the arrays",
         [](Mesh&, TriangulatedMesh& copy, TriangulatedMesh& holder) { holder = copy; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = bent_quads(10);
        TriangulatedMesh copy = TriangulatedMesh::build(mesh);
        TriangulatedMesh holder;
        // One vertex moves in every row, so there is always a change to take over. A refit that
        // wrote first and refused afterwards would show in the position check below.
        mesh.vdata.positions[3].z += 2.0f;
        row.change(mesh, copy, holder);
        const std::vector<Vec3> positions = *copy.positions;
        const std::vector<BvhNode> nodes(copy.bvh->nodes().begin(), copy.bvh->nodes().end());
        std::vector<std::uint32_t> counts = entering_counts(mesh);
        // This row's change is made to the counts, which exist only from here on. It is found by
        // its name, so the text must stay the same as in the table.
        if (row.name == "a rotation that misses half-edges") counts[3] += 1;
        EXPECT_FALSE(copy.refit(mesh, counts));
        EXPECT_EQ(*copy.positions, positions);
        EXPECT_TRUE(std::equal(nodes.begin(), nodes.end(), copy.bvh->nodes().begin(), copy.bvh->nodes().end()));
    }
}

TEST(TriangulatedMeshRefit, RefusesFacesCutByPositions) {
    // A pentagon's cut depends on where its corners are.
    Mesh mesh;
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{3, 1, 0}, Vec3{1, 2, 0}, Vec3{-1, 1, 0}})
        mesh.add_vertex(p);
    ASSERT_TRUE(mesh.add_face({0, 1, 2, 3, 4}).has_value());
    TriangulatedMesh copy = TriangulatedMesh::build(mesh);
    EXPECT_TRUE(copy.cut_by_positions);
    // The corner moves from (3, 1) to (0.5, 0.5). The cross product of the edges meeting there
    // goes from 3 to -2.5, so the corner turns inward and the triangles that cut the convex
    // outline may no longer fit.
    mesh.vdata.positions[2] = {0.5f, 0.5f, 0.0f};
    EXPECT_FALSE(copy.refit(mesh, entering_counts(mesh)));
}

// --- Triangle copies after topology edits ----------------------------------------

// Picks a little slanted onto the mesh, anywhere and around the vertices
// `aimed_at`: the same face, half-edges and point as on a copy built over
// the mesh.
void expect_picks_of_a_build(const TriangulatedMesh& updated, const Mesh& mesh, std::uint32_t seed,
                             const std::vector<VertexId>& aimed_at) {
    const TriangulatedMesh fresh = TriangulatedMesh::build(mesh);
    std::mt19937 random(seed);
    // Covers the 130 x 130 grid with a small margin. The quads set apart at y = 140 lie beyond it,
    // so only aimed rays can be counted on to reach them.
    std::uniform_real_distribution<float> coord(-3.0f, 133.0f);
    std::uniform_real_distribution<float> near(-1.5f, 1.5f);
    for (int i = 0; i < 600; ++i) {
        const Vec3 direction{0.01f * coord(random) - 0.6f, 0.01f * coord(random) - 0.6f, -1.0f};
        Vec3 origin{coord(random), coord(random), 8.0f};
        if (i % 2 == 0) {
            // Every second ray goes to the vertices in turn, offset by up to 1.5 in x and y so
            // that it lands on the faces around them. `aimed_at` must not be empty, as its size is
            // the divisor.
            const Vec3 aim = mesh.vdata.positions[aimed_at[std::size_t(i / 2) % aimed_at.size()]] +
                             Vec3{near(random), near(random), 0.0f};
            // The direction has z = -1, so stepping back by eight of it starts the ray 8 above the
            // aimed point, and the ray still passes through that point.
            origin = aim - direction * 8.0f;
        }
        const auto hit = MeshBvh::raycast(updated, origin, direction);
        const auto expected = MeshBvh::raycast(fresh, origin, direction);
        ASSERT_EQ(hit.has_value(), expected.has_value()) << "ray " << i;
        if (!expected) continue;
        // Face and half-edges must match exactly, which also tests the tables leading from a
        // triangle back to its face, not just the tree.
        EXPECT_EQ(hit->face, expected->face) << "ray " << i;
        EXPECT_EQ(hit->halfedges, expected->halfedges) << "ray " << i;
        EXPECT_NEAR(hit->distance, expected->distance, 1e-5f) << "ray " << i;
    }
}

// Adds a quad under bottom border edge (i, i + 1), or a quad of its own
// beyond the grid's far side.
void add_quad(Mesh& mesh, std::uint32_t i, bool apart, RewrittenSlots& rewritten) {
    // Both counts are read before anything is added, since new vertices and faces take the next
    // slots. The ranges recorded at the end are {first, count}: one face, and four vertices for a
    // quad apart or two for one on the border.
    const auto first_vertex = mesh.vertex_count();
    const auto face = mesh.face_count();
    if (apart) {
        const float x = float(i);
        const auto a = mesh.add_vertex({x, 140.0f, 1.0f}), b = mesh.add_vertex({x + 1.0f, 140.0f, 1.0f});
        const auto c = mesh.add_vertex({x + 1.0f, 141.0f, 1.0f}), d = mesh.add_vertex({x, 141.0f, 1.0f});
        ASSERT_TRUE(mesh.add_face({a, b, c, d}));
    } else {
        const Vec3 left = mesh.vdata.positions[i], right = mesh.vdata.positions[i + 1];
        const auto a = mesh.add_vertex(left - Vec3{0.0f, 1.0f, 0.0f});
        const auto b = mesh.add_vertex(right - Vec3{0.0f, 1.0f, 0.0f});
        // Going from i + 1 to i and then below the edge winds the quad counter-clockwise seen from
        // above, as the quad apart does.
        ASSERT_TRUE(mesh.add_face({i + 1, i, a, b}));
    }
    rewritten.faces.push_back({face, 1});
    rewritten.vertices.push_back({first_vertex, mesh.vertex_count() - first_vertex});
}

TEST(TriangulatedMeshUpdateSlots, AddedQuadsAndMovesGiveThePicksOfABuild) {
    Mesh mesh = bent_quads(130);
    TriangulatedMesh copy = TriangulatedMesh::build(mesh);
    ASSERT_TRUE(copy.by_face_slot);
    for (std::uint32_t step = 0; step < 6; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        RewrittenSlots rewritten;
        add_quad(mesh, 2 * step, false, rewritten);
        add_quad(mesh, 7 * step, true, rewritten);
        // Moved too: grid vertices far and a little, and one of the quad
        // apart.
        const std::vector<VertexId> moved{500 + step, 9000 + 31 * step, mesh.vertex_count() - 1};
        // The first two moved vertices belong to the grid and are not in `rewritten`, which names
        // only the added slots. update_slots has to pick up those moves as well.
        mesh.vdata.positions[moved[0]].z += 3.0f;
        mesh.vdata.positions[moved[1]].z += 0.1f;
        mesh.vdata.positions[moved[2]].z -= 0.5f;
        ASSERT_TRUE(copy.update_slots(mesh, rewritten, entering_counts(mesh)));
        // The added triangles are held beside the tree. A count above zero shows that the tree was
        // kept and not built again.
        EXPECT_GT(copy.bvh->side_triangle_count(), 0u);
        EXPECT_EQ(*copy.indices, *TriangulatedMesh::build(mesh).indices);
        expect_picks_of_a_build(copy, mesh, step, moved);
    }
}

TEST(TriangulatedMeshUpdateSlots, BuildsAgainOnceRefitsStretchedTheLeaves) {
    Mesh mesh = bent_quads(130);
    TriangulatedMesh copy = TriangulatedMesh::build(mesh);
    ASSERT_TRUE(copy.by_face_slot);
    // The address of the node array serves as the tree's identity: it is only compared, never read
    // through.
    const auto tree_of = [&] { return copy.bvh->nodes().data(); };
    const BvhNode* const built = tree_of();
    EXPECT_EQ(copy.bvh->wear(), 1.0f);
    // Every 97th vertex dragged up and back: the leaves stretch, then
    // shrink.
    std::vector<VertexId> dragged;
    // About one vertex in a hundred, far below the share at which refit itself refuses.
    for (VertexId v = 0; v < mesh.vertex_count(); v += 97) dragged.push_back(v);
    const std::vector<Vec3> home = mesh.vdata.positions;
    for (const VertexId v : dragged) mesh.vdata.positions[v].z += 10.0f;
    ASSERT_TRUE(copy.refit(mesh, entering_counts(mesh)));
    EXPECT_GT(copy.bvh->wear(), 1.1f);
    mesh.vdata.positions = home;
    ASSERT_TRUE(copy.refit(mesh, entering_counts(mesh)));
    // Wear goes back to 1 once the vertices are home, so it reflects how stretched the leaves are
    // now and not how many refits there have been.
    EXPECT_NEAR(copy.bvh->wear(), 1.0f, 1e-6f);
    RewrittenSlots rewritten;
    add_quad(mesh, 4, false, rewritten);
    ASSERT_TRUE(copy.update_slots(mesh, rewritten, entering_counts(mesh)));
    EXPECT_EQ(tree_of(), built);
    // Stretched and left so, the next edit builds the tree again.
    for (const VertexId v : dragged) mesh.vdata.positions[v].z += 10.0f;
    // The refit succeeds on the stretched leaves; it is the update after it that builds the tree
    // again.
    ASSERT_TRUE(copy.refit(mesh, entering_counts(mesh)));
    RewrittenSlots more;
    // Another border edge than before, since the one at 4 already has its quad.
    add_quad(mesh, 8, false, more);
    ASSERT_TRUE(copy.update_slots(mesh, more, entering_counts(mesh)));
    EXPECT_NE(tree_of(), built);
    // A new build takes in the triangles that were held beside the old tree, the earlier quad's
    // among them.
    EXPECT_EQ(copy.bvh->side_triangle_count(), 0u);
    expect_picks_of_a_build(copy, mesh, 1, dragged);
}


namespace update_faces {

// The diagonals that splits put in, by their ends.
std::vector<std::pair<VertexId, VertexId>> diagonals;

// The quad split along its handle's diagonal: a triangle more.
bool split(Mesh& mesh, FaceId f) {
    const Topology& t = mesh.topology;
    const HalfEdgeId h0 = t.fcon[f];
    // A face that was split before is a triangle by now. It is left alone and no diagonal is
    // recorded, so the edits may pick the same face again.
    if (t.face_halfedges(h0).size() != 4) return false;
    // Two steps along `next` from the first half-edge lead to the opposite corner of the quad.
    const VertexId u = t.hcon[h0].vertex, w = t.hcon[t.hcon[t.hcon[h0].next].next].vertex;
    if (!mesh.split_face(f, u, w)) return false;
    diagonals.emplace_back(u, w);
    return true;
}

// The edit a step makes, and whether the copy then goes without a build.
struct Edit {
    const char* name;
    std::function<void(Mesh&, std::mt19937&)> apply;
    bool updates;
};

// The diagonal of an earlier split dissolved: the quad is back, and the
// last face and edge take the slots of those that went.
void dissolve_diagonal(Mesh& mesh, std::pair<VertexId, VertexId> ends) {
    // The diagonal is looked up by its ends because an edge number does not last: a removal moves
    // the last edge into the freed slot.
    const auto e = mesh.topology.find_edge(ends.first, ends.second);
    ASSERT_TRUE(e.has_value());
    RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
    // dissolve_edge only collects what is to go in `set`, which is sized for the mesh as it is
    // now; apply_removals then carries it out.
    ASSERT_TRUE(mesh.dissolve_edge(set, *e, false).has_value());
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
}

// Random local edits, one after another on the same copy: splits here and
// there and again beside one another, added triangles and quads, moves, a
// dissolve and its undo. After each the copy is the one a build makes, and
// picks answer as on a build; edits that take faces away, or make a face
// of more than four corners, are refused and the copy is built again.
TEST(TriangulatedMeshUpdateFaces, LocalEditsGiveTheCopyAndPicksOfABuild) {
    Mesh mesh = bent_quads(130);
    TriangulatedMesh copy = TriangulatedMesh::build(mesh);
    ASSERT_TRUE(copy.by_face_slot);
    std::vector<VertexId> aimed_at{0};
    Mesh before_dissolve;
    const std::vector<Edit> edits{
        {"splits far apart",
         [&](Mesh& m, std::mt19937& r) {
             for (int i = 0; i < 3; ++i) split(m, r() % 16900);
         },
         true},
        {"splits side by side, a move",
         [&](Mesh& m, std::mt19937& r) {
             // With 130 quads to a row, 131 * k is column k of row k. k stays below 120, so f to f
             // + 3 lie next to each other in one row.
             const FaceId f = 131 * (r() % 120);
             for (FaceId g = f; g < f + 4; ++g) split(m, g);
             m.vdata.positions[m.topology.hcon[m.topology.fcon[f]].vertex].z += 0.7f;
         },
         true},
        {"a run of splits",
         [&](Mesh& m, std::mt19937& r) {
             // The run ends at 10399 at the latest, within the grid's 16900 quads, and covers a
             // little over three rows.
             const FaceId f = r() % 10000;
             for (FaceId g = f; g < f + 400; ++g) split(m, g);
         },
         true},
        {"a triangle and a quad added",
         [&](Mesh& m, std::mt19937& r) {
             const VertexId i = r() % 120;
             const Vec3 left = m.vdata.positions[i];
             // Subtracting (-0.5, 1, 0) puts the new corner below the middle of the border edge.
             const VertexId a = m.add_vertex(left - Vec3{-0.5f, 1.0f, 0.0f});
             ASSERT_TRUE(m.add_face({i + 1, i, a}));
             // Needed only to call add_quad. update_faces is not told what changed and has to find
             // it by comparing slots.
             RewrittenSlots unused;
             add_quad(m, 3 + r() % 100, true, unused);
         },
         true},
        {"an earlier split's diagonal dissolved",
         [&](Mesh& m, std::mt19937&) {
             // Kept for the next edit, which puts this mesh back as the undo, so the two entries
             // must stay in this order.
             before_dissolve = m.clone();
             dissolve_diagonal(m, diagonals[0]);
             // The entry is dropped although the undo brings the edge back, so the next round
             // dissolves another diagonal.
             diagonals.erase(diagonals.begin());
         },
         false},
        {"the dissolve undone", [&](Mesh& m, std::mt19937&) { m = before_dissolve.clone(); }, true},
        {"the same faces split again and moved",
         [&](Mesh& m, std::mt19937& r) {
             const FaceId f = 131 * (r() % 120) + 2;
             split(m, f);
             split(m, f + 1);
             // After the split f has three corners, the ends of the diagonal among them, so the
             // neighbouring half of the quad moves too.
             for (const HalfEdgeId h : m.topology.face_halfedges(m.topology.fcon[f]))
                 m.vdata.positions[m.topology.hcon[h].vertex].z -= 0.3f;
         },
         true},
        {"a pentagon added",
         [&](Mesh& m, std::mt19937&) {
             const VertexId a = m.add_vertex({-5, 0, 0}), b = m.add_vertex({-3, 0, 0}), c = m.add_vertex({-2, 1, 0}),
                            d = m.add_vertex({-4, 2, 0}), e = m.add_vertex({-6, 1, 0});
             test_support::must_add(m, {a, b, c, d, e});
         },
         false},
    };
    std::mt19937 random(11);
    for (std::uint32_t round = 0; round < 2; ++round) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(std::string(edit.name) + ", round " + std::to_string(round));
            edit.apply(mesh, random);
            // Two more targets per edit: the newest vertex and a random one. None of the edits
            // takes a vertex away, so the earlier entries stay valid.
            aimed_at.push_back(mesh.vertex_count() - 1);
            aimed_at.push_back(random() % mesh.vertex_count());
            const bool updated = copy.update_faces(mesh, entering_counts(mesh));
            // The pentagon that ends the first round stays in the mesh, so every update in the
            // second round is refused, including the edits marked as updating.
            EXPECT_EQ(updated, edit.updates && round == 0);
            // After a refusal the copy is built anew, so the next edit starts from a copy that
            // matches the mesh.
            if (!updated) copy = TriangulatedMesh::build(mesh);
            const TriangulatedMesh fresh = TriangulatedMesh::build(mesh);
            EXPECT_EQ(test_support::copy_difference(copy, fresh, mesh.vertex_count()), "");
            expect_picks_of_a_build(copy, mesh, static_cast<std::uint32_t>(aimed_at.size()), aimed_at);
        }
    }
}

}  // namespace update_faces

}  // namespace mesh_bvh_refit_test
}  // namespace tv::editmesh
