// Accepting a predicted fill patch: the accepted faces join the edit mesh,
// the rest of the preview is rebuilt, and a failing accept changes nothing.

#include "document/update/patch_accept.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "document/update/fill_preview.h"
#include "document/update/update_pass.h"
#include "support/mesh_builders.h"
#include "update_test_support.h"

namespace tv::document {
namespace {

using editmesh::Mesh;
using editmesh::VertexId;
using tv::test_support::must_add;
using tv::test_support::same_cycle;

// Two unit quads, 0..3 at y 0..1 and 4..7 at y 3..4, with a gap between.
Mesh two_quads() {
    Mesh m;
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, Vec3{0, 3, 0}, Vec3{1, 3, 0},
                         Vec3{1, 4, 0}, Vec3{0, 4, 0}})
        m.add_vertex(p);
    must_add(m, {0, 1, 2, 3});
    must_add(m, {4, 5, 6, 7});
    return m;
}

// Points: 0 = vertex 3, 1 = vertex 2, 2 and 3 new at y = 2 (lifted off the
// target), 4 = vertex 4, 5 = vertex 5, 6 new at (2, 2).
std::vector<PreviewPoint> gap_points() {
    return {PreviewPoint::existing(3),
            PreviewPoint::existing(2),
            PreviewPoint::new_point({0, 2, 0.5f}),
            PreviewPoint::new_point({1, 2, 0.5f}),
            PreviewPoint::existing(4),
            PreviewPoint::existing(5),
            PreviewPoint::new_point({2, 2, 0.5f})};
}

// Patch 1 bridges the gap with two quads; patch 2 is a triangle beside the
// upper one that shares its new point 3.
PreviewSolution gap_solution() {
    PreviewSolution s;
    s.points = std::make_shared<const std::vector<PreviewPoint>>(gap_points());
    s.faces = std::make_shared<const std::vector<SolutionFace>>(std::vector<SolutionFace>{{1, 4}, {1, 4}, {2, 3}});
    s.corners =
        std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 1, 3, 2, 2, 3, 5, 4, 3, 6, 5});
    s.aux_records = {{7, 8}};
    return s;
}

void install(Object& o, PreviewSolution s) {
    const Mesh& edit = o.editmesh.source_mesh;
    auto geometry = build_preview_topology(edit.vdata.positions, *s.points, *s.faces, *s.corners);
    ASSERT_TRUE(geometry.has_value());
    auto tags = continue_loop_tags(*s.points, geometry->topology, edit);
    o.inference.preview = std::make_shared<const InferencePreview>(
        InferencePreview::build(std::move(s), std::move(*geometry), std::move(tags), edit.face_count(),
                                edit.vertex_count(), 3));
}

Object gap_object() {
    Object o = test_support::object_with(two_quads());
    o.target = test_support::mesh_target({test_support::square_piece(0.0f, 10.0f)});
    build_target_bvhs(o);
    o.update_flags = ObjectUpdateFlags{false, false, false, false, false, false, false, false};
    o.inference.request_pending = 1;
    o.inference.inputs_changed = 0;
    return o;
}

TEST(AcceptFillPatch, AcceptedQuadsJoinTheMeshAndTheRestIsRebuilt) {
    Object o = gap_object();
    install(o, gap_solution());
    const std::uint64_t generation = o.inference.generation;

    ASSERT_TRUE(accept_fill_patch(o, 1));
    const Mesh& mesh = o.editmesh.source_mesh;
    EXPECT_EQ(mesh.vertex_count(), 10u);
    EXPECT_EQ(mesh.face_count(), 4u);
    tv::test_support::expect_valid(mesh);
    // New points become vertices in corner order: point 3 first, then 2.
    for (const auto& [v, expected] : {std::pair{8u, Vec3{1, 2, 0}}, std::pair{9u, Vec3{0, 2, 0}}}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(mesh.vdata.positions[v].z, 0.0f) << "new vertices are projected onto the target";
        EXPECT_NEAR(mesh.vdata.positions[v].x, expected.x, 1e-6f);
        EXPECT_NEAR(mesh.vdata.positions[v].y, expected.y, 1e-6f);
    }
    EXPECT_TRUE(same_cycle(tv::test_support::face_vertices(mesh, 2), {3, 2, 8, 9}));
    EXPECT_TRUE(o.changes.topology_changed && o.changes.render_data_stale);

    const InferencePreview* rest = ready_preview(o.inference.preview);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(*rest->points, (std::vector<PreviewPoint>{PreviewPoint::existing(8), PreviewPoint::existing(5),
                                                        PreviewPoint::new_point({2, 2, 0.5f})}));
    EXPECT_EQ(*rest->faces, (std::vector<SolutionFace>{{2, 3}}));
    EXPECT_EQ(*rest->corners, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(rest->aux_records, (std::vector<AuxRecord>{{7, 8}}));
    EXPECT_EQ(rest->face_id_base, 4u) << "picking ids start at the new face count";
    EXPECT_EQ(rest->vertex_id_base, 10u);
    EXPECT_EQ(rest->producer_flag, 3u);
    EXPECT_EQ(o.inference.generation, generation + 1);
    EXPECT_EQ(o.inference.request_pending, 0u);
    EXPECT_EQ(o.inference.inputs_changed, 1u);

    // The same patch again finds no face: an equal preview, the same mesh.
    const std::vector<PreviewPoint> rest_points = *rest->points;
    const Mesh after = mesh.clone();
    o.update_flags = ObjectUpdateFlags{false, false, false, false, false, false, false, false};
    o.changes.topology_changed = false;
    ASSERT_TRUE(accept_fill_patch(o, 1));
    EXPECT_EQ(o.editmesh.source_mesh, after);
    EXPECT_FALSE(o.changes.topology_changed);
    const InferencePreview* again = ready_preview(o.inference.preview);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again->points, rest_points);
    EXPECT_EQ(*again->corners, (std::vector<std::uint32_t>{0, 2, 1}));

    // The last patch leaves a ready preview without faces.
    ASSERT_TRUE(accept_fill_patch(o, 2));
    EXPECT_EQ(o.editmesh.source_mesh.face_count(), 5u);
    const InferencePreview* empty = ready_preview(o.inference.preview);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->face_count(), 0u);
    EXPECT_EQ(empty->triangles.triangle_count(), 0u);
}

TEST(AcceptFillPatch, PatchIdsBeyondAByteAreNeverAccepted) {
    Object o = gap_object();
    PreviewSolution s = gap_solution();
    s.faces = std::make_shared<const std::vector<SolutionFace>>(std::vector<SolutionFace>{{300, 4}, {300, 4}, {2, 3}});
    install(o, s);
    const Mesh before = o.editmesh.source_mesh.clone();
    ASSERT_TRUE(accept_fill_patch(o, 300 % 256));
    EXPECT_EQ(o.editmesh.source_mesh, before);
    EXPECT_EQ(ready_preview(o.inference.preview)->face_count(), 3u);
}

TEST(AcceptFillPatch, WithoutAReadyPreviewNothingHappens) {
    for (const InferencePreviewSlot& slot : {InferencePreviewSlot{}, InferencePreviewSlot{InferencePending{}}}) {
        Object o = gap_object();
        o.inference.preview = slot;
        const Mesh before = o.editmesh.source_mesh.clone();
        EXPECT_FALSE(accept_fill_patch(o, 1));
        EXPECT_EQ(o.editmesh.source_mesh, before);
        EXPECT_EQ(o.inference.generation, 0u);
        EXPECT_EQ(o.inference.request_pending, 1u);
    }
}

struct FailingRow {
    std::string name;
    std::vector<SolutionFace> faces;
    std::vector<std::uint32_t> corners;
};

// A failure part-way through a patch used to leave the faces and vertices
// added before it in the document; the accept now changes nothing at all.
TEST(AcceptFillPatch, FailingAcceptLeavesTheObjectUnchanged) {
    const std::vector<FailingRow> rows = {
        // The triangle runs 2 -> 3 along the lower quad's own side.
        {"second face conflicts with the mesh", {{1, 4}, {1, 3}}, {0, 1, 3, 2, 1, 0, 6}},
        {"face of two corners from the solver", {{1, 4}, {1, 2}}, {0, 1, 3, 2, 5, 4}},
        {"face of no corners", {{1, 4}, {1, 0}}, {0, 1, 3, 2}},
        {"corner beyond the points", {{1, 4}, {1, 3}}, {0, 1, 3, 2, 3, 6, 99}},
        {"kept face's corner beyond the points", {{1, 4}, {2, 3}}, {0, 1, 3, 2, 3, 6, 99}},
        {"corners run out", {{1, 4}, {2, 4}}, {0, 1, 3, 2, 3, 6}},
    };
    for (const FailingRow& row : rows) {
        SCOPED_TRACE(row.name);
        Object o = gap_object();
        // Built by hand: the preview's own topology would refuse some of
        // these solutions, but acceptance must not rely on that.
        auto preview = std::make_shared<InferencePreview>();
        preview->points = std::make_shared<const std::vector<PreviewPoint>>(gap_points());
        preview->faces = std::make_shared<const std::vector<SolutionFace>>(row.faces);
        preview->corners = std::make_shared<const std::vector<std::uint32_t>>(row.corners);
        o.inference.preview = std::shared_ptr<const InferencePreview>(preview);
        o.inference.preview_draw_caches[0].data = std::make_shared<int>(1);
        const Mesh before = o.editmesh.source_mesh.clone();

        EXPECT_FALSE(accept_fill_patch(o, 1));
        EXPECT_EQ(o.editmesh.source_mesh, before);
        EXPECT_EQ(o.update_flags, (ObjectUpdateFlags{false, false, false, false, false, false, false, false}));
        EXPECT_EQ(ready_preview(o.inference.preview), preview.get());
        EXPECT_EQ(o.inference.generation, 0u);
        EXPECT_NE(o.inference.preview_draw_caches[0].data, nullptr);
        EXPECT_EQ(o.inference.request_pending, 1u);
        EXPECT_EQ(o.inference.inputs_changed, 0u);
    }
}

struct PointTouchRow {
    std::string name;
    std::vector<PreviewPoint> points;
    std::vector<std::uint32_t> corners;  // one face, patch 1
    VertexId touched;
};

// The half-edge mesh takes a face that meets the rest at one vertex only;
// accepted, such a patch left a bow-tie there (two pieces joined at a
// point), which V - E + F cannot tell from a welded patch. It is refused
// and the object stays as it was.
TEST(AcceptFillPatch, APatchThatWouldMeetTheMeshAtOneVertexOnlyIsRefused) {
    const std::vector<PointTouchRow> rows = {
        {"triangle on the lower quad's corner",
         {PreviewPoint::existing(2), PreviewPoint::new_point({2, 1.5f, 0}), PreviewPoint::new_point({1.5f, 2, 0})},
         {0, 1, 2},
         2},
        // Shares the upper quad's lower edge, and runs down to the lower
        // quad's corner 2 without sharing an edge beside it.
        {"triangle on the upper quad's edge and the lower quad's corner",
         {PreviewPoint::existing(2), PreviewPoint::existing(5), PreviewPoint::existing(4)},
         {0, 1, 2},
         2},
    };
    for (const PointTouchRow& row : rows) {
        SCOPED_TRACE(row.name);
        Object o = gap_object();
        PreviewSolution s;
        s.points = std::make_shared<const std::vector<PreviewPoint>>(row.points);
        s.faces = std::make_shared<const std::vector<SolutionFace>>(std::vector<SolutionFace>{{1, 3}});
        s.corners = std::make_shared<const std::vector<std::uint32_t>>(row.corners);
        install(o, s);
        const InferencePreview* preview = ready_preview(o.inference.preview);
        const Mesh before = o.editmesh.source_mesh.clone();

        // What the refusal prevents: the face alone is welcome to the mesh.
        Mesh added = before.clone();
        std::vector<VertexId> face;
        for (const std::uint32_t p : row.corners) {
            face.push_back(row.points[p].is_new() ? added.add_vertex(row.points[p].position) : row.points[p].vertex);
        }
        ASSERT_TRUE(added.add_face(face).has_value());
        ASSERT_EQ(added.topology.vertex_fan_count(row.touched), 2u);

        EXPECT_EQ(accept_fill_patch(o, 1), std::unexpected(PatchRefusal::TouchesAtPoint));
        EXPECT_EQ(o.editmesh.source_mesh, before);
        EXPECT_EQ(o.update_flags, (ObjectUpdateFlags{false, false, false, false, false, false, false, false}));
        EXPECT_EQ(ready_preview(o.inference.preview), preview);
        EXPECT_EQ(o.inference.request_pending, 1u);
    }
}

// A bow-tie the user made is no reason to refuse a patch that welds along
// the edges of one of its fans.
TEST(AcceptFillPatch, AnEarlierBowTieDoesNotStopAWeldedPatch) {
    Object o = gap_object();
    // The lower quad's corner 2 also carries a triangle of its own.
    Mesh& mesh = o.editmesh.source_mesh;
    const VertexId a = mesh.add_vertex({2, 1.5f, 0}), b = mesh.add_vertex({1.5f, 2, 0});
    must_add(mesh, {2, a, b});
    ASSERT_EQ(mesh.topology.vertex_fan_count(2), 2u);
    install(o, gap_solution());
    ASSERT_TRUE(accept_fill_patch(o, 1));
    EXPECT_EQ(o.editmesh.source_mesh.face_count(), 5u);
    EXPECT_EQ(o.editmesh.source_mesh.topology.vertex_fan_count(2), 2u) << "the patch joined the quad's fan";
}

}  // namespace
}  // namespace tv::document
