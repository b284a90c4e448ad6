/*
 * Meshes are turned into targets, and the resulting arrays are compared with values worked out by
 * hand. The tests follow creation through its stages: checking the input, cutting faces into
 * triangles, welding unshared vertices, labelling connected components, splitting vertices at
 * texture seams, cutting large meshes into pieces and grouping triangles into clusters. Some go
 * through the whole creation, others call one stage directly. Components are found before seams
 * split the vertices, so several tests expect separate vertices within one component.
 */
#include "target/target_creation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "target/components.h"
#include "target/internal/clusterizer.h"
#include "target/target_bvh.h"
#include "target/validate.h"

namespace tv::target {
namespace {

using base::Vec2;
using base::Vec3;

// Lays the corners of all faces end to end, with one size per face to tell them apart. Sizes are
// stored in 16 bits, so a face may have at most 65535 corners. The name turns up in the expected
// error text.
MeshArrays polygons(std::vector<Vec3> positions, const std::vector<std::vector<std::uint32_t>>& faces) {
    MeshArrays m;
    m.name = "Scan";
    m.positions = std::move(positions);
    for (const auto& f : faces) {
        m.face_sizes.push_back(std::uint16_t(f.size()));
        m.indices.insert(m.indices.end(), f.begin(), f.end());
    }
    return m;
}

// n separate triangles, triangle i at x = i * step (and y = i * rise).
MeshArrays separate_triangles(std::uint32_t n, float step = 2, float rise = 0) {
    // No vertex index is used twice, so each triangle is a component of its own. With the default
    // step of 2 and legs of length 1, neighbours are 1 apart in x. n = 0 gives empty arrays.
    MeshArrays m;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float x = float(i) * step, y = float(i) * rise;
        m.positions.insert(m.positions.end(), {{x, y, 0}, {x + 1, y, 0}, {x, y + 1, 0}});
        m.indices.insert(m.indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
        m.face_sizes.push_back(3);
    }
    return m;
}

const TargetGeometry& only_piece(const Target& t) {
    // An ASSERT can't be used here because it needs a function that returns void. The reference
    // returned points into t, so t must outlive it.
    EXPECT_EQ(t.pieces()->size(), 1u);
    return t.pieces()->front();
}

TEST(CreateTarget, QuadBecomesTwoTrianglesAndUnusedVerticesGo) {
    MeshArrays m = polygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}}, {{0, 1, 2, 3}, {4, 5}});
    // Four corners plus two make six normals, and two faces take two materials; other counts would
    // have the mesh refused.
    m.normals = std::vector<Vec3>(6);
    m.material_indices = std::vector<std::uint32_t>{1, 2};
    const auto target = Target::from_mesh_arrays(std::move(m));
    ASSERT_TRUE(target.has_value());
    const TargetGeometry& g = only_piece(*target);
    // The quad is cut as a fan from its first corner.
    EXPECT_EQ(g.indices.vector(), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(g.positions.size(), 4u);  // the two-corner face and its vertices are gone
    EXPECT_EQ(g.triangle_component.vector(), (std::vector<std::uint8_t>{0, 0}));
    EXPECT_FALSE(g.uvs.has_value());
    EXPECT_FALSE(g.colors.has_value());
    ASSERT_NE(g.bvh, nullptr);
    EXPECT_TRUE(validate_geometry(g));
}

TEST(CreateTarget, RefusesInvalidArraysWithTheMeshName) {
    MeshArrays m = polygons({{0, 0, 0}, {1, 0, 0}, {0, std::numeric_limits<float>::quiet_NaN(), 0}}, {{0, 1, 2}});
    const auto target = Target::from_mesh_arrays(std::move(m));
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(target.error().message(), "mesh 'Scan': invalid mesh arrays or positions");
    // Index 7 with a single vertex.
    MeshArrays out_of_range = polygons({{0, 0, 0}}, {{0, 0, 7}});
    EXPECT_FALSE(Target::from_mesh_arrays(std::move(out_of_range)).has_value());
}

TEST(CreateTarget, EmptyMeshGivesOneEmptyPiece) {
    // A mesh without faces still yields a piece, so code that reads the first piece finds one.
    const auto target = Target::from_mesh_arrays(MeshArrays{});
    ASSERT_TRUE(target.has_value());
    const TargetGeometry& g = only_piece(*target);
    EXPECT_EQ(g.triangle_count(), 0u);
    EXPECT_TRUE(g.clusters.empty());
    EXPECT_EQ(g.triangle_hidden.size, 0u);
    EXPECT_TRUE(g.triangle_hidden.bits.empty());
}

TEST(TriangleComponents, EdgesConnectVerticesDoNot) {
    // 0: (0,1,2); 1 shares edge 1-2 with opposite winding; 2 the same edge
    // with equal winding; 3 touches only vertex 0; 4 only vertex 3 of 1.
    const std::vector<std::uint32_t> indices = {0, 1, 2, 2, 1, 3, 1, 2, 4, 0, 5, 6, 3, 7, 8};
    // Three triangles on one edge form one component, whatever their winding. Labels are given in
    // the order in which components first appear.
    EXPECT_EQ(triangle_components(indices), (std::vector<std::uint32_t>{0, 0, 0, 1, 2}));
}

TEST(CreateTarget, ComponentsPastTheByteSaturateAndRefuseTheSplit) {
    // A component label is stored in one byte. Components 0 to 254 keep their own value and the
    // remaining 45, numbers 255 to 299, share the value 255.
    const auto target = Target::from_mesh_arrays(separate_triangles(300));
    ASSERT_TRUE(target.has_value());
    const TargetGeometry& g = only_piece(*target);
    std::vector<int> count(256, 0);
    for (const std::uint8_t c : g.triangle_component) ++count[c];
    for (int c = 0; c < 255; ++c) EXPECT_EQ(count[c], 1) << c;
    EXPECT_EQ(count[255], 45);
    // The value 255 may stand for several components at once, so the groups can't be told apart
    // and the split is refused.
    const auto groups = component_groups(*target);
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error(), "Cannot split by components: the target has more than 255 connected components");

    // 255 components are stored exactly and group one triangle each.
    const auto exact = component_groups(*Target::from_mesh_arrays(separate_triangles(255)));
    ASSERT_TRUE(exact.has_value());
    ASSERT_EQ(exact->size(), 255u);
    for (const auto& group : *exact) EXPECT_EQ(group.size(), 1u);
}

TEST(CreateTarget, VerticesSplitByTextureCoordinateBits) {
    // Vertex 0 is used with uv (0,0), (1,0) and (-0,0); the seam does not
    // split the component.
    MeshArrays m =
        polygons({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}});
    // Corners 0, 3 and 6 are the three uses of vertex 0. The comparison is by bits, so -0.0 and
    // 0.0 count as different although == calls them equal.
    m.uvs = std::vector<Vec2>{{0, 0}, {0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {-0.0f, 0}, {0, 0}, {0, 0}};
    m.colors = std::vector<Rgba>(5, Rgba{0.5f, 1, 0, 1});
    const auto target = Target::from_mesh_arrays(std::move(m));
    ASSERT_TRUE(target.has_value());
    const TargetGeometry& g = only_piece(*target);
    // First use order: (0,(0,0)), (1), (2), (0,(1,0)), (2 again), (3), (0,(-0,0)), (3), (4).
    EXPECT_EQ(g.indices.vector(), (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 4, 5, 4, 6}));
    // Five vertices and two more copies of vertex 0.
    ASSERT_EQ(g.positions.size(), 7u);
    EXPECT_EQ(g.positions[3], g.positions[0]);
    EXPECT_EQ(g.positions[5], g.positions[0]);
    // Vertex 5 is a copy of vertex 0 and takes its colour along. 0.5 * 255 = 127.5 is cut to 127,
    // and alpha is dropped.
    EXPECT_EQ((*g.colors)[5], (Rgb8{127, 255, 0}));
    // After the split the first two triangles share only vertex 2, which would not connect them;
    // the label comes from the vertices before the split.
    EXPECT_EQ(g.triangle_component.vector(), (std::vector<std::uint8_t>{0, 0, 0}));
    for (std::size_t c = 0; c < 9; ++c) {
        // Every corner sharing a vertex now carries one texture coordinate.
        for (std::size_t d = 0; d < 9; ++d) {
            if (g.indices[c] == g.indices[d]) {
                // Comparing the values would let 0.0 and -0.0 pass as equal, so the sign bit is
                // checked.
                EXPECT_EQ(std::signbit((*g.uvs)[c].x), std::signbit((*g.uvs)[d].x));
            }
        }
    }
}

// Two triangles sharing the edge (1,0,0)-(0,1,0), every corner its own
// vertex as an STL file gives them; the second triangle writes one corner
// with -0.0.
MeshArrays soup_of_two() {
    MeshArrays m =
        polygons({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {-0.0f, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
    // Tells creation that equal corners were written as separate vertices and should be joined.
    // Here vertex 3 repeats vertex 1, and vertex 5 repeats vertex 2 but for the sign of a zero.
    m.vertices_unshared = true;
    return m;
}

TEST(CreateTarget, UnsharedVerticesWeldAtEqualPositionsKeepingSeams) {
    struct Row {
        const char* name;
        std::function<void(MeshArrays&)> change;
        std::vector<std::uint32_t> indices;
        std::vector<std::uint8_t> components;
    };
    // Vertices are numbered by first use. In the first row corner 3 becomes vertex 1, corner 4 is
    // new and becomes 3, and corner 5 becomes 2, which leaves four positions. The last two rows
    // end with equal indices but different components: a colour difference prevents the weld, so
    // the edge is never shared, while a texture seam splits vertices that had already been joined.
    const Row rows[] = {
        {"welded, -0.0 as 0.0", [](MeshArrays&) {}, {0, 1, 2, 1, 3, 2}, {0, 0}},
        {"vertices as given", [](MeshArrays& m) { m.vertices_unshared = false; }, {0, 1, 2, 3, 4, 5}, {0, 1}},
        {"another colour stays apart",
         [](MeshArrays& m) {
             // The colour array is per vertex, so it has six entries here, one for each unshared
             // corner.
             m.colors = std::vector<Rgba>(6, Rgba{1, 1, 1, 1});
             (*m.colors)[3] = Rgba{1, 0, 0, 1};
         },
         {0, 1, 2, 3, 4, 2},
         {0, 1}},
        {"a UV seam splits again after the weld",
         [](MeshArrays& m) {
             // Corner 3 has (0.5, 0.5) where corner 1 has (1, 0), so they part again. Corners 2
             // and 5 both have (0, 1) and stay one vertex.
             m.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {1, 1}, {0, 1}};
         },
         {0, 1, 2, 3, 4, 2},
         {0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MeshArrays m = soup_of_two();
        row.change(m);
        const auto target = Target::from_mesh_arrays(std::move(m));
        ASSERT_TRUE(target.has_value());
        const TargetGeometry& g = only_piece(*target);
        EXPECT_EQ(g.indices.vector(), row.indices);
        // The largest index plus one equals the vertex count, so no unused vertex is left at the
        // end.
        EXPECT_EQ(g.positions.size(), *std::max_element(row.indices.begin(), row.indices.end()) + 1);
        EXPECT_EQ(g.triangle_component.vector(), row.components);
        EXPECT_TRUE(validate_geometry(g));
    }
}

TEST(CreateTarget, WeldedSoupIsOneComponentThatSplits) {
    MeshArrays fan = separate_triangles(0);
    for (std::uint32_t t = 0; t < 1000; ++t) {
        // A fan around the origin, each triangle written with its own corners.
        const float a = float(t) * 0.001f, b = float(t + 1) * 0.001f;
        // The end angle of one triangle and the start angle of the next come from the same
        // product, so their rim points are equal to the bit and can weld. A running sum or a
        // different formula for either could break that.
        fan.positions.insert(fan.positions.end(),
                             {{0, 0, 0}, {std::cos(a), std::sin(a), 0}, {std::cos(b), std::sin(b), 0}});
        fan.indices.insert(fan.indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
        fan.face_sizes.push_back(3);
    }
    fan.vertices_unshared = true;
    const auto welded = Target::from_mesh_arrays(std::move(fan));
    ASSERT_TRUE(welded.has_value());
    // The fan spans one radian and doesn't close, so 1000 triangles have 1001 rim points, plus the
    // centre.
    EXPECT_EQ(only_piece(*welded).positions.size(), 1002u);
    const auto groups = component_groups(*welded);
    ASSERT_TRUE(groups.has_value());
    EXPECT_EQ(groups->size(), 1u);
}

TEST(CreateTarget, PiecesAtTheSizeLimitCutAlongTheWidestAxis) {
    // A small limit lets a handful of triangles show the cut; exactly 10 must remain whole.
    const TargetCreationOptions options{.max_piece_triangles = 10};
    const auto ten = create_target(separate_triangles(10, 2, 2), options);
    ASSERT_TRUE(ten.has_value());
    EXPECT_EQ(ten->pieces()->size(), 1u);

    // 11 triangles along x and y equally (x wins the tie), listed from the
    // largest x down: the first listed, with the largest x, goes alone.
    MeshArrays m = separate_triangles(11, 2, 2);
    // The indices still count upwards, so reversing the positions puts the triangle with the
    // largest x first. Each triangle's corner order is reversed too, which doesn't matter here.
    std::reverse(m.positions.begin(), m.positions.end());
    const auto eleven = create_target(std::move(m), options);
    ASSERT_TRUE(eleven.has_value());
    const TargetMeshPieces& pieces = *eleven->pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].triangle_count(), 10u);
    ASSERT_EQ(pieces[1].triangle_count(), 1u);
    float lone_min_x = std::numeric_limits<float>::infinity();
    for (const Vec3& p : pieces[1].positions) lone_min_x = std::min(lone_min_x, p.x);
    // The tenth triangle reaches x = 19 and the lone one begins at 20, so the pieces don't overlap
    // in x. A cut by list order instead of position would fail here.
    for (const Vec3& p : pieces[0].positions) EXPECT_LT(p.x, lone_min_x);
    for (const TargetGeometry& piece : pieces) {
        EXPECT_TRUE(validate_geometry(piece));
        EXPECT_NE(piece.bvh, nullptr);
    }
}

TEST(Clusterizer, ClusterSizesAtTheLimit) {
    // 8192 triangles fit in one cluster. One more forces a halving, with the odd triangle in the
    // second half. 20000 is halved to 10000, still too many, and halved again to 5000.
    for (const auto& [triangles, sizes] :
         std::vector<std::pair<std::uint32_t, std::vector<std::uint64_t>>>{{8192, {8192}},
                                                                           {8193, {4096, 4097}},
                                                                           {20000, {5000, 5000, 5000, 5000}}}) {
        SCOPED_TRACE(triangles);
        MeshArrays m = separate_triangles(triangles);
        const TargetGeometry g = TargetClusterizer::build(std::move(m), std::vector<std::uint8_t>(triangles, 0));
        std::vector<std::uint64_t> got;
        std::uint64_t next = 0;
        for (const TargetCluster& c : g.clusters) {
            got.push_back(c.triangle_count);
            // The clusters cover the triangles in order, without gaps or overlaps.
            EXPECT_EQ(c.first_triangle, next);
            // Nothing is hidden yet, so both counts start equal.
            EXPECT_EQ(c.visible_count, c.triangle_count);
            next += c.triangle_count;
        }
        EXPECT_EQ(got, sizes);
    }
}

TEST(Clusterizer, SplitAxisFollowsTheWidestCentroidExtent) {
    // Triangle i sits at (x(i), y(i)); x and y are each a permutation or a
    // constant, so the two halves are separated along the chosen axis only.
    constexpr std::uint32_t n = 8193;
    // 7919 and 8193 have no common factor, so i -> i * 7919 mod n visits each value from 0 to 8192
    // once. The largest product is about 65 million and fits in 32 bits.
    const auto shuffled = [](std::uint32_t i) { return float((i * 7919u) % n); };
    const auto ordered = [](std::uint32_t i) { return float(i); };
    const auto zero = [](std::uint32_t) { return 0.0f; };
    struct Row {
        const char* name;
        std::function<float(std::uint32_t)> x, y;
        int axis;
    };
    // The shuffled axis has the same extent as the ordered one but no relation to list order. If
    // the split took the other axis, or simply cut the list, the halves would overlap along a
    // shuffled x.
    const std::vector<Row> rows = {{"line along y", zero, ordered, 1},
                                   {"equal extents choose x", ordered, shuffled, 0},
                                   {"equal extents, y ordered", shuffled, ordered, 0},
                                   {"wider y", ordered, [](std::uint32_t i) { return 2.0f * float(i); }, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MeshArrays m;
        for (std::uint32_t i = 0; i < n; ++i) {
            const Vec3 p{row.x(i), row.y(i), 0};
            // Legs of 0.1 are shorter than the spacing of 1, so neighbouring triangles can't touch
            // across the cut.
            m.positions.insert(m.positions.end(), {p, p + Vec3{0.1f, 0, 0}, p + Vec3{0, 0.1f, 0}});
            m.indices.insert(m.indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
        }
        const TargetGeometry g = TargetClusterizer::build(std::move(m), std::vector<std::uint8_t>(n, 0));
        ASSERT_EQ(g.clusters.size(), 2u);
        const auto coord = [&](const Vec3& p) { return row.axis == 0 ? p.x : p.y; };
        // Strictly less: the two boxes must be apart along the expected axis.
        EXPECT_LT(coord(g.clusters[0].bounds_max), coord(g.clusters[1].bounds_min));
    }
}

TEST(Clusterizer, ReorderKeepsPerTriangleDataWithItsTriangleInsideItsBox) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-100, 100);
    constexpr std::uint32_t n = 30000;
    MeshArrays m;
    m.uvs.emplace();
    std::vector<std::uint8_t> components(n);
    for (std::uint32_t t = 0; t < n; ++t) {
        const Vec3 base{coord(rng), coord(rng), coord(rng)};
        m.positions.insert(m.positions.end(), {base, base + Vec3{1, 0, 0}, base + Vec3{0, 1, float(t % 3)}});
        m.indices.insert(m.indices.end(), {3 * t, 3 * t + 1, 3 * t + 2});
        // The uv of each corner names its triangle and corner.
        for (std::uint32_t c = 0; c < 3; ++c) m.uvs->push_back({float(t), float(c)});
        // Labels from 0 to 250 stay clear of the byte value 255 that marks shared labels.
        components[t] = std::uint8_t(t % 251);
    }
    // Passed as copies, because the original arrays are needed below for comparison.
    const TargetGeometry g = TargetClusterizer::build(m, components);
    ASSERT_TRUE(validate_geometry(g));
    // 30000 triangles can't fit in three clusters of 8192; four is the least possible.
    EXPECT_GT(g.clusters.size(), 3u);
    for (const TargetCluster& c : g.clusters) {
        for (std::uint64_t p = c.first_triangle; p < c.first_triangle + c.triangle_count; ++p) {
            // Reads back which input triangle now sits at position p. Integers up to 30000 are
            // exact in a float, so the number survives the round trip.
            const auto t = std::uint32_t((*g.uvs)[3 * p].x);
            EXPECT_EQ(g.triangle_component[p], t % 251);
            for (std::uint32_t k = 0; k < 3; ++k) {
                // Only whole triangles move: the vertex numbers and the order of the three corners
                // stay as they were.
                EXPECT_EQ(g.indices[3 * p + k], m.indices[3 * t + k]);
                EXPECT_EQ((*g.uvs)[3 * p + k].y, float(k));
                const Vec3 q = g.positions[g.indices[3 * p + k]];
                // The bounds are inclusive, as the outermost vertices lie on the box itself.
                EXPECT_TRUE(q.x >= c.bounds_min.x && q.y >= c.bounds_min.y && q.z >= c.bounds_min.z);
                EXPECT_TRUE(q.x <= c.bounds_max.x && q.y <= c.bounds_max.y && q.z <= c.bounds_max.z);
            }
        }
    }
}

TEST(ColorByte, ScalesClampsAndTruncates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.999 * 255 = 254.7 becomes 254, so the result is truncated, not rounded. The rows with NaN
    // and 1e30 matter because C++ leaves the conversion of such floats to an integer undefined;
    // they need an answer before the cast.
    for (const auto& [in, out] : std::vector<std::pair<float, int>>{{0.5f, 127},
                                                                    {1.0f, 255},
                                                                    {1.5f, 255},
                                                                    {-0.2f, 0},
                                                                    {0.0f, 0},
                                                                    {nan, 0},
                                                                    {0.999f, 254},
                                                                    {1e30f, 255}}) {
        EXPECT_EQ(color_byte(in), out) << in;
    }
}

TEST(Triangulate, FanOfEachFaceWithItsCornerData) {
    MeshArrays m =
        polygons({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3, 4}, {0, 1}, {1, 2, 4}});
    m.uvs = std::vector<Vec2>(10);
    // Each texture coordinate holds its own corner number, so the result shows where every corner
    // came from.
    for (std::size_t c = 0; c < 10; ++c) (*m.uvs)[c] = {float(c), 0};
    m.material_indices = std::vector<std::uint32_t>{7, 8, 9};
    triangulate(m);
    // Five corners give three triangles around the first one, two corners give none, and a
    // triangle stays as it is: four in all.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 1, 2, 4}));
    EXPECT_EQ(m.face_sizes, (std::vector<std::uint16_t>(4, 3)));
    // The first face's material is repeated for its three triangles, and material 8 goes with the
    // two-corner face.
    EXPECT_EQ(*m.material_indices, (std::vector<std::uint32_t>{7, 7, 7, 9}));
    std::vector<float> corner;
    for (const Vec2& uv : *m.uvs) corner.push_back(uv.x);
    // Corners 5 and 6 are gone with that face, so the last triangle must read from 7 onwards.
    // Advancing by triangles written instead of corners read would shift it.
    EXPECT_EQ(corner, (std::vector<float>{0, 1, 2, 0, 2, 3, 0, 3, 4, 7, 8, 9}));
}

}  // namespace
}  // namespace tv::target
