// The stroke-marking pencil as the stage factories build it, through the
// interaction path: it marks the edges a stroke follows, extends the
// marked path with a dab and starts an island unwrap with a cross.

#include "tools/internal/pencil_edge_marking.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "tools/edge_marking_scene.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace pencil_edge_marking_test {

using base::Vec2;
using document::Stage;
using harness::ToolHarness;
using namespace edge_marking_scene;

constexpr std::uint8_t kPencil = 0;

// Press at the first pixel, move in steps of about 8 px through the others,
// release at the last.
void stroke_through_pixels(ToolHarness& h, const std::vector<Vec2>& corners) {
    h.press(corners.front().x, corners.front().y);
    for (std::size_t i = 1; i < corners.size(); ++i) {
        const Vec2 from = corners[i - 1], to = corners[i];
        const int steps = std::max(1, static_cast<int>(std::hypot(to.x - from.x, to.y - from.y) / 8.0f));
        for (int s = 1; s <= steps; ++s) {
            const float f = static_cast<float>(s) / static_cast<float>(steps);
            h.move(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
        }
    }
    h.release(corners.back().x, corners.back().y);
}

// A little scribble within a few pixels of the pixel.
std::vector<Vec2> dab_around(Vec2 p) { return {p, p + Vec2{4, 3}, p + Vec2{7, -2}, p + Vec2{2, 1}}; }

TEST(PencilEdgeMarking, AStrokeAlongEdgesMarksSeamsOrInTheBakeViewSharpEdges) {
    struct Case {
        Stage stage;
        std::uint8_t bit;
    };
    for (const Case& c : {Case{Stage::Unwrap, editmesh::kEdgeSeam}, Case{Stage::Bake, editmesh::kEdgeSharp}}) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        ToolHarness h;
        set_up(h, c.stage, kPencil);
        stroke(h, pixel_of(h, 1.0f, 1.0f), pixel_of(h, 8.0f, 1.0f));
        EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Edge Marker"});
        EXPECT_EQ(edges_with(h, c.bit), row_edges(h, 1, 1, 8));
        EXPECT_TRUE(h.object().edge_anchor.has_anchor);
        ASSERT_TRUE(h.undo());
        EXPECT_EQ(edges_with(h, c.bit), std::vector<std::uint32_t>{});
    }
}

TEST(PencilEdgeMarking, AStrokeOffTheEdgesMarksNothing) {
    ToolHarness h;
    set_up(h, Stage::Bake, kPencil);
    // Through the middle of the faces of row 1, beside every edge.
    stroke(h, pixel_of(h, 1.0f, 1.5f), pixel_of(h, 8.0f, 1.5f));
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{});
    EXPECT_EQ(edges_with(h, editmesh::kEdgeSharp), std::vector<std::uint32_t>{});
}

TEST(PencilEdgeMarking, ADabOnAVertexExtendsTheMarkedPathFromTheAnchor) {
    ToolHarness h;
    set_up(h, Stage::Unwrap, kPencil);
    stroke(h, pixel_of(h, 1.0f, 1.0f), pixel_of(h, 4.0f, 1.0f));
    ASSERT_EQ(edges_with(h, editmesh::kEdgeSeam), row_edges(h, 1, 1, 4));
    stroke_through_pixels(h, dab_around(pixel_of(h, 7.0f, 1.0f)));
    EXPECT_EQ(h.undo_steps(), (std::vector<std::string>{"Edge Marker", "Pencil"}));
    EXPECT_EQ(edges_with(h, editmesh::kEdgeSeam), row_edges(h, 1, 1, 7));
}

TEST(PencilEdgeMarking, ACrossInTheUnwrapViewStartsAnIslandUnwrap) {
    ToolHarness h;
    set_up(h, Stage::Unwrap, kPencil);
    // Down-right, across, down-left over the middle of the grid.
    stroke_through_pixels(h, {pixel_of(h, 4.0f, 2.5f), pixel_of(h, 6.0f, 0.5f), pixel_of(h, 6.0f, 2.5f),
                              pixel_of(h, 4.0f, 0.5f)});
    document::TaskService& tasks = *h.state().tasks;
    base::Notifications notifications;
    std::size_t ended = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ended == 0 && std::chrono::steady_clock::now() < give_up) {
        ended = tasks.collect(h.model(), notifications);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ended, 1u) << "the unwrap task ran and ended";
}

}  // namespace pencil_edge_marking_test
}  // namespace tv::tools
