// The inference fill preview: topology, continued ring tags, triangles and
// picking by an edge.

#include "document/update/fill_preview.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/mesh_builders.h"
#include "update_test_support.h"

namespace tv::document {
namespace {

using editmesh::kNone;
using editmesh::Mesh;
using tv::test_support::grid;

// Wraps the three lists in shared pointers to const, so copies of the returned solution point at
// the same storage. Each face takes its corners from the front of what earlier faces left, so the
// order of `faces` decides which entries of `corners` belong to which face.
PreviewSolution solution(std::vector<PreviewPoint> points, std::vector<SolutionFace> faces,
                         std::vector<std::uint32_t> corners) {
    PreviewSolution s;
    s.points = std::make_shared<const std::vector<PreviewPoint>>(std::move(points));
    s.faces = std::make_shared<const std::vector<SolutionFace>>(std::move(faces));
    s.corners = std::make_shared<const std::vector<std::uint32_t>>(std::move(corners));
    return s;
}

PreviewPoint fresh(float x, float y) { return PreviewPoint::new_point({x, y, 0.0f}); }

// Walks the `next` links from the face's first half-edge and collects the vertex of each one. The
// cap of 100 ends the walk if a broken loop never comes back to its start, so a bad topology shows
// up as a failed comparison and not as a hang.
std::vector<editmesh::VertexId> loop_of(const editmesh::Topology& t, editmesh::FaceId f) {
    std::vector<editmesh::VertexId> out;
    editmesh::HalfEdgeId h = t.fcon[f];
    do {
        out.push_back(t.hcon[h].vertex);
        h = t.hcon[h].next;
    } while (h != t.fcon[f] && out.size() < 100);
    return out;
}

TEST(BuildPreviewTopology, TwoNewTrianglesRunOppositeToTheirCornerLists) {
    // Face 0 takes corners 0, 1, 2 and face 1 takes 0, 2, 3. They share the diagonal 0 - 2, so the
    // four outer sides and that diagonal make five edges.
    const auto s = solution({fresh(0, 0), fresh(1, 0), fresh(1, 1), fresh(0, 1)}, {{0, 3}, {0, 3}}, {0, 1, 2, 0, 2, 3});
    const auto geometry = build_preview_topology({}, *s.points, *s.faces, *s.corners);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->topology.vertex_count(), 4u);
    EXPECT_EQ(geometry->topology.face_count(), 2u);
    EXPECT_EQ(geometry->topology.edge_count(), 5u);
    // The built loop runs against the corner list: 0, 1, 2 comes out as 2, 1, 0.
    EXPECT_TRUE(tv::test_support::same_cycle(loop_of(geometry->topology, 0), {2, 1, 0}));
    EXPECT_TRUE(tv::test_support::same_cycle(loop_of(geometry->topology, 1), {3, 2, 0}));
    EXPECT_EQ(geometry->positions[2], (Vec3{1, 1, 0}));
}

TEST(BuildPreviewTopology, ExistingPointsTakeTheEditMeshPosition) {
    const std::vector<Vec3> edit = {{5, 5, 5}, {6, 6, 6}};
    // Preview point 0 refers to edit vertex 1, so its position must be the second entry of `edit`,
    // (6, 6, 6). The index in the preview and the index in the edit mesh are separate numberings.
    const auto s = solution({PreviewPoint::existing(1), fresh(0, 0), fresh(1, 0)}, {{0, 3}}, {0, 1, 2});
    const auto geometry = build_preview_topology(edit, *s.points, *s.faces, *s.corners);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->positions[0], (Vec3{6, 6, 6}));
}

// One malformed solution and the error it must give. Each row breaks one rule, so the expected
// error is not in doubt.
struct FailureRow {
    std::string name;
    std::vector<PreviewPoint> points;
    std::vector<SolutionFace> faces;
    std::vector<std::uint32_t> corners;
    PreviewBuildError error;
};

TEST(BuildPreviewTopology, RefusesBadSolutionsWithoutStopping) {
    const std::vector<PreviewPoint> three = {fresh(0, 0), fresh(1, 0), fresh(0, 1)};
    // Where the numbers matter: "corners run out" has two triangles that need six corners and a
    // list of five. In the last row both faces list 0, 1, 2, so the second would claim directed
    // edges the first already holds. Corner 9 with three points gives the same error as a repeated
    // point.
    const std::vector<FailureRow> rows = {
        {"existing point beyond the edit mesh",
         {PreviewPoint::existing(2), fresh(1, 0), fresh(0, 1)},
         {{0, 3}},
         {0, 1, 2},
         PreviewBuildError::ExistingVertexOutOfRange},
        {"corners run out", three, {{0, 3}, {0, 3}}, {0, 1, 2, 0, 1}, PreviewBuildError::CornersRunOut},
        {"face of two corners", three, {{0, 2}}, {0, 1}, PreviewBuildError::FaceTooSmall},
        {"face of no corners", three, {{0, 0}}, {}, PreviewBuildError::FaceTooSmall},
        {"repeated point", three, {{0, 3}}, {0, 1, 1}, PreviewBuildError::FaceRefused},
        {"corner beyond the points", three, {{0, 3}}, {0, 1, 9}, PreviewBuildError::FaceRefused},
        {"edge used twice in one direction",
         three,
         {{0, 3}, {0, 3}},
         {0, 1, 2, 0, 1, 2},
         PreviewBuildError::FaceRefused},
    };
    // Two vertices make index 2 the first one out of range, which is what the first row refers to.
    // The other rows hold new points alone and do not depend on this mesh.
    const std::vector<Vec3> edit = {{0, 0, 0}, {1, 0, 0}};
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        const auto geometry = build_preview_topology(edit, row.points, row.faces, row.corners);
        ASSERT_FALSE(geometry.has_value());
        EXPECT_EQ(geometry.error(), row.error);
    }
}

// grid(1, 2): quads 0 (bottom) and 1 (top) with a hole above the top edge
// 4 - 5. The solution continues the column upwards: quads A and B of new
// points, capped by triangle C.
PreviewSolution column_solution() {
    // Points 0 and 1 stand for edit vertices 4 and 5, and points 2 to 6 are new. The corners split
    // into A = 0, 1, 2, 3, B = 3, 2, 4, 5 and C = 5, 4, 6. Neighbours list their shared side in
    // opposite directions (A has 2 to 3, B has 3 to 2), as two faces on one edge must.
    return solution({PreviewPoint::existing(4), PreviewPoint::existing(5), fresh(1, 3), fresh(0, 3), fresh(1, 4),
                     fresh(0, 4), fresh(0.5f, 5)},
                    {{1, 4}, {1, 4}, {1, 3}}, {0, 1, 2, 3, 3, 2, 4, 5, 5, 4, 6});
}

// `expected` holds one tag per preview face, in the order A, B, C.
struct TagRow {
    std::string name;
    std::function<Mesh()> edit;
    std::vector<std::uint16_t> expected;
};

TEST(ContinueLoopTags, TaggedRingsContinueThroughPredictedQuads) {
    // A tag packs two ring numbers: the low byte is the first ring and the high byte the second,
    // so 7 | (9 << 8) carries rings 7 and 9. `top` is the tag of the border quad that the solution
    // touches, `bottom` that of the quad beyond it.
    const auto tagged = [](std::uint16_t bottom, std::uint16_t top) {
        return [=] {
            Mesh m = grid(1, 2);
            m.fdata.loop_tags = {bottom, top};
            return m;
        };
    };
    // A ring continues when the border quad and the quad beyond it both carry it. With 9 below and
    // 7 | (9 << 8) on the border, ring 9 is the shared one and goes on. Triangle C still receives
    // the tag, as the face where the ring stops.
    const std::vector<TagRow> rows = {
        {"ring continues up to the first non-quad", tagged(7, 7), {7, 7, 7}},
        {"second ring of the border quad", tagged(9, 7 | (9 << 8)), {9, 9, 9}},
        {"the border quad's first ring wins", tagged(7 | (9 << 8), 7 | (9 << 8)), {7, 7, 7}},
        {"tags differ", tagged(5, 7), {0, 0, 0}},
        {"no tag beyond", tagged(0, 7), {0, 0, 0}},
        {"border quad untagged", tagged(7, 0), {0, 0, 0}},
        {"border face is a triangle",
         [] {
             Mesh m = grid(1, 1);  // vertices 0..3; a triangle on top edge 2 - 3
             const auto v4 = m.add_vertex({0, 2, 0});
             const auto v5 = m.add_vertex({1, 2, 0});
             tv::test_support::must_add(m, {2, 3, v5});
             tv::test_support::must_add(m, {2, v5, v4});
             // This triangle owns the edge 4 - 5, so the solution attaches here just as it does to
             // the grid. All three faces are tagged 7, which leaves the border face's shape as the
             // reason for the zeros.
             m.fdata.loop_tags = {7, 7, 7};
             return m;
         },
         {0, 0, 0}},
    };
    for (const TagRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Mesh edit = row.edit();
        const PreviewSolution s = column_solution();
        const auto geometry = build_preview_topology(edit.vdata.positions, *s.points, *s.faces, *s.corners);
        ASSERT_TRUE(geometry.has_value());
        EXPECT_EQ(continue_loop_tags(*s.points, geometry->topology, edit), row.expected);
    }
}

// Takes a solution through the whole sequence: topology, then tags, then the preview. The tags
// read both the points and the topology, so they must be computed before `s` and the geometry are
// moved into the build. The edit mesh's face and vertex counts become the id bases of the preview.
InferencePreviewSlot ready(const Mesh& edit, PreviewSolution s, std::uint8_t flag = 0) {
    auto geometry = build_preview_topology(edit.vdata.positions, *s.points, *s.faces, *s.corners);
    EXPECT_TRUE(geometry.has_value());
    auto tags = continue_loop_tags(*s.points, geometry->topology, edit);
    return std::make_shared<const InferencePreview>(InferencePreview::build(std::move(s), std::move(*geometry),
                                                                            std::move(tags), edit.face_count(),
                                                                            edit.vertex_count(), flag));
}

TEST(InferencePreviewBuild, SharesTheSolutionAndTriangulatesForPicking) {
    const Mesh edit = grid(1, 2);
    PreviewSolution s = column_solution();
    s.aux_records = {{1, 2}, {3, 4}};
    // Held before the build so that the later comparison is one of pointers: equal contents in a
    // new list would not pass.
    const auto corners = s.corners;
    const InferencePreviewSlot slot = ready(edit, s, 5);
    const InferencePreview* p = ready_preview(slot);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->corners, corners) << "the lists are shared, not copied";
    EXPECT_EQ(p->aux_records, s.aux_records);
    EXPECT_EQ(p->producer_flag, 5u);
    EXPECT_EQ(p->face_id_base, 2u);
    EXPECT_EQ(p->vertex_id_base, 6u);
    // Two triangles for each of the quads A and B and one for C.
    EXPECT_EQ(p->triangles.triangle_count(), 5u);
    ASSERT_TRUE(p->triangles.bvh.has_value());
    // The ray goes straight down at (0.5, 4.5), inside C, whose corners are (0, 4), (1, 4) and
    // (0.5, 5). The hit names the preview's own face 2, without `face_id_base` added.
    const auto hit = editmesh::MeshBvh::raycast(p->triangles, {0.5f, 4.5f, 1.0f}, {0, 0, -1});
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->face, 2u);
}

TEST(InferencePreviewBuild, EmptySolutionHasNoTrianglesAndPicksNothing) {
    const Mesh edit = grid(1, 1);
    const InferencePreviewSlot slot = ready(edit, solution({}, {}, {}));
    const InferencePreview* p = ready_preview(slot);
    // An empty solution still gives a ready preview, so callers must cope with one that has no
    // triangles and no BVH.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->triangles.triangle_count(), 0u);
    EXPECT_FALSE(p->triangles.bvh.has_value());
    EXPECT_FALSE(InferencePreview::find_face_with_edge(slot, 0, 1).has_value());
}

TEST(FindFaceWithEdge, PicksTheFirstFaceOverExistingPoints) {
    // Four edit vertices 0..3 on a line; faces: a triangle of patch 300 over
    // 0 - 1, a quad of patch 4 over 1 - 2, a triangle of patch 9 over 2 - 3
    // whose new point carries a stray vertex id 0 in its payload.
    Mesh edit;
    for (int i = 0; i < 4; ++i) edit.add_vertex({static_cast<float>(i), 0, 0});
    // No face uses this fifth vertex; it brings the vertex count to the 5 passed to the build
    // below.
    edit.add_vertex({9, 9, 9});
    PreviewSolution s =
        solution({PreviewPoint::existing(0), PreviewPoint::existing(1), PreviewPoint::existing(2),
                  PreviewPoint::existing(3), fresh(0.5f, 1), fresh(1.5f, 1), PreviewPoint{1u, {2.5f, 1, 0}, 0}},
                 {{300, 3}, {4, 4}, {9, 3}}, {0, 1, 4, 1, 2, 5, 4, 2, 6, 3});
    auto geometry = build_preview_topology(edit.vdata.positions, *s.points, *s.faces, *s.corners);
    ASSERT_TRUE(geometry.has_value());
    // The face base of 10 is set by hand, since the edit mesh has no faces. It makes a picked id
    // that includes the base easy to tell from a plain preview index.
    const InferencePreviewSlot slot =
        std::make_shared<const InferencePreview>(InferencePreview::build(s, std::move(*geometry), {}, 10, 5, 0));

    struct Row {
        std::string name;
        editmesh::VertexId a, b;
        std::optional<PickedPatch> expected;
    };
    // A pick is the face base plus the preview face, with its patch: face 1 gives {11, 4} and face
    // 2 gives {12, 9}. Face 2 lists 2, 6, 3, so 3 - 2 is the side from its last corner back to its
    // first. If point 6's payload counted as vertex 0, both 2 - 0 and 0 - 3 would wrongly match
    // that face.
    const std::vector<Row> rows = {
        {"first match has patch 300", 1, 0, std::nullopt},
        {"either direction", 2, 1, PickedPatch{11, 4}},
        {"closing side of the last face", 3, 2, PickedPatch{12, 9}},
        {"a new point's payload is not a vertex", 2, 0, std::nullopt},
        {"no such edge", 0, 3, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InferencePreview::find_face_with_edge(slot, row.a, row.b), row.expected);
    }
    // A slot with no preview and one still pending both answer as if no face had the edge, so
    // callers need not test the state first.
    EXPECT_FALSE(InferencePreview::find_face_with_edge(InferencePreviewSlot{}, 1, 2).has_value());
    EXPECT_FALSE(InferencePreview::find_face_with_edge(InferencePending{}, 1, 2).has_value());
}

TEST(ReplacePreview, RaisesTheGenerationAndEmptiesCachesNotInUse) {
    Object o;
    o.inference.preview_draw_caches[0].data = std::make_shared<int>(1);
    o.inference.preview_draw_caches[1].data = std::make_shared<int>(2);
    o.inference.preview_draw_caches[1].in_use = true;
    // Replacing with null must leave the slot in its empty state, not holding a null preview
    // pointer. The generation rises even though there was no preview before.
    replace_preview(o, nullptr);
    EXPECT_EQ(o.inference.generation, 1u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(o.inference.preview));
    EXPECT_EQ(o.inference.preview_draw_caches[0].data, nullptr);
    // The cache marked in use keeps its data through the replacement.
    EXPECT_NE(o.inference.preview_draw_caches[1].data, nullptr);
}

}  // namespace
}  // namespace tv::document
