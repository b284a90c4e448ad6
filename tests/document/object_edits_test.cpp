// Object-level edits: element moves, camera-facing faces and face deletion,
// with the flags they raise.

#include "document/update/object_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/model.h"
#include "document/update/update_pass.h"
#include "support/mesh_builders.h"
#include "update_test_support.h"

namespace tv::document {
namespace {

using editmesh::Mesh;
using editmesh::VertexId;
using test_support::object_with;
using tv::test_support::face_vertices;
using tv::test_support::grid;
using tv::test_support::same_cycle;

// Runs the object edits on tiny meshes and checks the resulting geometry together with the flags
// and change marks left on the object. clear_marks lowers those marks before an edit, so that
// whatever is up afterwards was raised by it. The camera-facing tests take their view from
// front_view, and one of them goes on through the model's update pass to see what the pass
// rebuilds and records. Where an edit must be refused, the mesh is compared with a clone taken
// before the call.
void clear_marks(Object& o) {
    o.update_flags = ObjectUpdateFlags{false, false, false, false, false, false, false, false};
    o.changes = ObjectChanges{false, false, false, false, false, false};
}

// Three points in the xy plane, seen by a camera on +z looking down -z.
Object three_points() {
    Mesh mesh;
    mesh.add_vertex({0, 0, 0});
    mesh.add_vertex({1, 0, 0});
    mesh.add_vertex({0, 1, 0});
    return object_with(std::move(mesh));
}

// The odd size puts the centre of the view on a whole pixel, 50 of 0 to 100, which the edge-on
// test needs for an area of exactly 0.
ViewportView front_view() { return {Camera{}, 101, 101}; }

TEST(AddFaceFacingCamera, EitherWindingGivesAFaceTowardsTheViewer) {
    // The first order is counter-clockwise seen from the camera. The other three are the same
    // clockwise cycle, 0 to 2 to 1, begun at different corners, so they must come out reversed.
    const std::vector<std::vector<VertexId>> orders = {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        Object o = three_points();
        clear_marks(o);
        const auto f = add_face_facing_camera(o, order, front_view());
        ASSERT_TRUE(f.has_value());
        // Counter-clockwise seen from +z.
        EXPECT_TRUE(same_cycle(face_vertices(o.editmesh.source_mesh, *f), {0, 1, 2}));
        EXPECT_TRUE(o.changes.topology_changed && o.changes.render_data_stale);
    }
}

// The edit reaches the update pass through the change marks it folds with
// the mesh's record: the pass rebuilds what depends on the topology and
// records the new face alone.
TEST(AddFaceFacingCamera, TheNextPassRecordsTheFaceAndRebuildsTheTopologysData) {
    Model model;
    model.objects.push_back(three_points());
    Object& o = model.objects[0];
    // Vertex 3 is for the second face, 1, 3, 2. That face runs along the edge between 1 and 2 in
    // the opposite direction to the first one, so the two can share it.
    o.editmesh.source_mesh.add_vertex({1, 1, 0});
    model.update_object_meshes(false);
    ASSERT_TRUE(add_face_facing_camera(o, std::vector<VertexId>{0, 1, 2}, front_view()).has_value());
    model.update_object_meshes(false);
    // Taken after the pass that recorded the first face, so the edits read from here on hold what
    // the last pass adds and nothing earlier.
    const std::uint64_t serial = o.cage_edits.end_serial();
    const auto f = add_face_facing_camera(o, std::vector<VertexId>{1, 3, 2}, front_view());
    ASSERT_TRUE(f.has_value());
    EXPECT_FALSE(o.update_flags.texture_tiles_dirty) << "raised by the pass, from the mark";
    model.update_object_meshes(false);
    const editmesh::MeshEdits edits = o.cage_edits.edits_since(serial);
    // A record marked whole would not name single faces, so the face list below has a meaning only
    // when this is false.
    ASSERT_FALSE(edits.whole);
    EXPECT_EQ(edits.faces, (std::vector<editmesh::FaceId>{*f}));
    EXPECT_EQ(o.editmesh.source_mesh.fdata.uv_islands.size(), 2u) << "the UV islands were derived again";
    EXPECT_EQ(o.preview_mesh.face_count(), 2u);
    EXPECT_FALSE(o.update_flags.topology_dirty);
}

TEST(AddFaceFacingCamera, EdgeOnOutlineIsReversed) {
    // Orthographic, two units wide on 101 pixels: x = -0.5, 0, 0.5 land on
    // pixels 25, 50, 75 and y = 0 on row 50, so the signed area is exactly 0.
    Mesh mesh;
    mesh.add_vertex({-0.5f, 0, 0});
    mesh.add_vertex({0, 0, -1});
    mesh.add_vertex({0.5f, 0, 0});
    Object o = object_with(std::move(mesh));
    ViewportView view = front_view();
    view.camera.projection = {ProjectionKind::Orthographic, 2.0f};
    const auto f = add_face_facing_camera(o, std::vector<VertexId>{0, 1, 2}, view);
    ASSERT_TRUE(f.has_value());
    // An area of 0 does not count as facing the viewer, so the order 0, 1, 2 is turned round just
    // as a clockwise one would be.
    EXPECT_TRUE(same_cycle(face_vertices(o.editmesh.source_mesh, *f), {2, 1, 0}));
}

TEST(AddFaceFacingCamera, RefusalsLeaveTheMeshAndFlagsAlone) {
    struct Row {
        std::string name;
        std::vector<VertexId> vertices;
    };
    // The mesh has vertices 0 to 2, so 7 has no position. The repeated vertex row has three
    // entries, all in range, and so gets past a check of the length or the range alone.
    const std::vector<Row> rows = {
        {"two corners", {0, 1}},
        {"no corners", {}},
        {"vertex without position", {0, 1, 7}},
        {"repeated vertex", {0, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Object o = three_points();
        clear_marks(o);
        const Mesh before = o.editmesh.source_mesh.clone();
        EXPECT_FALSE(add_face_facing_camera(o, row.vertices, front_view()).has_value());
        EXPECT_EQ(o.editmesh.source_mesh, before);
        EXPECT_EQ(o.update_flags, (ObjectUpdateFlags{false, false, false, false, false, false, false, false}));
    }
}

// One call of set_element_position and which of the two watched positions it must change. With
// both flags false the call must leave positions and marks as they were.
struct MoveRow {
    std::string name;
    ElementRef element;
    bool moves_vertex;       // vertex 3 of grid(1, 1) moves
    bool moves_build_point;  // build point 1 moves
};

TEST(SetElementPosition, MovesVerticesAndBuildPointsInRangeOnly) {
    // Built with the same arguments as the mesh in each row, so a half-edge id looked up here
    // names the same half-edge there.
    const Mesh probe = grid(1, 1);
    const editmesh::HalfEdgeId into_3 = tv::test_support::halfedge(probe, 1, 3);
    // The out-of-range rows use the first index past the end: 4 for the four vertices, the
    // half-edge count itself, and 2 for the two build points. An off-by-one in the bounds check
    // would show here.
    const std::vector<MoveRow> rows = {
        {"vertex", {ElementKind::Vertex, 3}, true, false},
        {"half-edge stands for its target", {ElementKind::HalfEdge, into_3}, true, false},
        {"build point", {ElementKind::BuildPoint, 1}, false, true},
        {"vertex out of range", {ElementKind::Vertex, 4}, false, false},
        {"half-edge out of range", {ElementKind::HalfEdge, probe.halfedge_count()}, false, false},
        {"build point index equal to the count", {ElementKind::BuildPoint, 2}, false, false},
    };
    for (const MoveRow& row : rows) {
        SCOPED_TRACE(row.name);
        Object o = object_with(grid(1, 1));
        o.editmesh.build_points = {{0, 0, 0}, {1, 1, 1}};
        clear_marks(o);
        const Vec3 target{7, 8, 9};
        set_element_position(o, row.element, target);
        EXPECT_EQ(o.editmesh.source_mesh.vdata.positions[3] == target, row.moves_vertex);
        EXPECT_EQ(o.editmesh.build_points[1] == target, row.moves_build_point);
        // A vertex move marks geometry, texture tiles and render data, while a build point move
        // raises its own mark and none of these three. Neither changes the topology.
        EXPECT_EQ(o.update_flags.geometry_dirty, row.moves_vertex);
        EXPECT_EQ(o.update_flags.texture_tiles_dirty, row.moves_vertex);
        EXPECT_EQ(o.changes.render_data_stale, row.moves_vertex);
        EXPECT_EQ(o.changes.build_points_stale, row.moves_build_point);
        EXPECT_FALSE(o.update_flags.topology_dirty);
    }
}

TEST(SetElementPosition, MovedVertexIsConstrainedAndABorrowedRenderCacheIsLeftAlone) {
    Object o = object_with(grid(1, 1));
    o.target = test_support::mesh_target({test_support::square_piece(-2.0f, 10.0f)});
    // Called directly because this test does not run the update pass, and before clear_marks so
    // that any mark it might raise is lowered too.
    build_target_bvhs(o);
    clear_marks(o);
    o.render_cache_in_use = true;
    set_element_position(o, {ElementKind::Vertex, 3}, {0.5f, 0.5f, 3.0f});
    // The requested z of 3 is replaced by the target's -2, while x and y stay at 0.5.
    EXPECT_EQ(o.editmesh.source_mesh.vdata.positions[3], (Vec3{0.5f, 0.5f, -2.0f}));
    EXPECT_TRUE(o.update_flags.geometry_dirty);
    // With the render cache in use the render mark stays down, although the vertex has moved and
    // geometry_dirty is up.
    EXPECT_FALSE(o.changes.render_data_stale);
}

TEST(DeleteFace, LoneTriangleLeavesAnEmptyMesh) {
    Object o = object_with(tv::test_support::polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    clear_marks(o);
    EXPECT_TRUE(delete_face(o, 0));
    const Mesh& mesh = o.editmesh.source_mesh;
    EXPECT_EQ(mesh.vertex_count(), 0u);
    EXPECT_EQ(mesh.face_count(), 0u);
    EXPECT_EQ(mesh.edge_count(), 0u);
    EXPECT_TRUE(o.changes.topology_changed && o.changes.render_data_stale);
}

TEST(DeleteFace, KeepsTheRestValidAndRefusesAFaceOutOfRange) {
    Object o = object_with(grid(2, 1));
    ASSERT_TRUE(delete_face(o, 1));
    // A reference to the object's own mesh, so it follows later edits; the refusal check further
    // down therefore needs a real clone to compare with.
    const Mesh& mesh = o.editmesh.source_mesh;
    EXPECT_EQ(mesh.face_count(), 1u);
    // Two quads in a row have six vertices. The two on the shared edge still belong to the
    // remaining face, so four are left.
    EXPECT_EQ(mesh.vertex_count(), 4u);
    tv::test_support::expect_valid(mesh);

    clear_marks(o);
    const Mesh before = mesh.clone();
    EXPECT_FALSE(delete_face(o, 5));
    EXPECT_EQ(o.editmesh.source_mesh, before);
    EXPECT_FALSE(o.changes.topology_changed);

    // Also drops vertices that had no edges before.
    Object lone = object_with(grid(1, 1));
    // The loose vertex is the fifth, and no face uses it; deleting the one face must remove it
    // along with the four corners.
    lone.editmesh.source_mesh.add_vertex({4, 4, 4});
    ASSERT_TRUE(delete_face(lone, 0));
    EXPECT_EQ(lone.editmesh.source_mesh.vertex_count(), 0u);
}

}  // namespace
}  // namespace tv::document
