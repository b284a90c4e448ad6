// UV Distribute through the interaction path, in the UV view of the pack
// stage: the first layout that Distribute shows, and Escape, which leaves
// the tool as its panel's close does.

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"
#include "tools/support/tool_harness.h"
#include "uv/island_distribute.h"

namespace tv::tools {
namespace {

using base::Vec2;
using harness::ToolHarness;

constexpr std::uint8_t kDistributeKind = 6;

// Three one-quad islands side by side over u in [0.1, 0.7] and v in
// [0.1, 0.3], face i the island i; the outer two are selected.
class UvDistributePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        editmesh::Mesh mesh = test_support::grid(3, 1);
        for (std::uint32_t x = 1; x < 3; ++x) {
            mesh.edata.flags[test_support::edge(mesh, x, x + 4)] |= editmesh::kEdgeSeam;
        }
        test_support::project_uvs_xy(mesh);
        for (Vec2& uv : mesh.hdata.uvs) uv = {0.1f + 0.2f * uv.x, 0.1f + 0.2f * uv.y};
        mesh.fdata.islands = {1, 0, 1};
        h.model().texture_sets.emplace_back();
        h.object().texture_set_index = 0;
        h.object().update_flags.topology_dirty = true;
        h.show_flat(std::move(mesh), {0.5f, 0.5f, 3.0f});
        h.viewport().stage = document::stage_byte(document::Stage::Pack);
        h.refresh();
        original_ = uvs();
    }

    const std::vector<Vec2>& uvs() { return h.object().editmesh.source_mesh.hdata.uvs; }

    // The UVs of face `f`'s corners.
    std::vector<Vec2> face_uvs(const std::vector<Vec2>& all, editmesh::FaceId f) {
        const editmesh::Topology& t = h.object().editmesh.source_mesh.topology;
        std::vector<Vec2> out;
        for (editmesh::HalfEdgeId c = 0; c < t.halfedge_count(); ++c) {
            if (t.hcon[c].face == f) out.push_back(all[c]);
        }
        return out;
    }

    bool distributing() {
        const auto& selection = h.state().tool_selection;
        return selection.override_stage == static_cast<std::uint8_t>(ToolStage::Pack) &&
               selection.override_tool == kDistributeKind;
    }

    void escape() {
        h.send(actions::DocumentMessage{actions::CameraEvent{actions::ViewportKeyPressed{{.code = 41, .device = 1}}}});
    }

    ToolHarness h;
    std::vector<Vec2> original_;
};

// The first layout lies in the region around the selected islands (their
// box grown by a margin), drawn by the tool, and leaves the unselected
// island alone; Escape puts the original UVs back and leaves the tool
// without a step.
TEST_F(UvDistributePreviewTest, TheFirstLayoutFillsTheRegionAroundTheSelectionAndEscapeCancelsIt) {
    h.send(actions::DocumentMessage{actions::StartUvDistribute{}});
    ASSERT_TRUE(distributing());
    const auto& snapshot = h.state().document_side.distribute.snapshot;
    ASSERT_TRUE(snapshot.has_value());
    const std::array<float, 4> region = uv::normalised_region(snapshot->options.region);
    EXPECT_LT(region[0], 0.1f);
    EXPECT_GT(region[0] + region[2], 0.7f);
    EXPECT_LT(region[1], 0.1f);
    EXPECT_GT(region[1] + region[3], 0.3f);
    EXPECT_NE(uvs(), original_) << "the preview shows at once";
    for (const editmesh::FaceId f : {0u, 2u}) {
        for (const Vec2 uv : face_uvs(uvs(), f)) {
            EXPECT_GE(uv.x, region[0] - 1e-5f);
            EXPECT_LE(uv.x, region[0] + region[2] + 1e-5f);
            EXPECT_GE(uv.y, region[1] - 1e-5f);
            EXPECT_LE(uv.y, region[1] + region[3] + 1e-5f);
        }
    }
    EXPECT_EQ(face_uvs(uvs(), 1), face_uvs(original_, 1)) << "the unselected island stays";

    escape();
    EXPECT_FALSE(distributing());
    EXPECT_FALSE(h.state().document_side.distribute.snapshot.has_value());
    EXPECT_EQ(uvs(), original_);
    EXPECT_TRUE(h.undo_steps().empty());
}

// Escape in the middle of a region drag ends the drag's interaction too;
// without a running Distribute it changes nothing.
TEST_F(UvDistributePreviewTest, EscapeDuringARegionDragLeavesTheToolAndOtherwiseChangesNothing) {
    h.send(actions::DocumentMessage{actions::StartUvDistribute{}});
    const Vec2 from = h.pixel_of({0.4f, 0.2f, 0.0f}), to = h.pixel_of({0.45f, 0.25f, 0.0f});
    h.press(from.x, from.y);
    h.move(to.x, to.y);
    ASSERT_TRUE(h.interaction_open());
    escape();
    EXPECT_FALSE(h.interaction_open());
    EXPECT_FALSE(distributing());
    EXPECT_EQ(uvs(), original_);
    h.release(to.x, to.y);
    EXPECT_EQ(uvs(), original_);

    h.choose(ToolStage::Pack, 8);
    escape();
    EXPECT_EQ(h.state().tool_selection.chosen[static_cast<std::size_t>(ToolStage::Pack)], 8);
    EXPECT_TRUE(h.undo_steps().empty());
}

}  // namespace
}  // namespace tv::tools
