// Vertex constraints (UV grid and pixel, symmetry plane, target) and
// neighbour rings.

#include "document/update/constraints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "document/update/update_pass.h"
#include "support/mesh_builders.h"
#include "update_test_support.h"

namespace tv::document {
namespace {

using editmesh::kNone;
using editmesh::Mesh;
using test_support::mesh_target;
using test_support::object_with;
using test_support::square_piece;
using test_support::triangle_piece;
using tv::test_support::grid;
using tv::test_support::polygon;

// The corners of grid(2, 2) that enter its centre vertex 4.
std::vector<editmesh::HalfEdgeId> centre_corners(const Mesh& mesh) {
    // The scan runs in half-edge order, so entry 0 is the same corner on each call while the
    // topology is unchanged. Boundary half-edges have no face and carry no corner, hence the kNone
    // check.
    std::vector<editmesh::HalfEdgeId> corners;
    for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h)
        if (mesh.topology.hcon[h].vertex == 4 && mesh.topology.hcon[h].face != kNone) corners.push_back(h);
    return corners;
}

// Gives the corners at the centre one common UV, then rebuilds the UV vertex table. The table is
// stored data, so it has to be built after the UVs are written and before centre_uv_vertex reads
// an index from it.
Object uv_object(Vec2 uv) {
    Object o = object_with(grid(2, 2));
    Mesh& mesh = o.editmesh.source_mesh;
    for (const auto h : centre_corners(mesh)) mesh.hdata.uvs[h] = uv;
    mesh.vdata.uv_vertices = mesh.build_uv_vertices();
    return o;
}

// Takes the first UV vertex in the range of mesh vertex 4. With one UV on all its corners, as
// uv_object sets up, that entry stands for the whole centre.
std::uint32_t centre_uv_vertex(const Object& o) {
    return o.editmesh.source_mesh.vdata.uv_vertices.vertex_ranges[4].first;
}

// One snapping case. The mode only matters when pixel is set, and both step sizes are per axis, so
// a row can make a single axis unusable.
struct UvRow {
    std::string name;
    bool grid;
    bool pixel;
    SnapUVPixel mode;
    Vec2 grid_step;
    Vec2 pixel_size;
    Vec2 expected;
};

TEST(UvConstraints, GridAndPixelSnapMoveEveryCornerOfTheUvVertex) {
    const Vec2 q = {0.125f, 0.125f};
    // Traced from the start (0.3, 0.7): on the grid 0.3 / 0.25 = 1.2 rounds to 1, giving 0.25, and
    // 2.8 rounds to 3, giving 0.75. For a pixel centre, 0.3 / 0.125 = 2.4 lies in pixel 2, so 2.5
    // * 0.125 = 0.3125. In "pixel after grid" v goes 0.7, 0.75, 0.8125; the reverse order would
    // end at 0.75. A zero on one axis turns off the snap for both axes, while an infinite step
    // spares only its own axis.
    const std::vector<UvRow> rows = {
        {"grid", true, false, SnapUVPixel::Corner, {0.25f, 0.25f}, q, {0.25f, 0.75f}},
        {"pixel centre", false, true, SnapUVPixel::Center, {0.25f, 0.25f}, q, {0.3125f, 0.6875f}},
        {"pixel corner", false, true, SnapUVPixel::Corner, {0.25f, 0.25f}, q, {0.25f, 0.75f}},
        {"pixel after grid", true, true, SnapUVPixel::Center, {0.25f, 0.25f}, q, {0.3125f, 0.8125f}},
        {"both off", false, false, SnapUVPixel::Corner, {0.25f, 0.25f}, q, {0.3f, 0.7f}},
        {"zero grid step", true, false, SnapUVPixel::Corner, {0.0f, 0.25f}, q, {0.3f, 0.7f}},
        {"zero pixel size", false, true, SnapUVPixel::Corner, {0.25f, 0.25f}, {0.125f, 0.0f}, {0.3f, 0.7f}},
        // From 32 divisions on the step is infinite: that axis is left alone
        // rather than written as NaN.
        {"infinite step on u",
         true,
         false,
         SnapUVPixel::Corner,
         {std::numeric_limits<float>::infinity(), 0.25f},
         q,
         {0.3f, 0.75f}},
    };
    for (const UvRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The constraint writes into the mesh, so each row needs a new object that starts from the
        // unsnapped UV.
        Object o = uv_object({0.3f, 0.7f});
        o.snap_settings.uv2d_grid = row.grid;
        o.snap_settings.uv2d_pixel = row.pixel;
        o.snap_settings.uv2d_pixel_mode = row.mode;
        // The steps are put straight into the cache, which lets a row use values such as zero or
        // infinity without deriving them from other settings.
        o.constraint_cache.uv_grid_step = row.grid_step;
        o.constraint_cache.uv_pixel_size = row.pixel_size;
        apply_vertex_constraints(o, kConstrainUvVertex, centre_uv_vertex(o));
        const Mesh& mesh = o.editmesh.source_mesh;
        for (const auto h : centre_corners(mesh)) {
            EXPECT_FLOAT_EQ(mesh.hdata.uvs[h].x, row.expected.x) << "corner " << h;
            EXPECT_FLOAT_EQ(mesh.hdata.uvs[h].y, row.expected.y) << "corner " << h;
        }
    }
}

TEST(UvConstraints, HiddenSurroundingsAndBadIndicesChangeNothing) {
    struct Row {
        std::string name;
        std::uint32_t hidden_faces;  // faces 0 .. n - 1 of grid(2, 2) hidden
        bool snapped;
    };
    // One visible face around the vertex is enough for snapping; only when all four are hidden
    // does the vertex stay put.
    const std::vector<Row> rows = {{"all four faces hidden", 4, false},
                                   {"one face visible", 3, true},
                                   {"none hidden", 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Object o = uv_object({0.3f, 0.7f});
        o.snap_settings.uv2d_grid = true;
        o.constraint_cache.uv_grid_step = {0.25f, 0.25f};
        for (std::uint32_t f = 0; f < row.hidden_faces; ++f)
            o.editmesh.source_mesh.fdata.flags[f] |= editmesh::kFaceHidden;
        apply_vertex_constraints(o, kConstrainUvVertex, centre_uv_vertex(o));
        const Vec2 uv = o.editmesh.source_mesh.hdata.uvs[centre_corners(o.editmesh.source_mesh)[0]];
        // Exact comparison works here because 0.25 and 0.75 have exact float values.
        EXPECT_EQ(uv == (Vec2{0.25f, 0.75f}), row.snapped);
    }
    Object o = uv_object({0.3f, 0.7f});
    o.snap_settings.uv2d_grid = true;
    o.constraint_cache.uv_grid_step = {0.25f, 0.25f};
    const Mesh before = o.editmesh.source_mesh.clone();
    // The UV vertex count is the first index past the end. Comparing the whole mesh with the clone
    // shows that no other corner was written in its place.
    apply_vertex_constraints(o, kConstrainUvVertex, o.editmesh.source_mesh.vdata.uv_vertices.uv_vertex_count());
    EXPECT_EQ(o.editmesh.source_mesh, before);
}

// Builds a frame that mirrors across x = plane_x. Column 3 holds the translation, and the inverse
// carries its negative, so the two must be changed together. Overwriting it matters even for
// plane_x = 0, since a new Symmetry starts with a translation of 0.01.
Symmetry frame_x(float plane_x) {
    Symmetry s;
    s.axis_enabled = {true, false, false};
    s.local_space[3] = {plane_x, 0.0f, 0.0f, 1.0f};
    s.local_space_inv[3] = {-plane_x, 0.0f, 0.0f, 1.0f};
    return s;
}

// The mesh is given as a function, so each row builds its own when it runs and no edit carries
// over to another row.
struct SymmetryClampRow {
    std::string name;
    std::function<Mesh()> mesh;
    editmesh::VertexId vertex;
    bool snap_symmetry;
    Symmetry symmetry;
    Vec3 expected;
};

TEST(VertexConstraints, SymmetryClampPutsStrayBoundaryVerticesOnThePlane) {
    // The corners of quad_across average x = 0.495, so its face lies on the positive side of x = 0
    // and the corners at -0.01 are the stray ones. Against x = 0.5 the average is 0.005 below the
    // plane, which swaps the sides.
    const auto quad_across = [] { return polygon({{-0.01f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-0.01f, 1, 0}}); };
    const auto quad_left = [] { return polygon({{-1, 0, 0}, {0.01f, 0, 0}, {0.01f, 1, 0}, {-1, 1, 0}}); };
    // Vertex 0 lies at y = 0, on the y plane already, so the enabled axis has nothing to move and
    // x has to keep its -0.01.
    Symmetry y_only = frame_x(0.0f);
    y_only.axis_enabled = {false, true, false};
    const std::vector<SymmetryClampRow> rows = {
        {"stray boundary vertex", quad_across, 0, true, frame_x(0.0f), {0, 0, 0}},
        {"vertex on the face's side stays", quad_across, 1, true, frame_x(0.0f), {1, 0, 0}},
        {"face on the negative side", quad_left, 1, true, frame_x(0.0f), {0, 0, 0}},
        // In a frame whose plane is x = 0.5 the face lies mostly on the
        // negative side, so its corner at x = 1 is the stray one.
        {"plane of a moved frame", quad_across, 1, true, frame_x(0.5f), {0.5f, 0, 0}},
        {"symmetry snapping off", quad_across, 0, false, frame_x(0.0f), {-0.01f, 0, 0}},
        {"axis not enabled", quad_across, 0, true, y_only, {-0.01f, 0, 0}},
        {"interior vertex never clamped",
         [] {
             // Vertex 4 normally sits at (1, 1, 0). At x = -0.5 it is well across the plane, yet
             // it is surrounded by faces, and only boundary vertices are clamped.
             Mesh m = grid(2, 2);
             m.vdata.positions[4].x = -0.5f;
             return m;
         },
         4,
         true,
         frame_x(0.0f),
         {-0.5f, 1, 0}},
    };
    for (const SymmetryClampRow& row : rows) {
        SCOPED_TRACE(row.name);
        Object o = object_with(row.mesh());
        o.snap_settings.rt_symmetry = row.snap_symmetry;
        // The clamp follows the object's working_symmetry, so the row's frame goes there and not
        // into the symmetry stored with the edit mesh.
        o.working_symmetry = row.symmetry;
        apply_vertex_constraints(o, kConstrainVertex, row.vertex);
        const Vec3 p = o.editmesh.source_mesh.vdata.positions[row.vertex];
        EXPECT_NEAR(p.x, row.expected.x, 1e-6f);
        EXPECT_NEAR(p.y, row.expected.y, 1e-6f);
        EXPECT_NEAR(p.z, row.expected.z, 1e-6f);
    }
}

struct TargetRow {
    std::string name;
    SnapTargetGeomety geometry;
    Vec3 start;
    Vec3 expected;
};

TEST(VertexConstraints, TargetProjectionByFaceCornerOrEdge) {
    // From (1, 0.5, 2) the squared distances to the corners are 5.25, 13.25 and 17.25, so the
    // origin wins; from (3, 0.5, 2) the first two swap and (4, 0, 0) wins. For edges, (0.5, 2, 2)
    // is 0.5 away from x = 0 in the plane, nearer than the slanted edge at about 1.06, which gives
    // (0, 2, 0).
    const std::vector<TargetRow> rows = {
        {"face", SnapTargetGeomety::Face, {1, 0.5f, 2}, {1, 0.5f, 0}},
        {"nearest corner", SnapTargetGeomety::Vertex, {1, 0.5f, 2}, {0, 0, 0}},
        {"nearest corner, second", SnapTargetGeomety::Vertex, {3, 0.5f, 2}, {4, 0, 0}},
        {"nearest edge point", SnapTargetGeomety::Edge, {1, 0.5f, 2}, {1, 0, 0}},
        {"nearest edge point, third edge", SnapTargetGeomety::Edge, {0.5f, 2, 2}, {0, 2, 0}},
    };
    for (const TargetRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A vertex without half-edge: projected all the same.
        Object o = object_with(Mesh{});
        const auto v = o.editmesh.source_mesh.add_vertex(row.start);
        o.snap_settings.rt_target_geometry = row.geometry;
        o.target = mesh_target({triangle_piece({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}})});
        // The search structures have to be built after the target is assigned and before the
        // constraint runs; a piece without one counts as pending and stops the projection.
        build_target_bvhs(o);
        apply_vertex_constraints(o, kConstrainVertex, v);
        const Vec3 p = o.editmesh.source_mesh.vdata.positions[v];
        EXPECT_NEAR(p.x, row.expected.x, 1e-6f);
        EXPECT_NEAR(p.y, row.expected.y, 1e-6f);
        EXPECT_NEAR(p.z, row.expected.z, 1e-6f);
    }
}

TEST(VertexConstraints, NearestPieceWinsAndPendingPiecesStopTheProjection) {
    struct Row {
        std::string name;
        float start_z;
        bool make_second_pending;
        float expected_z;
    };
    // The pieces lie at z = -1 and z = 1. A start at 0.2 is 1.2 from the first and 0.8 from the
    // second, so the second wins. At 0 both are 1 away and the earlier piece is kept.
    const std::vector<Row> rows = {
        {"second piece strictly nearer", 0.2f, false, 1.0f},
        {"equal distance: the first piece", 0.0f, false, -1.0f},
        {"a pending piece: no projection", 0.2f, true, 0.2f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Object o = object_with(Mesh{});
        const auto v = o.editmesh.source_mesh.add_vertex({0, 0, row.start_z});
        o.target = mesh_target({square_piece(-1.0f, 1.0f), square_piece(1.0f, 1.0f)});
        build_target_bvhs(o);
        // Swapping in a new piece after the build leaves it without a search structure. Done
        // before build_target_bvhs, the piece would be built like the other and the row would test
        // nothing.
        if (row.make_second_pending) o.target->pieces()->at(1) = square_piece(1.0f, 1.0f);
        apply_vertex_constraints(o, kConstrainVertex, v);
        EXPECT_EQ(o.editmesh.source_mesh.vdata.positions[v].z, row.expected_z);
    }
}

TEST(VertexConstraints, HiddenSurroundingsNoTargetOrBadIndexChangeNothing) {
    struct Row {
        std::string name;
        std::function<void(Object&)> setup;
        editmesh::VertexId vertex;
    };
    const std::vector<Row> rows = {
        {"all faces hidden",
         [](Object& o) {
             for (auto& f : o.editmesh.source_mesh.fdata.flags) f |= editmesh::kFaceHidden;
         },
         4},
        {"no target", [](Object& o) { o.target.reset(); }, 4},
        {"Gaussian-splat target", [](Object& o) { o.target = target::Target{target::GaussSplat{}}; }, 4},
        {"vertex out of range", [](Object&) {}, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Object o = object_with(grid(2, 2));
        // The target lies at z = -1, below the grid at z = 0, so a projection that went ahead by
        // mistake would move the vertex and show up in the comparison.
        o.target = mesh_target({square_piece(-1.0f, 5.0f)});
        build_target_bvhs(o);
        row.setup(o);
        // The clone is taken after setup, so the hidden flags that setup adds are part of the
        // expected state.
        const Mesh before = o.editmesh.source_mesh.clone();
        apply_vertex_constraints(o, kConstrainVertex, row.vertex);
        EXPECT_EQ(o.editmesh.source_mesh, before);
    }
}

// A query and its expected ring. Kind 0 means a mesh vertex and kind 1 a UV vertex, both for the
// queried index and in the entries returned.
struct RingRow {
    std::string name;
    std::function<Mesh()> mesh;
    bool uv_space;
    std::uint32_t kind;
    std::uint32_t index;
    std::vector<RingEntry> expected;  // any order
};

TEST(VertexRing, ListsNeighboursIn3dAndUvSpace) {
    const auto centre = [] {
        Mesh m = grid(2, 2);
        m.vdata.uv_vertices = m.build_uv_vertices();
        return m;
    };
    // grid(1, 1) has vertices 0 to 3, so the added one gets index 4 and has no edges.
    const auto lone_vertex = [] {
        Mesh m = grid(1, 1);
        m.add_vertex({5, 5, 5});
        return m;
    };
    const std::uint32_t centre_uv = centre().vdata.uv_vertices.vertex_ranges[4].first;
    const auto uv_of = [&](editmesh::VertexId v) {
        return RingEntry{1, centre().vdata.uv_vertices.vertex_ranges[v].first};
    };
    // Only vertices joined by an edge belong to a ring: around 4 these are 1, 3, 5 and 7, not the
    // diagonal 0, 2, 6 and 8. The space and the kind must agree; asking for a UV ring of a mesh
    // vertex, or the reverse, gives an empty ring.
    const std::vector<RingRow> rows = {
        {"interior vertex of valence 4", centre, false, 0, 4, {{0, 1}, {0, 3}, {0, 5}, {0, 7}}},
        {"boundary corner with one face", [] { return grid(1, 1); }, false, 0, 0, {{0, 1}, {0, 2}}},
        {"vertex without edges", lone_vertex, false, 0, 4, {}},
        {"vertex out of range", centre, false, 0, 9, {}},
        {"UV ring of an interior UV vertex", centre, true, 1, centre_uv, {uv_of(1), uv_of(3), uv_of(5), uv_of(7)}},
        {"UV ring of a vertex", centre, true, 0, 4, {}},
        {"3D ring of a UV vertex", centre, false, 1, centre_uv, {}},
    };
    for (const RingRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Mesh mesh = row.mesh();
        const VertexRing ring = gather_vertex_ring(mesh, row.uv_space, row.kind, row.index);
        std::vector<RingEntry> actual(ring.begin(), ring.end());
        std::vector<RingEntry> expected = row.expected;
        // Orders by kind, then by id, so equal sets of entries sort to equal lists. A duplicated
        // neighbour still fails, because the lists then differ in length.
        const auto by_id = [](RingEntry a, RingEntry b) { return a.kind != b.kind ? a.kind < b.kind : a.id < b.id; };
        std::sort(actual.begin(), actual.end(), by_id);
        std::sort(expected.begin(), expected.end(), by_id);
        EXPECT_EQ(actual, expected);
    }
}

}  // namespace
}  // namespace tv::document
