// The Edge Marker through the interaction path: clicks, strokes, the
// anchor's loop and path, the sharp bit of the bake set, and undo.

#include "tools/edge_marker_tool.h"

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "tools/edge_marking_scene.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace edge_marker_tool_test {

using document::Stage;
using harness::ToolHarness;
using namespace edge_marking_scene;

constexpr std::uint8_t kEdgeMarker = 5;

std::vector<std::uint32_t> seams(ToolHarness& h) { return edges_with(h, editmesh::kEdgeSeam); }

TEST(EdgeMarkerTool, UnderSixPixelsOfMovementAReleaseIsAClickOnOneEdge) {
    for (const float moved : {0.0f, 2.0f, 5.5f}) {
        SCOPED_TRACE(moved);
        ToolHarness h;
        set_up(h, Stage::Unwrap, kEdgeMarker);
        // Near the right end of the edge (4,1)-(5,1), moving along it.
        const base::Vec2 at = pixel_of(h, 4.8f, 1.0f);
        h.press(at.x, at.y);
        h.move(at.x - moved * 0.5f, at.y);
        h.release(at.x - moved, at.y);
        EXPECT_EQ(seams(h), row_edges(h, 1, 4, 5));
        EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Edge Marker"});
        const document::EdgeAnchor& anchor = h.object().edge_anchor;
        EXPECT_TRUE(anchor.has_anchor);
        EXPECT_FALSE(anchor.last_action_cleared);
        const editmesh::Topology& topology = h.object().editmesh.source_mesh.topology;
        const std::uint32_t anchor_vertex = anchor.anchor_at_tail
                                                ? topology.hcon[editmesh::twin(anchor.anchor_halfedge)].vertex
                                                : topology.hcon[anchor.anchor_halfedge].vertex;
        EXPECT_EQ(anchor_vertex, vertex_at(5, 1));  // the end nearer the pointer
    }
}

TEST(EdgeMarkerTool, AStrokeAlongTenEdgesMarksThemAndAStrokeStartingOnAMarkedEdgeClearsThem) {
    ToolHarness h;
    set_up(h, Stage::Unwrap, kEdgeMarker);
    const std::uint64_t revision = h.object().seam_revision;
    stroke(h, pixel_of(h, 0.0f, 1.0f), pixel_of(h, 10.0f, 1.0f));
    EXPECT_EQ(seams(h), row_edges(h, 1, 0, 10));
    EXPECT_GT(h.object().seam_revision, revision);
    h.refresh();  // the seam across the grid splits it into two UV islands
    EXPECT_EQ(h.object().editmesh.source_mesh.fdata.islands.size(), 2u);

    // Only the first four stay marked; a stroke from a marked edge clears
    // every edge it follows, marked or not.
    stroke(h, pixel_of(h, 10.0f, 1.0f), pixel_of(h, 4.0f, 1.0f));
    EXPECT_EQ(seams(h), row_edges(h, 1, 0, 4));
    stroke(h, pixel_of(h, 0.0f, 1.0f), pixel_of(h, 10.0f, 1.0f));
    EXPECT_EQ(seams(h), std::vector<std::uint32_t>{});
    EXPECT_EQ(h.undo_steps().size(), 3u);

    ASSERT_TRUE(h.undo());
    EXPECT_EQ(seams(h), row_edges(h, 1, 0, 4));
}

TEST(EdgeMarkerTool, ClickingTheAnchorMarksTheOpenLoopBothWaysAndKeepsTheAnchor) {
    ToolHarness h;
    set_up(h, Stage::Unwrap, kEdgeMarker);
    click(h, pixel_of(h, 4.8f, 1.0f));
    const document::EdgeAnchor before = h.object().edge_anchor;
    click(h, pixel_of(h, 5.0f, 1.0f));
    EXPECT_EQ(seams(h), row_edges(h, 1, 0, 10));
    EXPECT_EQ(h.object().edge_anchor.anchor_halfedge, before.anchor_halfedge);
    EXPECT_EQ(h.undo_steps().size(), 2u);
}

TEST(EdgeMarkerTool, AfterAClearingClickAVertexClickClearsTheShortestPathFromTheAnchor) {
    ToolHarness h;
    set_up(h, Stage::Unwrap, kEdgeMarker);
    stroke(h, pixel_of(h, 0.0f, 1.0f), pixel_of(h, 10.0f, 1.0f));
    click(h, pixel_of(h, 4.8f, 1.0f));  // clears (4,1)-(5,1); the anchor is (5,1)
    EXPECT_TRUE(h.object().edge_anchor.last_action_cleared);
    click(h, pixel_of(h, 8.0f, 1.0f));
    std::vector<std::uint32_t> expected = row_edges(h, 1, 0, 4);
    for (const std::uint32_t e : row_edges(h, 1, 8, 10)) expected.push_back(e);
    std::ranges::sort(expected);
    EXPECT_EQ(seams(h), expected);
    // A marking click then marks the path from the new anchor at (8,1).
    click(h, pixel_of(h, 2.2f, 0.0f));  // marks (2,0)-(3,0), anchor (2,0)
    click(h, pixel_of(h, 0.0f, 0.0f));
    for (const std::uint32_t e : row_edges(h, 0, 0, 3)) expected.push_back(e);
    std::ranges::sort(expected);
    EXPECT_EQ(seams(h), expected);
}

// In the UV view the tool works on UV edges and UV vertices: each corner's
// UV is its vertex's position scaled into the unit square.
TEST(EdgeMarkerTool, InTheUvViewClicksMarkUvEdgesAndPathsBetweenUvVertices) {
    ToolHarness h;
    set_up(h, Stage::Pack, kEdgeMarker);
    editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    constexpr float kScale = 1.0f / kColumns;
    for (std::uint32_t c = 0; c < mesh.hdata.uvs.size(); ++c) {
        const base::Vec3 p = mesh.vdata.positions[mesh.topology.hcon[c].vertex];
        mesh.hdata.uvs[c] = {p.x * kScale, p.y * kScale};
    }
    h.object().update_flags = {};
    h.refresh();
    ASSERT_EQ(h.view_cache()->key.stage, 1);
    const auto uv_pixel = [&](float x, float y) { return pixel_of(h, x * kScale, y * kScale); };
    click(h, uv_pixel(1.8f, 1.0f));  // marks (1,1)-(2,1); the anchor is (2,1)
    click(h, uv_pixel(6.0f, 1.0f));  // the path from (2,1) along the row
    EXPECT_EQ(seams(h), row_edges(h, 1, 1, 6));
    click(h, uv_pixel(6.0f, 1.0f));  // the anchor: its loop, the whole row
    EXPECT_EQ(seams(h), row_edges(h, 1, 0, kColumns));
}

TEST(EdgeMarkerTool, TheBakeSetWritesOnlyTheSharpBit) {
    ToolHarness h;
    set_up(h, Stage::Bake, kEdgeMarker);
    const std::uint64_t revision = h.object().seam_revision;
    const auto islands = h.object().editmesh.source_mesh.fdata.uv_islands;
    stroke(h, pixel_of(h, 0.0f, 1.0f), pixel_of(h, 10.0f, 1.0f));
    click(h, pixel_of(h, 2.2f, 2.0f));
    std::vector<std::uint32_t> expected = row_edges(h, 1, 0, 10);
    expected.push_back(row_edges(h, 2, 2, 3).front());
    std::ranges::sort(expected);
    EXPECT_EQ(edges_with(h, editmesh::kEdgeSharp), expected);
    EXPECT_EQ(seams(h), std::vector<std::uint32_t>{});
    EXPECT_EQ(h.object().seam_revision, revision);
    h.refresh();
    EXPECT_EQ(h.object().editmesh.source_mesh.fdata.uv_islands, islands);
    EXPECT_EQ(h.undo_steps(), (std::vector<std::string>{"Edge Marker", "Edge Marker"}));
}

// The path from the anchor runs over marked edges only: the click moves
// the anchor, which undo does not keep, and marks nothing new.
TEST(EdgeMarkerTool, APathOverMarkedEdgesRecordsNoStep) {
    ToolHarness h;
    set_up(h, Stage::Unwrap, kEdgeMarker);
    stroke(h, pixel_of(h, 0.0f, 1.0f), pixel_of(h, 10.0f, 1.0f));
    const auto before = h.edit_mesh_bytes();
    click(h, pixel_of(h, 5.0f, 1.0f));
    EXPECT_EQ(seams(h), row_edges(h, 1, 0, 10));
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    EXPECT_EQ(h.undo_steps().size(), 1u);
}

TEST(EdgeMarkerTool, AReleaseOverNothingRecordsNoStep) {
    ToolHarness h;
    set_up(h, Stage::Unwrap, kEdgeMarker);
    click(h, {5.0f, 5.0f});                     // empty background
    stroke(h, {5.0f, 5.0f}, {60.0f, 5.0f});  // a stroke away from the mesh
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{});
    EXPECT_FALSE(h.interaction_open());
}

// Every viewport kind draws the hover in its accent colour: the bake kinds
// (4 and above) in green, never a colour read past the table.
TEST(EdgeMarkerTool, DrawsTheHoveredEdgeInTheAccentColourOfEveryViewportKind) {
    const std::uint32_t orange = view::pack_rgba(200, 100, 0, 255), blue = view::pack_rgba(20, 100, 200, 255),
                        green = view::pack_rgba(30, 130, 30, 255);
    const std::uint32_t expected[] = {orange, orange, blue, orange, green, green, green, green};
    ToolHarness h;
    set_up(h, Stage::Unwrap, kEdgeMarker);
    for (std::uint8_t kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE(static_cast<int>(kind));
        EXPECT_EQ(viewport_accent_colour(kind), expected[kind]);
        ToolContext context;
        context.view = h.view_cache();
        context.viewport_kind = kind;
        context.pointer = pixel_of(h, 4.5f, 1.05f);
        view::CustomDraw draw;
        EdgeMarkerTool tool(EdgeMarkerMode::Seam);
        EXPECT_FALSE(tool.draw(draw, context, 0, h.model()));  // no anchor yet
        ASSERT_FALSE(draw.viewport_commands().empty());
        for (const view::ParamsData& command : draw.viewport_commands()) EXPECT_EQ(command.color, expected[kind]);
    }
}

// The anchor marker: two discs after a marking action, two squares after a
// clearing one, drawn at the anchor vertex with or without a hover target.
TEST(EdgeMarkerTool, DrawsTheAnchorAsDiscsAfterMarkingAndSquaresAfterClearing) {
    ToolHarness h;
    set_up(h, Stage::Unwrap, kEdgeMarker);
    const auto anchor_commands = [&](std::uint32_t mode) {
        ToolContext context;
        context.view = h.view_cache();
        context.pointer = {-100.0f, -100.0f};  // nothing hovered
        view::CustomDraw draw;
        EXPECT_TRUE(EdgeMarkerTool(EdgeMarkerMode::Seam).draw(draw, context, 0, h.model()));
        std::vector<base::Vec2> at;
        for (const view::ParamsData& command : draw.viewport_commands()) {
            if (command.draw_mode == mode) at.push_back(draw.viewport_vertices()[command.base_vertex]);
        }
        return at;
    };
    click(h, pixel_of(h, 4.8f, 1.0f));
    pixel_of(h, 0.0f, 0.0f);  // rebuilds the view the finished tool dropped
    const base::Vec2 anchor = pixel_of(h, 5.0f, 1.0f);
    const auto discs = anchor_commands(static_cast<std::uint32_t>(view::DrawMode::Discs));
    ASSERT_EQ(discs.size(), 2u);
    EXPECT_NEAR(discs[0].x, anchor.x, 0.01f);
    EXPECT_NEAR(discs[0].y, anchor.y, 0.01f);
    click(h, pixel_of(h, 4.8f, 1.0f));  // clears the edge again
    pixel_of(h, 0.0f, 0.0f);
    EXPECT_EQ(anchor_commands(static_cast<std::uint32_t>(view::DrawMode::Discs)).size(), 0u);
    EXPECT_EQ(anchor_commands(static_cast<std::uint32_t>(view::DrawMode::Loop)).size(), 2u) << "two square outlines";
}

TEST(EdgeMarkerTool, ShowsTheOverlayOfItsMark) {
    const document::Model model;
    const DisplayFlags seam = EdgeMarkerTool(EdgeMarkerMode::Seam).adjust_display_flags(model, DisplayFlags{});
    const DisplayFlags sharp = EdgeMarkerTool(EdgeMarkerMode::Sharp).adjust_display_flags(model, DisplayFlags{});
    EXPECT_TRUE(seam[5] && seam[8] && !seam[6]);
    EXPECT_TRUE(sharp[6] && sharp[8] && !sharp[5]);
}

}  // namespace edge_marker_tool_test
}  // namespace tv::tools
