/*
 * Checks the round trip of a mesh clone: selected faces are copied out of the model into an
 * optional, which is then mirrored, merged back or discarded. The fixture keeps that optional
 * between the calls, so a test creates the clone first and hands the same one on. Merging goes
 * through ctx and needs its undo store; the outcome is read back from object 0 and from the
 * history.
 */
#include "uv/unwrap_tasks/mesh_clone.h"

#include <gtest/gtest.h>

#include "uv/unwrap_tasks/uv_island_actions.h"
#include "uv_document.h"

namespace tv::uv {
namespace {

using editmesh::Mesh;
using editmesh::Vec3;
using test::UvDocument;

class MeshCloneTest : public UvDocument {
protected:
    std::optional<MeshClone> clone;

    // A 2 × 1 grid moved by (1, 2, 3) minus the centre of face 1, with face 1
    // selected: the selected quad's corners average to (1, 2, 3).
    void add_selected_quad() {
        Mesh mesh = test_support::grid(2, 1);
        // Face 1 spans x 1 to 2 and y 0 to 1, so its centre (1.5, 0.5, 0) lands on (1, 2, 3).
        for (Vec3& p : mesh.vdata.positions) p = p + Vec3{1.0f - 1.5f, 2.0f - 0.5f, 3.0f};
        mesh.fdata.flags[1] |= editmesh::kFaceSelected;
        add_object(std::move(mesh));
    }
};

TEST_F(MeshCloneTest, CloneIsCentredAndPlacedWhereItsFacesWere) {
    add_selected_quad();
    ASSERT_TRUE(create_mesh_clone(model, clone));
    ASSERT_TRUE(clone.has_value());
    EXPECT_EQ(clone->mesh.face_count(), 1u);
    EXPECT_EQ(clone->mesh.vertex_count(), 4u);
    // Four corners that sum to zero average to the origin; their old place lives on in the
    // transform, whose index 3 holds the translation.
    Vec3 sum{0, 0, 0};
    for (const Vec3 p : clone->mesh.vdata.positions) sum = sum + p;
    EXPECT_NEAR(sum.x, 0.0f, 1e-5f);
    EXPECT_NEAR(sum.y, 0.0f, 1e-5f);
    EXPECT_NEAR(sum.z, 0.0f, 1e-5f);
    EXPECT_NEAR(clone->transform[3][0], 1.0f, 1e-6f);
    EXPECT_NEAR(clone->transform[3][1], 2.0f, 1e-6f);
    EXPECT_NEAR(clone->transform[3][2], 3.0f, 1e-6f);
}

TEST_F(MeshCloneTest, NoSelectionMakesNoClone) {
    add_object(test_support::grid(2, 1));
    EXPECT_FALSE(create_mesh_clone(model, clone));
    EXPECT_FALSE(clone.has_value());
}

TEST_F(MeshCloneTest, MergingTwiceAddsTwoCopiesInPlaceAndUndoRemovesThem) {
    add_selected_quad();
    ASSERT_TRUE(create_mesh_clone(model, clone));
    // The grid has three vertices per row, so face 1 has corners 1 and 2 below, 4 and 5 above.
    const std::vector<Vec3> quad = {mesh_of(0).vdata.positions[1], mesh_of(0).vdata.positions[2],
                                    mesh_of(0).vdata.positions[4], mesh_of(0).vdata.positions[5]};
    ASSERT_TRUE(merge_mesh_clone(ctx, clone));
    ASSERT_TRUE(merge_mesh_clone(ctx, clone));
    EXPECT_EQ(mesh_of(0).face_count(), 4u);
    // Each merge appends four vertices of its own and welds none to the quad it lies on: 6 + 2 * 4
    // = 14.
    EXPECT_EQ(mesh_of(0).vertex_count(), 6u + 8u);
    for (std::uint32_t v = 6; v < 14; ++v) {
        const Vec3 p = mesh_of(0).vdata.positions[v];
        bool on_corner = false;
        for (const Vec3 q : quad) {
            // Any corner will do, as the order of the copied vertices is not part of the check.
            on_corner = on_corner ||
                        (std::abs(p.x - q.x) < 1e-5f && std::abs(p.y - q.y) < 1e-5f && std::abs(p.z - q.z) < 1e-5f);
        }
        EXPECT_TRUE(on_corner) << v;
    }
    ASSERT_EQ(history.undo_steps().size(), 2u);
    EXPECT_EQ(history.undo_steps()[0]->description(), "Merge Mesh Clone");
    ASSERT_TRUE(history.undo(model, 2).has_value());
    EXPECT_EQ(mesh_of(0).face_count(), 2u);
}

TEST_F(MeshCloneTest, MirroredCloneWritesTheMirrorImage) {
    add_selected_quad();
    ASSERT_TRUE(create_mesh_clone(model, clone));
    // Taken before mirroring, to work out the expected places: a local x of 0.5 must end at -0.5 +
    // 1 = 0.5, and one of -0.5 at 1.5.
    const std::vector<Vec3> local = clone->mesh.vdata.positions;
    ASSERT_TRUE(mirror_mesh_clone(clone));
    ASSERT_TRUE(merge_mesh_clone(ctx, clone));
    for (std::uint32_t k = 0; k < 4; ++k) {
        const Vec3 p = mesh_of(0).vdata.positions[6 + k];
        EXPECT_NEAR(p.x, -local[k].x + 1.0f, 1e-5f);
        EXPECT_NEAR(p.y, local[k].y + 2.0f, 1e-5f);
    }
    discard_mesh_clone(clone);
    EXPECT_FALSE(merge_mesh_clone(ctx, clone));
}

TEST_F(MeshCloneTest, MergeWithoutUndoChangesNothing) {
    add_selected_quad();
    ASSERT_TRUE(create_mesh_clone(model, clone));
    ctx.store = nullptr;
    // Without a store the merge is refused before the mesh is touched, and the user gets a text
    // instead.
    EXPECT_FALSE(merge_mesh_clone(ctx, clone));
    EXPECT_EQ(mesh_of(0).face_count(), 2u);
    EXPECT_EQ(texts(), std::vector<std::string>{document::undo_not_recorded_text("Merge Mesh Clone")});
}

}  // namespace
}  // namespace tv::uv
