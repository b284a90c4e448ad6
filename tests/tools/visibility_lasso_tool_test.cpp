// The Visibility Lasso through the interaction path: what it hides, with
// and without symmetry, and what undo brings back.

#include "tools/internal/visibility_lasso_tool.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "document/history/snapshot_store.h"
#include "document/update/camera_math.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "support/temp_folder.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace visibility_lasso_tool_test {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

constexpr std::uint8_t kVisibilityKind = 4;

// A 2 x 2 grid on the right of the x = 0 plane (x from 1 to 3, y from -1
// to 1) over a target of one small triangle around (2, 0), seen from
// above. Nothing lies on the left.
void set_up_right_half(ToolHarness& h, bool symmetry) {
    editmesh::Mesh mesh = test_support::grid(2, 2);
    for (Vec3& p : mesh.vdata.positions) p = p + Vec3{1.0f, -1.0f, 0.0f};
    h.show_flat(std::move(mesh), {0.0f, 0.0f, 10.0f});
    h.object().target = test_support::mesh_target(
        {test_support::triangle_piece({{1.8f, -0.1f, -0.1f}, {2.2f, -0.1f, -0.1f}, {2.0f, 0.2f, -0.1f}})});
    h.object().editmesh.symmetry.axis_enabled = {symmetry, false, false};
    h.refresh();
    h.choose(ToolStage::Retopology, kVisibilityKind);
}

Vec2 lasso_pixel(ToolHarness& h, Vec3 p) {
    if (!h.view_cache() || !h.view_cache()->pick) h.run_frame();
    const auto pixel = document::project_to_pixel(p, ToolHarness::kWidth, ToolHarness::kHeight,
                                                  h.view_cache()->pick->view_projection);
    return {pixel.x, pixel.y};
}

// A square lasso of half-width 0.3 around `centre`.
void lasso_around(ToolHarness& h, Vec3 centre) {
    const std::vector<Vec3> corners = {centre + Vec3{-0.3f, -0.3f, 0}, centre + Vec3{0.3f, -0.3f, 0},
                                       centre + Vec3{0.3f, 0.3f, 0}, centre + Vec3{-0.3f, 0.3f, 0}};
    const Vec2 first = lasso_pixel(h, corners[0]);
    h.press(first.x, first.y);
    for (const Vec3& c : corners) {
        const Vec2 p = lasso_pixel(h, c);
        h.move(p.x, p.y);
    }
    h.release(first.x, first.y);
}

std::vector<std::uint32_t> hidden_faces(ToolHarness& h) {
    std::vector<std::uint32_t> ids;
    const auto& flags = h.object().editmesh.source_mesh.fdata.flags;
    for (std::uint32_t f = 0; f < flags.size(); ++f) {
        if (flags[f] & editmesh::kFaceHidden) ids.push_back(f);
    }
    return ids;
}

std::uint64_t hidden_triangles(ToolHarness& h) {
    return h.object().target->pieces()->at(0).triangle_hidden_count;
}

TEST(VisibilityLasso, HidesFacesAndTrianglesAroundAVertexAsOneStep) {
    ToolHarness h;
    set_up_right_half(h, false);
    lasso_around(h, {2.0f, 0.0f, 0.0f});
    // The four faces share vertex (2, 0); the triangle's centroid is inside.
    EXPECT_EQ(hidden_faces(h), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(hidden_triangles(h), 1u);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Visibility Lasso Change"});
}

TEST(VisibilityLasso, WithSymmetryALassoOnTheMirrorSideHidesTheOriginalsAndUndoShowsThemAgain) {
    for (const bool symmetry : {false, true}) {
        SCOPED_TRACE(symmetry ? "symmetry on x" : "no symmetry");
        ToolHarness h;
        set_up_right_half(h, symmetry);
        lasso_around(h, {-2.0f, 0.0f, 0.0f});  // where the mirror image of vertex (2, 0) lies
        const std::vector<std::uint32_t> expected =
            symmetry ? std::vector<std::uint32_t>{0, 1, 2, 3} : std::vector<std::uint32_t>{};
        EXPECT_EQ(hidden_faces(h), expected);
        EXPECT_EQ(hidden_triangles(h), symmetry ? 1u : 0u);
        EXPECT_EQ(h.undo_steps().size(), symmetry ? 1u : 0u) << "a lasso that hides nothing records no step";
        if (!symmetry) continue;

        ASSERT_TRUE(h.undo());
        EXPECT_TRUE(hidden_faces(h).empty());
        EXPECT_EQ(hidden_triangles(h), 0u);
        EXPECT_FALSE(h.object().target->pieces()->at(0).triangle_hidden.get(0)) << "the triangle is shown again";
    }
}

TEST(VisibilityLasso, FewerThanThreePointsHideNothing) {
    ToolHarness h;
    set_up_right_half(h, false);
    const Vec2 a = lasso_pixel(h, {1.7f, -0.3f, 0}), b = lasso_pixel(h, {2.3f, 0.3f, 0});
    h.press(a.x, a.y);
    h.move(a.x, a.y);
    h.move(b.x, b.y);
    h.release(b.x, b.y);
    EXPECT_TRUE(hidden_faces(h).empty());
    EXPECT_EQ(hidden_triangles(h), 0u);
    EXPECT_TRUE(h.undo_steps().empty()) << "nothing hidden, no step";
}

// Undo after a lasso that changed nothing would take back nothing visible
// and seem dead: a second lasso around what the first hid records no step,
// one that hides a face more does.
TEST(VisibilityLasso, ALassoAroundWhatIsHiddenAlreadyRecordsNoStep) {
    ToolHarness h;
    set_up_right_half(h, false);
    lasso_around(h, {2.0f, 0.0f, 0.0f});
    const auto bytes = h.edit_mesh_bytes();
    lasso_around(h, {2.0f, 0.0f, 0.0f});
    EXPECT_EQ(h.edit_mesh_bytes(), bytes);
    EXPECT_EQ(h.undo_steps().size(), 1u);
    ASSERT_TRUE(h.undo());
    EXPECT_TRUE(hidden_faces(h).empty()) << "the one undo takes back the first lasso";
}

TEST(VisibilityLasso, NothingIsHiddenWhenTheStepCannotBeRecorded) {
    test_support::TempFolder dir;
    ToolHarness h;
    auto store = document::SnapshotStore::create(dir.path());
    ASSERT_TRUE(store);
    h.use_snapshot_store(*store);
    set_up_right_half(h, false);
    std::filesystem::remove_all((*store)->root());
    lasso_around(h, {2.0f, 0.0f, 0.0f});
    EXPECT_TRUE(hidden_faces(h).empty());
    EXPECT_EQ(hidden_triangles(h), 0u);
    EXPECT_TRUE(h.undo_steps().empty());
    EXPECT_EQ(h.notices(),
              std::vector<std::string>{"Visibility Lasso Change was not done because undo could not be recorded."});
}

}  // namespace visibility_lasso_tool_test
}  // namespace tv::tools
