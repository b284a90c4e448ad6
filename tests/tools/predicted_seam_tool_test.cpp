// The unwrap pencil's predicted seam gesture through the interaction path:
// a click accepts a predicted loop; a drag beyond 20 px, a stale
// prediction, a seam edge or the anchor vertex accept nothing.

#include "tools/internal/predicted_seam_tool.h"

#include <gtest/gtest.h>

#include "document/inference_prediction.h"
#include "editmesh/mesh.h"
#include "tools/edge_marking_scene.h"
#include "tools/seam_predictions.h"

namespace tv::tools {
namespace predicted_seam_tool_test {

using document::Stage;
using harness::ToolHarness;
using namespace edge_marking_scene;

constexpr std::uint8_t kSeamPencil = 0;
constexpr std::uint32_t kLoop = 7;
const std::string kStep = "Accept Predicted Seam Loop";

// Row y = 1 predicted as loop 7, row y = 2 as loop 8.
void predict_rows(ToolHarness& h) {
    SeamPredictionEntries entries(h.object().editmesh.source_mesh.edge_count());
    for (const std::uint32_t e : row_edges(h, 1, 0, kColumns)) entries[e] = {kSeamPredicted, kLoop};
    for (const std::uint32_t e : row_edges(h, 2, 0, kColumns)) entries[e] = {kSeamPredicted, kLoop + 1};
    auto payload = std::make_shared<const SeamPredictionEntries>(std::move(entries));
    h.object().inference.preview = document::InferencePending{std::make_shared<const document::InferencePrediction>(
        document::InferencePrediction{document::InferenceKind::Seam, std::move(payload)})};
}

void set_up_predictions(ToolHarness& h) {
    set_up(h, Stage::Unwrap, kSeamPencil);
    predict_rows(h);
}

std::vector<std::uint32_t> seams(ToolHarness& h) { return edges_with(h, editmesh::kEdgeSeam); }

TEST(PredictedSeamTool, AClickOnAPredictedEdgeAcceptsTheWholeLoopOnce) {
    ToolHarness h;
    set_up_predictions(h);
    const std::uint64_t generation = h.object().inference.generation;
    click(h, pixel_of(h, 3.5f, 1.0f));
    EXPECT_EQ(seams(h), row_edges(h, 1, 0, kColumns));
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{kStep});
    EXPECT_GT(h.object().inference.generation, generation);
    const SeamPredictionEntries* entries = seam_prediction_entries(h.object());
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ((*entries)[row_edges(h, 1, 3, 4).front()].flags, 0u);
    EXPECT_EQ((*entries)[row_edges(h, 2, 3, 4).front()].flags, kSeamPredicted);

    // The entries were cleared: a second click accepts nothing.
    click(h, pixel_of(h, 3.5f, 1.0f));
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{kStep});
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(seams(h), std::vector<std::uint32_t>{});
}

TEST(PredictedSeamTool, ADragBeyondTwentyPixelsAndBackAcceptsNothing) {
    ToolHarness h;
    set_up_predictions(h);
    const base::Vec2 at = pixel_of(h, 3.5f, 1.0f);
    h.press(at.x, at.y);
    h.move(at.x, at.y - 25.0f);
    h.move(at.x, at.y);
    h.release(at.x, at.y);
    EXPECT_EQ(seams(h), std::vector<std::uint32_t>{});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{});

    // A wobble within 20 px is still a click.
    h.press(at.x, at.y);
    h.move(at.x + 12.0f, at.y - 12.0f);
    h.release(at.x, at.y);
    EXPECT_EQ(seams(h), row_edges(h, 1, 0, kColumns));
}

// A new prediction generation between press and release makes the loop
// under the press stale, whether the inference replaced the prediction or
// only raised the generation.
TEST(PredictedSeamTool, AStalePredictionGenerationAcceptsNothing) {
    const struct {
        const char* name;
        bool replace_prediction;
    } rows[] = {{"replaced prediction", true}, {"raised generation", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHarness h;
        set_up_predictions(h);
        const base::Vec2 at = pixel_of(h, 3.5f, 1.0f);
        h.press(at.x, at.y);
        if (row.replace_prediction) predict_rows(h);
        h.object().inference.generation += 1;
        h.release(at.x, at.y);
        EXPECT_EQ(seams(h), std::vector<std::uint32_t>{});
        EXPECT_EQ(h.undo_steps(), std::vector<std::string>{});
    }
}

TEST(PredictedSeamTool, NothingIsAcceptedOnASeamEdgeOrAtTheAnchorVertex) {
    ToolHarness h;
    set_up_predictions(h);
    const std::uint32_t seam = row_edges(h, 1, 3, 4).front();
    h.object().editmesh.source_mesh.edata.flags[seam] |= editmesh::kEdgeSeam;
    click(h, pixel_of(h, 3.5f, 1.0f));
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{});

    // The anchor sits on (5, 2), an end of a predicted edge of loop 8.
    const std::uint32_t anchor = row_edges(h, 2, 4, 5).front();
    const editmesh::Topology& topology = h.object().editmesh.source_mesh.topology;
    const std::uint32_t h_to_anchor = topology.hcon[2 * anchor].vertex == vertex_at(5, 2) ? 2 * anchor : 2 * anchor + 1;
    h.object().edge_anchor = {.has_anchor = true, .anchor_halfedge = h_to_anchor};
    click(h, pixel_of(h, 4.9f, 2.0f));
    // The click goes to the pencil, whose anchor gesture extends the seam
    // along the anchor's loop.
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Extend Seam Loop"});
}

TEST(PredictedSeamTool, KeepsPredictionsAndShowsSeamsAndPredictions) {
    const PredictedSeamTool tool(nullptr);
    EXPECT_FALSE(tool.resets_inference_on_commit());
    EXPECT_FALSE(tool.wants_inference_cancel());
    const DisplayFlags flags = tool.adjust_display_flags(document::Model{}, DisplayFlags{});
    EXPECT_TRUE(flags[5] && flags[8] && flags[18]);
}

}  // namespace predicted_seam_tool_test
}  // namespace tv::tools
