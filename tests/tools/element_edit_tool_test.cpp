// The element edit tool through the interaction path: click, lasso,
// connected, loop and ring selection of vertices, edges, faces and islands,
// and what a press records.

#include "tools/internal/element_edit_tool.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>

#include "actions/viewport_tools.h"
#include "document/history/snapshot_store.h"
#include "document/update/camera_math.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"
#include "tools/brush_cursor.h"
#include "tools/hover_display.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace element_edit_tool_test {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

// Drives the element edit tool with simulated presses, moves and releases, then reads back the
// flag bytes of the edit mesh, the undo step names and the drawing lists. A typical test shows a
// flat mesh seen from above, chooses a tool kind and a selection mode, and turns mesh positions
// into pointer pixels with pixel_of. Order matters: mesh and camera must be in place before a
// pixel is worked out, because pixel_of uses the view of the moment. The lasso rule and the
// display flags are tested by direct calls instead. The kind numbers here belong to the Retopology
// tool set; the Unwrap tests use numbers of their own.
constexpr std::uint8_t kVertexEdit = 11, kEdgeEdit = 12, kFaceEdit = 13;

// Projects p with the matrix the tool's own picks use, so the pixel lands where the tool looks for
// the element. It runs a frame when the view is gone, which makes it fit to call between two
// gestures. A pixel worked out before the mesh or the camera changes no longer matches the view.
Vec2 pixel_of(ToolHarness& h, Vec3 p) {
    if (!h.view_cache() || !h.view_cache()->pick) h.run_frame();  // a finished tool drops the view
    const auto view = h.view_cache();
    EXPECT_TRUE(view && view->pick);
    const auto pixel = document::project_to_pixel(p, ToolHarness::kWidth, ToolHarness::kHeight,
                                                  view->pick->view_projection);
    return {pixel.x, pixel.y};
}

// A 4 x 4 grid of unit quads seen from above, the element edit tool `kind`
// chosen with selection mode `mode`.
void set_up_grid(ToolHarness& h, std::uint8_t kind, std::uint8_t mode) {
    // Vertices are numbered row by row, five to a row, so (x, y) has id y * 5 + x: (1, 1) is 6 and
    // (3, 3) is 18. Faces run four to a row, so the face from (2, 1) is 1 * 4 + 2 = 6. The
    // expected ids in the tests rest on this numbering.
    h.show_flat(test_support::grid(4, 4), {2.0f, 2.0f, 8.0f});
    h.choose(ToolStage::Retopology, kind);
    appstate::ToolSettings& settings = h.state().tool_settings;
    // The mode is written for all three kinds, so a caller need not know which setting its kind
    // reads. In the tests below 0 is a click, 1 the brush, 2 the lasso, 3 connected, 4 a loop and
    // 5 a ring.
    settings.vertex_selection_mode.value = mode;
    settings.edge_selection_mode.value = mode;
    settings.face_selection_mode.value = mode;
}

// Press and release fall on the same pixel with no move between them, so modes that follow a path
// see a single point.
void click(ToolHarness& h, Vec2 p) {
    h.press(p.x, p.y);
    h.release(p.x, p.y);
}

// Needs at least one point, since front and back are read unchecked. The release repeats the last
// point, so two points give a press, one move and a release on the spot.
void drag_through(ToolHarness& h, const std::vector<Vec2>& points) {
    h.press(points.front().x, points.front().y);
    for (std::size_t i = 1; i < points.size(); ++i) h.move(points[i].x, points[i].y);
    h.release(points.back().x, points.back().y);
}

// Collects the ids in rising order, so a result can be compared with a written list without
// sorting. Other bits in a flag byte do not matter here; tests that care about them compare whole
// bytes.
template <class Flags>
std::vector<std::uint32_t> ids_with(const Flags& flags, std::uint8_t bit) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < flags.size(); ++i) {
        if (flags[i] & bit) ids.push_back(i);
    }
    return ids;
}

// Returns the live mesh and not a copy, so a reference held across a click or an undo shows the
// new flags.
const editmesh::Mesh& mesh_of(ToolHarness& h) { return h.object().editmesh.source_mesh; }

std::vector<std::uint32_t> selected_vertices(ToolHarness& h) {
    return ids_with(mesh_of(h).vdata.flags, editmesh::kVertexSelected);
}
std::vector<std::uint32_t> selected_edges(ToolHarness& h) {
    return ids_with(mesh_of(h).edata.flags, editmesh::kEdgeSelected);
}
std::vector<std::uint32_t> selected_faces(ToolHarness& h) {
    return ids_with(mesh_of(h).fdata.flags, editmesh::kFaceSelected);
}

// The same make_tool call serves both stages, and a kind number has meaning only together with its
// stage.
TEST(ElementEditTool, TheEditKindsOfEveryToolSetBuildTheTool) {
    const struct {
        ToolStage stage;
        std::uint8_t kind;
        ElementKind element;
    } rows[] = {
        {ToolStage::Retopology, kVertexEdit, ElementKind::Vertex}, {ToolStage::Retopology, kEdgeEdit, ElementKind::Edge},
        {ToolStage::Retopology, kFaceEdit, ElementKind::Face},     {ToolStage::Unwrap, 6, ElementKind::Island},
        {ToolStage::Unwrap, 7, ElementKind::UvVertex},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        const auto tool = make_tool(row.stage, row.kind);
        // The cast gives null for a tool of another class, and the ASSERT that follows ends the
        // test before kind() is called on it.
        const auto* edit = dynamic_cast<const ElementEditTool*>(tool.get());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->kind(), row.element);
    }
}

// The three rows click a grid point, the middle of a face and the middle of an edge, places where
// the element meant is the nearest of its kind.
TEST(ElementEditTool, AClickSelectsTheElementUnderThePointerAloneAsOneUndoableStep) {
    const struct {
        const char* name;
        std::uint8_t kind;
        Vec3 at;
        std::vector<std::uint32_t> (*selected)(ToolHarness&);
        // For the edge row this number is a placeholder that the loop replaces.
        std::uint32_t expected;
    } rows[] = {
        {"vertex (1, 1)", kVertexEdit, {1.0f, 1.0f, 0.0f}, selected_vertices, 6},
        {"face (2, 1)", kFaceEdit, {2.5f, 1.5f, 0.0f}, selected_faces, 6},
        {"edge (1, 1)-(2, 1)", kEdgeEdit, {1.5f, 1.0f, 0.0f}, selected_edges, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHarness h;
        set_up_grid(h, row.kind, 0);
        std::uint32_t expected = row.expected;
        // The edge is looked up by its end vertices, (1, 1) = 6 and (2, 1) = 7, so the test does
        // not depend on the order in which the grid numbers its edges.
        if (row.kind == kEdgeEdit) expected = test_support::edge(mesh_of(h), 6, 7);
        click(h, pixel_of(h, row.at));
        // Comparing the whole list, and not just asking whether the element is in it, is what
        // shows that nothing else was selected.
        EXPECT_EQ(row.selected(h), std::vector<std::uint32_t>{expected});
        EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Selection Change"});
        ASSERT_TRUE(h.undo());
        EXPECT_TRUE(row.selected(h).empty()) << "undo takes the selection back";
    }
}

// The hovered edge is drawn along the edit mesh as its wires are, within
// the occlusion depth the viewport draws the mesh with.
TEST(ElementEditTool, TheHoveredEdgeShowsWhereTheWiresDo) {
    // Nothing is pressed here: a move followed by an idle draw is enough to show the edge. One
    // straight segment gives one scene command with two vertices.
    ToolHarness h;
    set_up_grid(h, kEdgeEdit, 0);
    const Vec2 at = pixel_of(h, {1.5f, 1.0f, 0.0f});
    h.move(at.x, at.y);
    view::CustomDraw lists;
    // An arbitrary depth, set so that the last check can tell a value passed on from the lists
    // from a fixed one.
    lists.cage_depth = 0.25f;
    actions::draw_idle_tool(h.state(), 0, lists);
    ASSERT_EQ(lists.scene_commands().size(), 1u);
    EXPECT_EQ(lists.scene_vertices().size(), 2u);
    EXPECT_EQ(lists.scene_commands()[0].depth_tolerance, 0.25f);
}

TEST(ElementEditTool, EdgeSelectionWritesOnlyItsOwnBit) {
    ToolHarness h;
    set_up_grid(h, kEdgeEdit, 0);
    // This reference is read again after the click, so the loop below sees what the tool wrote in
    // place.
    auto& flags = h.object().editmesh.source_mesh.edata.flags;
    // Ring mark, seam and sharp on every edge, and every edge selected.
    std::fill(flags.begin(), flags.end(), std::uint8_t{0x0F});
    // The flags were written behind the application's back, so the harness refreshes before the
    // click.
    h.refresh();
    click(h, pixel_of(h, {1.5f, 1.0f, 0.0f}));
    const std::uint32_t clicked = test_support::edge(mesh_of(h), 6, 7);
    for (std::uint32_t e = 0; e < flags.size(); ++e) {
        // The selected bit is the 0x08 of 0x0F. The click replaces the selection, so the other
        // edges fall to 0x0F - 0x08 = 0x07 with their three marks kept, and the clicked edge stays
        // at 0x0F. A tool that cleared whole bytes would leave 0 here.
        const std::uint8_t expected = e == clicked ? 0x0F : 0x07;
        EXPECT_EQ(flags[e], expected) << "edge " << e;
    }
}

// Three clicks: vertex 6, vertex 18, then empty space. Replacing, the selection goes {6}, {18},
// {}, which makes three changes and three steps. Accumulating, it goes {6}, {6, 18} and stays
// there, which makes two.
TEST(ElementEditTool, APressOnNothingClearsTheSelectionUnlessAccumulating) {
    for (const bool accumulate : {false, true}) {
        SCOPED_TRACE(accumulate ? "accumulating" : "replacing");
        ToolHarness h;
        set_up_grid(h, kVertexEdit, 0);
        h.state().tool_settings.selection_accumulate.value = accumulate;
        click(h, pixel_of(h, {1.0f, 1.0f, 0.0f}));
        click(h, pixel_of(h, {3.0f, 3.0f, 0.0f}));
        click(h, {5.0f, 5.0f});  // far off the grid
        const std::vector<std::uint32_t> expected = accumulate ? std::vector<std::uint32_t>{6, 18}
                                                               : std::vector<std::uint32_t>{};
        EXPECT_EQ(selected_vertices(h), expected);
        // Accumulating, the press on nothing changed nothing: no step.
        EXPECT_EQ(h.undo_steps().size(), accumulate ? 2u : 3u);
    }
}

// A press that leaves the selection as it was records no step, so that
// undo never seems dead: each row's second gesture repeats the first, or
// the first is a click on empty space over an empty selection.
TEST(ElementEditTool, APressThatChangesNothingRecordsNoStep) {
    // Surrounds vertices 6, 7, 11 and 12 of the grid. The lambdas capture nothing, which is what
    // lets them turn into the plain function pointers of the table.
    const auto square_lasso = [](ToolHarness& h) {
        drag_through(h, {pixel_of(h, {0.5f, 0.5f, 0}), pixel_of(h, {2.5f, 0.5f, 0}), pixel_of(h, {2.5f, 2.5f, 0}),
                         pixel_of(h, {0.5f, 2.5f, 0})});
    };
    const auto click_vertex = [](ToolHarness& h) { click(h, pixel_of(h, {1.0f, 1.0f, 0.0f})); };
    const auto click_nothing = [](ToolHarness& h) { click(h, {5.0f, 5.0f}); };
    const struct {
        const char* name;
        std::uint8_t mode;
        void (*first)(ToolHarness&);
        void (*second)(ToolHarness&);
        std::size_t steps;
    } rows[] = {
        {"a click on empty space, nothing selected", 0, click_nothing, click_nothing, 0},
        {"a click on the vertex that alone is selected", 0, click_vertex, click_vertex, 1},
        {"a lasso around what alone is selected", 2, square_lasso, square_lasso, 1},
        {"a connected flood over what alone is selected", 3, click_vertex, click_vertex, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHarness h;
        set_up_grid(h, kVertexEdit, row.mode);
        row.first(h);
        // The bytes of the whole edit mesh are kept, so a second gesture that cleared and then set
        // the same flags would pass, but one that left any other trace would not.
        const auto bytes = h.edit_mesh_bytes();
        row.second(h);
        // The grid is one connected piece, so in the flood row both clicks select all 25 vertices
        // and the second finds nothing to change.
        EXPECT_EQ(h.edit_mesh_bytes(), bytes);
        // The message names the first recorded step, and the empty case is guarded because the
        // first row expects no steps at all.
        EXPECT_EQ(h.undo_steps().size(), row.steps) << (h.undo_steps().empty() ? "" : h.undo_steps()[0]);
        // With no step recorded there is nothing to undo, and the ASSERT below would fail.
        if (row.steps == 0) continue;
        ASSERT_TRUE(h.undo());
        EXPECT_TRUE(selected_vertices(h).empty()) << "the one undo takes back the first gesture";
    }
}

TEST(ElementEditTool, ALassoSelectsWhatProjectsInsideItAndNeedsThreePoints) {
    ToolHarness h;
    set_up_grid(h, kVertexEdit, 2);
    // Around vertices (1..2, 1..2): a square lasso from (0.5, 0.5) to (2.5, 2.5).
    const std::vector<Vec2> square = {pixel_of(h, {0.5f, 0.5f, 0}), pixel_of(h, {2.5f, 0.5f, 0}),
                                      pixel_of(h, {2.5f, 2.5f, 0}), pixel_of(h, {0.5f, 2.5f, 0})};
    // The path is not closed by hand: the fourth point is (0.5, 2.5), and the side back to the
    // first is implied.
    drag_through(h, square);
    EXPECT_EQ(selected_vertices(h), (std::vector<std::uint32_t>{6, 7, 11, 12}));

    // Two points are a line, not an area: nothing, though the press cleared.
    drag_through(h, {square[0], square[2]});
    EXPECT_TRUE(selected_vertices(h).empty());
    // The second drag counts as a step although it selected nothing, because its press took away
    // the four vertices.
    EXPECT_EQ(h.undo_steps().size(), 2u);
}

TEST(ElementEditTool, ALassoIgnoresOcclusion) {
    ToolHarness h;  // the cube of side 2 from (5, 5, 5): vertex (-1, -1, -1) lies behind it
    h.choose(ToolStage::Retopology, kVertexEdit);
    h.state().tool_settings.vertex_selection_mode.value = 2;
    // The camera looks along the diagonal of the cube, so (1, 1, 1), (0, 0, 0) and (-1, -1, -1)
    // all project to this pixel. A square of 40 pixels around it takes in both corners and, as the
    // count checks, no other.
    const Vec2 centre = pixel_of(h, {0, 0, 0});
    drag_through(h, {centre + Vec2{-20, -20}, centre + Vec2{20, -20}, centre + Vec2{20, 20}, centre + Vec2{-20, 20}});
    ASSERT_EQ(selected_vertices(h).size(), 2u) << "the front and the back corner on the view axis";
    for (const std::uint32_t v : selected_vertices(h)) {
        const Vec3 p = mesh_of(h).vdata.positions[v];
        // The coordinates of the two corners on the axis add up to 3 and -3, while those of the
        // other six add up to 1 or -1, so the sum tells them apart without knowing their ids.
        EXPECT_EQ(std::abs(p.x + p.y + p.z), 3.0f) << "vertex " << v;
    }
}

TEST(ElementEditTool, ConnectedSelectsTheWholePieceOnly) {
    // Two grids side by side, not joined.
    editmesh::Mesh mesh = test_support::grid(2, 2);
    // Vertices of the second grid start here, at 9, since a 2 x 2 grid has 3 * 3 of them.
    const std::uint32_t base = mesh.vertex_count();
    for (std::uint32_t y = 0; y <= 2; ++y) {
        // Shifted by 3, the second grid covers x from 3 to 5 while the first ends at 2, so they
        // share no vertex and a gap of one unit lies between them.
        for (std::uint32_t x = 0; x <= 2; ++x) mesh.add_vertex({static_cast<float>(x) + 3.0f, static_cast<float>(y), 0.0f});
    }
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) {
            // The row stride is 3. With base 9 the first quad is 9, 10, 13, 12, which runs
            // counter-clockwise seen from the camera.
            const std::uint32_t v = base + y * 3 + x;
            test_support::must_add(mesh, {v, v + 1, v + 4, v + 3});
        }
    }
    const struct {
        std::uint8_t kind;
        std::vector<std::uint32_t> (*selected)(ToolHarness&);
        Vec3 at;
        std::size_t expected;
    } rows[] = {
        {kVertexEdit, selected_vertices, {4.0f, 1.0f, 0.0f}, 9},
        {kFaceEdit, selected_faces, {0.5f, 0.5f, 0.0f}, 4},
        {kEdgeEdit, selected_edges, {3.5f, 1.0f, 0.0f}, 12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        ToolHarness h;
        // The row gets its own clone, because the mesh is handed over to the harness and the next
        // row needs it untouched.
        h.show_flat(mesh.clone(), {2.5f, 1.0f, 8.0f});
        h.choose(ToolStage::Retopology, row.kind);
        h.state().tool_settings.vertex_selection_mode.value = 3;
        h.state().tool_settings.edge_selection_mode.value = 3;
        h.state().tool_settings.face_selection_mode.value = 3;
        click(h, pixel_of(h, row.at));
        const auto selected = row.selected(h);
        EXPECT_EQ(selected.size(), row.expected);
        // The line x = 2.5 runs through the gap, so the side on which a point lies names its
        // piece.
        const bool right_piece = row.at.x > 2.5f;
        for (const std::uint32_t id : selected) {
            const auto& m = mesh_of(h);
            // One corner is enough to place a face or an edge, as the pieces share no vertices.
            // The face gives it through its first half-edge, and edge e through half-edge 2 * e,
            // one of the pair 2 * e and 2 * e + 1.
            const Vec3 p = row.kind == kVertexEdit ? m.vdata.positions[id]
                         : row.kind == kFaceEdit   ? m.vdata.positions[m.topology.hcon[m.topology.fcon[id]].vertex]
                                                   : m.vdata.positions[m.topology.hcon[2 * id].vertex];
            EXPECT_EQ(p.x > 2.5f, right_piece) << "element " << id << " of the other piece";
        }
    }
}

// Pieces whose elements hang together only through one element with many
// neighbours: 40 triangles that share nothing but their apex (81 vertices,
// 120 edges), and a 40-gon with a triangle on each side (41 faces).
editmesh::Mesh star_of_triangles() {
    // Counts of the result: 1 + 40 * 2 = 81 vertices and 40 * 3 = 120 edges. The apex must be
    // added first, because the triangles refer to it as vertex 0.
    editmesh::Mesh mesh;
    mesh.add_vertex({0.0f, 0.0f, 0.0f});
    constexpr std::uint32_t kCount = 40;
    const float step = 2.0f * std::numbers::pi_v<float> / kCount;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // A triangle spans 0.6 of its 9 degree step, that is 5.4 degrees, and the remaining 3.6
        // degrees keep it clear of the next one. Without the gap the rims would touch and picks
        // there would be ambiguous.
        const float a = step * static_cast<float>(i), b = a + 0.6f * step;
        const std::uint32_t first = mesh.add_vertex({2.0f * std::cos(a), 2.0f * std::sin(a), 0.0f});
        mesh.add_vertex({2.0f * std::cos(b), 2.0f * std::sin(b), 0.0f});
        test_support::must_add(mesh, {0, first, first + 1});
    }
    return mesh;
}

// The triangles meet the polygon along its sides but share no side with one another, so a flood
// over faces can pass from one to the next only through the polygon.
editmesh::Mesh polygon_with_a_triangle_on_each_side() {
    constexpr std::uint32_t kSides = 40;
    const float step = 2.0f * std::numbers::pi_v<float> / kSides;
    std::vector<Vec3> corners;
    for (std::uint32_t i = 0; i < kSides; ++i) {
        const float a = step * static_cast<float>(i);
        corners.push_back({2.0f * std::cos(a), 2.0f * std::sin(a), 0.0f});
    }
    editmesh::Mesh mesh = test_support::polygon(corners);
    for (std::uint32_t i = 0; i < kSides; ++i) {
        // Half a step puts the apex over the middle of side i. At radius 2.5 it lies outside the
        // polygon, whose corners are at radius 2.
        const float a = step * (static_cast<float>(i) + 0.5f);
        const std::uint32_t apex = mesh.add_vertex({2.5f * std::cos(a), 2.5f * std::sin(a), 0.0f});
        // The side is walked from i + 1 back to i, against the direction in which the polygon
        // walks it, so the two faces take opposite half-edges of one edge. The remainder closes
        // the ring: side 39 runs from corner 39 to corner 0.
        test_support::must_add(mesh, {(i + 1) % kSides, i, apex});
    }
    return mesh;
}

TEST(ElementEditTool, ConnectedReachesPastAnElementOfManyNeighbours) {
    const struct {
        const char* name;
        editmesh::Mesh (*mesh)();
        std::uint8_t kind;
        std::vector<std::uint32_t> (*selected)(ToolHarness&);
        Vec3 at;
        std::size_t expected;
    } rows[] = {
        {"vertices through the shared apex", star_of_triangles, kVertexEdit, selected_vertices, {0, 0, 0}, 81},
        {"edges through the shared apex", star_of_triangles, kEdgeEdit, selected_edges, {1.0f, 0.0f, 0.0f}, 120},
        {"faces through the 40-gon", polygon_with_a_triangle_on_each_side, kFaceEdit, selected_faces, {0, 0, 0}, 41},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHarness h;
        h.show_flat(row.mesh(), {0.0f, 0.0f, 8.0f});
        // The meshes are built by hand, so their structure is checked first; a wrong count further
        // down then speaks about the flood and not about the mesh.
        test_support::expect_valid(mesh_of(h));
        h.choose(ToolStage::Retopology, row.kind);
        h.state().tool_settings.vertex_selection_mode.value = 3;
        h.state().tool_settings.edge_selection_mode.value = 3;
        h.state().tool_settings.face_selection_mode.value = 3;
        click(h, pixel_of(h, row.at));
        EXPECT_EQ(row.selected(h).size(), row.expected);
    }
}

// A closed loop has no end to stop at, so the walk has to notice that it is back at its start.
TEST(ElementEditTool, AClosedEdgeLoopIsSelectedEdgeByEdgeOnce) {
    ToolHarness h;
    constexpr std::uint32_t kAround = 16, kTube = 8;
    h.show_flat(test_support::torus(kAround, kTube), {0.0f, 0.0f, 12.0f});
    h.choose(ToolStage::Retopology, kEdgeEdit);
    h.state().tool_settings.edge_selection_mode.value = 4;
    // Ring j = 6 of the tube runs round the bottom of the torus, the side
    // whose faces look up at the camera.
    const auto& m = mesh_of(h);
    constexpr std::uint32_t kRing = 6;
    // Vertex i of ring j has id j * 16 + i, so these are 96 and 97, two neighbours on ring 6.
    const std::uint32_t a = kRing * kAround, b = kRing * kAround + 1;
    // The midpoint of the two vertices lies on the straight edge between them, not on the round
    // torus the mesh stands for.
    click(h, pixel_of(h, (m.vdata.positions[a] + m.vdata.positions[b]) * 0.5f));
    const auto selected = selected_edges(h);
    EXPECT_EQ(selected.size(), kAround);
    for (const std::uint32_t e : selected) {
        const std::uint32_t u = m.topology.hcon[2 * e].vertex, w = m.topology.hcon[2 * e + 1].vertex;
        // Division undoes the numbering: ids 96 to 111 give 6. Both ends must pass, or an edge
        // that leaves the ring for the next one would go unnoticed.
        EXPECT_EQ(u / kAround, kRing) << "edge " << e;
        EXPECT_EQ(w / kAround, kRing) << "edge " << e;
    }
}

TEST(ElementEditTool, RingsCrossTheQuadsAndLoopsRunAlongThem) {
    const struct {
        const char* name;
        std::uint8_t kind;
        std::uint8_t mode;
        std::vector<std::uint32_t> (*selected)(ToolHarness&);
        std::size_t expected;
    } rows[] = {
        {"edge ring across column 1", kEdgeEdit, 5, selected_edges, 5},
        {"edge loop along x = 1", kEdgeEdit, 4, selected_edges, 4},
        {"vertex loop along x = 1", kVertexEdit, 4, selected_vertices, 5},
        {"face ring", kFaceEdit, 5, selected_faces, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHarness h;
        set_up_grid(h, row.kind, row.mode);
        // Near vertex (1, 1) on the vertical edge (1, 1)-(1, 2), a little
        // to its right.
        const Vec2 at = pixel_of(h, {1.0f, 1.1f, 0.0f}) + Vec2{2.0f, 0.0f};
        click(h, at);
        EXPECT_EQ(row.selected(h).size(), row.expected);
    }
}

TEST(ElementEditTool, ALoopPressOnNothingDrawsALassoInstead) {
    ToolHarness h;
    set_up_grid(h, kVertexEdit, 4);
    // Shows the grid again from a height of 12 in place of 8, keeping the tool and mode already
    // set. The pixels below are worked out after this, as the camera has changed.
    h.show_flat(test_support::grid(4, 4), {2.0f, 2.0f, 12.0f});
    // The first corner, where the press falls, lies outside the grid. The rectangle reaches from
    // -0.5 to 1.5 in x and to 0.5 in y, so it holds just (0, 0) and (1, 0), vertices 0 and 1.
    const std::vector<Vec2> square = {pixel_of(h, {-0.5f, -0.5f, 0}), pixel_of(h, {1.5f, -0.5f, 0}),
                                      pixel_of(h, {1.5f, 0.5f, 0}), pixel_of(h, {-0.5f, 0.5f, 0})};
    drag_through(h, square);
    EXPECT_EQ(selected_vertices(h), (std::vector<std::uint32_t>{0, 1}));
}

TEST(ElementEditTool, ASelectionThatCannotBeUndoneIsNotMade) {
    test_support::TempFolder dir;
    ToolHarness h;
    auto store = document::SnapshotStore::create(dir.path());
    ASSERT_TRUE(store);
    // The store must be in use before the first click, so that the one good step goes to the
    // folder that is deleted later.
    h.use_snapshot_store(*store);
    set_up_grid(h, kVertexEdit, 0);
    click(h, pixel_of(h, {1.0f, 1.0f, 0.0f}));
    ASSERT_EQ(selected_vertices(h), std::vector<std::uint32_t>{6});

    // Deleting the folder under a store in use makes the next recording fail, after one has
    // succeeded.
    std::filesystem::remove_all((*store)->root());
    click(h, pixel_of(h, {3.0f, 3.0f, 0.0f}));
    // A press in this mode clears the old selection and then sets the new one, so an unchanged {6}
    // shows that recording comes before either change.
    EXPECT_EQ(selected_vertices(h), std::vector<std::uint32_t>{6}) << "neither cleared nor extended";
    EXPECT_EQ(h.undo_steps().size(), 1u);
    EXPECT_EQ(h.notices(),
              std::vector<std::string>{"Selection Change was not done because undo could not be recorded."});
}

// A press keeps the selection it is about to change, not the whole mesh:
// the step's files hold about a byte per flag. Undo and redo give back the
// flags exactly, the bits beside the selection with them.
TEST(ElementEditTool, ASelectionStepKeepsOnlyTheFlags) {
    test_support::TempFolder dir;
    ToolHarness h;
    auto store = document::SnapshotStore::create(dir.path());
    ASSERT_TRUE(store);
    h.use_snapshot_store(*store);
    h.show_flat(test_support::grid(60, 60), {30.0f, 30.0f, 80.0f});
    h.choose(ToolStage::Retopology, kEdgeEdit);
    h.state().tool_settings.edge_selection_mode.value = 0;
    auto& flags = h.object().editmesh.source_mesh.edata.flags;
    // The remainder is taken before the mask, so the values repeat as four each of 0, 4, 8 and 12:
    // edge 5 gets 4, sharp alone, and edge 13 gets 12, sharp and selected. The sharp bits must
    // come through undo and redo untouched.
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(i % 16 & 0x0C);  // sharp edges, selected ones
    h.refresh();
    // Taken after the refresh, so that changes the refresh may make are not mistaken for the work
    // of the click.
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    const editmesh::Mesh& mesh = mesh_of(h);
    const std::size_t flag_bytes = mesh.vdata.flags.size() + mesh.edata.flags.size() + mesh.fdata.flags.size() +
                                   mesh.hdata.flags.size() + mesh.fdata.islands.size();

    // The middle of the edge from (30, 30) to (31, 30), at the centre of the view.
    click(h, pixel_of(h, {30.5f, 30.0f, 0.0f}));
    ASSERT_EQ(h.undo_steps(), std::vector<std::string>{"Selection Change"});
    const std::vector<std::uint8_t> after = h.edit_mesh_bytes();
    // Without a real change the comparisons after undo and redo would hold even if both did
    // nothing.
    ASSERT_NE(after, before);

    std::uintmax_t bytes = 0;
    std::vector<std::string> files;
    // The files are counted after one press and before the undo, so the list holds what that press
    // stored and nothing from later steps.
    for (const auto& entry : std::filesystem::recursive_directory_iterator((*store)->root())) {
        if (!entry.is_regular_file()) continue;
        bytes += entry.file_size();
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"selection_0"});
    // The bound grows with the number of flags and leaves 1024 bytes for whatever else the file
    // holds. Positions alone, three floats for each of 61 * 61 vertices, would come to 44652
    // bytes.
    EXPECT_LE(bytes, flag_bytes + 1024) << "flag bytes " << flag_bytes;

    ASSERT_TRUE(h.undo());
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    ASSERT_TRUE(h.redo());
    EXPECT_EQ(h.edit_mesh_bytes(), after);
}

TEST(ElementEditTool, TheBrushSelectsWithinItsWorldRadiusOfTheSurfacePoint) {
    // The cube of side 2 over the unit sphere: the brush centre lies on the
    // sphere under the pointer, 0.73 short of the cube's corner (1, 1, 1).
    const struct {
        float radius;
        bool reaches_corner;
    } rows[] = {{0.01f, false}, {0.3f, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.radius);
        ToolHarness h;
        h.choose(ToolStage::Retopology, kVertexEdit);
        h.state().tool_settings.vertex_selection_mode.value = 1;
        h.state().tool_settings.brush_radius.value = row.radius;
        const auto& m = mesh_of(h);
        // The corner is found by its position, so the test does not depend on how the cube numbers
        // its vertices.
        const auto corner = static_cast<std::uint32_t>(
            std::ranges::find(m.vdata.positions, Vec3{1, 1, 1}) - m.vdata.positions.begin());
        click(h, pixel_of(h, {1, 1, 1}));
        const auto selected = selected_vertices(h);
        EXPECT_EQ(std::ranges::find(selected, corner) != selected.end(), row.reaches_corner);
        // The cube has eight corners, so fewer than eight selected means at least one stayed out.
        EXPECT_LT(selected.size(), 8u) << "the far side stays out of reach";
    }
}

// Hovering in brush mode shows the brush where the pointer meets the
// surface; the other operations show none, not even the last brush's.
TEST(ElementEditTool, TheBrushCursorFollowsThePointerInBrushModeOnly) {
    // The cube over the unit sphere: the brush touches the sphere.
    ToolHarness h;
    h.choose(ToolStage::Retopology, kVertexEdit);
    h.state().tool_settings.vertex_selection_mode.value = 1;
    h.state().tool_settings.brush_radius.value = 0.2f;
    // Held by reference, so the checks read what the latest idle draw wrote.
    const BrushCursor& cursor = h.state().document_side.brush_cursor;
    view::CustomDraw lists;
    // Two points of the sphere facing the camera.
    for (const Vec3 p : {Vec3{0.577f, 0.577f, 0.577f}, Vec3{0.667f, 0.333f, 0.667f}}) {
        const Vec2 at = pixel_of(h, p);
        h.move(at.x, at.y);
        ASSERT_TRUE(actions::draw_idle_tool(h.state(), 0, lists));
        EXPECT_TRUE(cursor.valid);
        EXPECT_NEAR(cursor.point.x, p.x, 0.03f);
        EXPECT_NEAR(cursor.point.y, p.y, 0.03f);
        EXPECT_NEAR(cursor.point.z, p.z, 0.03f);
        EXPECT_GT(cursor.radius, 0.0f);
    }
    for (const std::uint8_t mode : {0, 2}) {
        SCOPED_TRACE(int{mode});
        // The brush is drawn first in each round, so that a valid cursor is there to be withdrawn.
        // Otherwise the second round would find it already invalid and prove nothing.
        h.state().tool_settings.vertex_selection_mode.value = 1;
        ASSERT_TRUE(actions::draw_idle_tool(h.state(), 0, lists));
        ASSERT_TRUE(cursor.valid);
        h.state().tool_settings.vertex_selection_mode.value = mode;
        ASSERT_TRUE(actions::draw_idle_tool(h.state(), 0, lists));
        EXPECT_FALSE(cursor.valid);
    }
}

// A strip of four faces with a seam across the middle (faces 0, 1 and
// faces 2, 3 are two islands), shown flat in the unwrap 3D view with the
// island tool.
void show_two_islands_in_the_unwrap_view(ToolHarness& h) {
    editmesh::Mesh mesh = test_support::grid(4, 1);
    // With five vertices to a row, 2 and 7 are the lower and upper end of the line x = 2, which
    // parts faces 0 and 1 from 2 and 3. The bit is added with |= so that other marks on the edge
    // stay.
    mesh.edata.flags[test_support::edge(mesh, 2, 7)] |= editmesh::kEdgeSeam;
    h.object().update_flags.topology_dirty = true;
    h.show_flat(std::move(mesh), {2.0f, 0.5f, 8.0f});
    // The viewport keeps a stage of its own besides the one given to choose, and both have to say
    // Unwrap.
    h.viewport().stage = document::stage_byte(document::Stage::Unwrap);
    h.choose(ToolStage::Unwrap, 6);
    h.refresh();
}

TEST(ElementEditTool, AClickSelectsTheIslandOfTheFaceUnderThePointer) {
    ToolHarness h;
    show_two_islands_in_the_unwrap_view(h);
    const auto& ids = mesh_of(h).fdata.uv_islands;
    // Guards the indexing below, which expects room for two islands.
    ASSERT_EQ(mesh_of(h).fdata.islands.size(), 2u);
    click(h, pixel_of(h, {3.5f, 0.5f, 0.0f}));
    std::vector<std::uint8_t> expected(2, 0);
    // Islands are addressed through the id of face 3, so the test does not assume which of the two
    // is numbered first. The selection is one byte per island and not a bit on the faces.
    expected[ids[3]] = 1;
    EXPECT_NE(ids[0], ids[3]);
    EXPECT_EQ(mesh_of(h).fdata.islands, expected);
}

// Objects that share a grouped texture set are edited together in the
// unwrap 3D view, as its picture and picks show them: a click on the other
// object's face selects that object's island, and hovering it reports it.
TEST(ElementEditTool, TheUnwrapViewEditsTheIslandsOfTheWholeTextureSetGroup) {
    ToolHarness h;
    editmesh::Mesh left = test_support::grid(2, 1);
    editmesh::Mesh right = test_support::grid(2, 1);
    // Moves the second mesh to x = 3 to 5, beside the first at 0 to 2, so that a pixel over one
    // cannot hit the other.
    for (Vec3& p : right.vdata.positions) p.x += 3.0f;
    h.object().update_flags.topology_dirty = true;
    h.show_flat(std::move(left), {2.5f, 0.5f, 8.0f});
    h.model().texture_sets.resize(1);
    h.model().texture_sets[0].multi_object_mode = document::MultiObjectMode::TextureSetGroup;
    h.object().texture_set_index = 0;
    document::Object& other = h.model().objects.emplace_back();
    other.editmesh.source_mesh = std::move(right);
    other.texture_set_index = 0;
    other.update_flags.topology_dirty = true;
    // The first object stays the active one, so the click below has to reach an object that is not
    // active.
    h.model().active_object = 0;
    h.viewport().stage = document::stage_byte(document::Stage::Unwrap);
    h.choose(ToolStage::Unwrap, 6);
    h.refresh();
    ASSERT_EQ(h.model().objects[1].editmesh.source_mesh.fdata.islands.size(), 1u);
    // The point lies on the edge between the two faces of the right mesh. Either face gives the
    // same answer, since both belong to its one island.
    const Vec2 at = pixel_of(h, {4.0f, 0.5f, 0.0f});
    h.move(at.x, at.y);
    view::CustomDraw lists;
    actions::draw_idle_tool(h.state(), 0, lists);
    // The pair is the object's index and then the island's: island 0 of object 1.
    EXPECT_EQ(h.state().document_side.hover_display.hovered_island, (HoveredIsland{1, 0}));
    click(h, at);
    EXPECT_EQ(h.model().objects[1].editmesh.source_mesh.fdata.islands, std::vector<std::uint8_t>{1});
    // Both objects have an island 0, so this would catch a tool that wrote to the active object
    // instead of the one hit.
    EXPECT_EQ(mesh_of(h).fdata.islands, std::vector<std::uint8_t>{0});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Selection Change"});
}

// The renderer tints the island under the pointer from the hover record,
// which the idle tool writes afresh in each frame.
TEST(ElementEditTool, TheIslandUnderThePointerIsTheHoveredIsland) {
    ToolHarness h;
    show_two_islands_in_the_unwrap_view(h);
    const auto& ids = mesh_of(h).fdata.uv_islands;
    // One reference serves all rows, since the record is overwritten in place.
    const std::optional<HoveredIsland>& hovered = h.state().document_side.hover_display.hovered_island;
    const struct {
        const char* what;
        Vec3 at;
        std::optional<HoveredIsland> hovered;
    } rows[] = {
        {"the right island", {3.5f, 0.5f, 0.0f}, HoveredIsland{0, ids[3]}},
        {"the left island", {0.5f, 0.5f, 0.0f}, HoveredIsland{0, ids[0]}},
        {"beside the mesh", {2.0f, 3.0f, 0.0f}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Vec2 at = pixel_of(h, row.at);
        h.move(at.x, at.y);
        view::CustomDraw lists;
        ASSERT_TRUE(actions::draw_idle_tool(h.state(), 0, lists));
        EXPECT_EQ(hovered, row.hovered);
        EXPECT_TRUE(lists.scene_commands().empty()) << "the renderer draws the island itself";
    }
}

// The lasso is drawn in the first colour of the interaction's drawing
// style.
TEST(ElementEditTool, TheLassoIsDrawnInTheStylesCreateColour) {
    ToolHarness h;
    set_up_grid(h, kVertexEdit, 2);
    const Vec2 a = pixel_of(h, {0.5f, 0.5f, 0}), b = pixel_of(h, {2.5f, 0.5f, 0}), c = pixel_of(h, {2.5f, 2.5f, 0});
    // A press and two moves give three points, and with no release the interaction stays open and
    // its path can be drawn.
    h.press(a.x, a.y);
    h.move(b.x, b.y);
    h.move(c.x, c.y);
    ASSERT_TRUE(h.interaction_open());
    ToolContext& context = *h.state().active_tool;
    // Two colours are tried on one open lasso, which shows that the style is read at each draw and
    // not kept from the press.
    for (const std::uint32_t colour : {view::pack_rgba(10, 20, 30, 255), view::pack_rgba(200, 0, 90, 128)}) {
        context.style = std::make_shared<const DrawStyle>(DrawStyle{.create = colour});
        view::CustomDraw lists;
        // Calls the tool directly and not through the idle draw, because here the press is still
        // held.
        ASSERT_TRUE(context.tool->draw(lists, context, 1, h.model()));
        ASSERT_EQ(lists.viewport_commands().size(), 1u);
        EXPECT_EQ(lists.viewport_commands()[0].color, colour);
    }
}

TEST(ElementEditTool, ShowsTheOverlayOfItsKind) {
    const struct {
        std::uint16_t mode;
        std::vector<std::size_t> positions;
    } rows[] = {
        {kEditVertex, {9}}, {kEditEdge, {10}}, {kEditFace, {11}}, {kEditIsland, {12, 15}}, {kEditUvVertex, {13}},
    };
    const document::Model model;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        const DisplayFlags flags = ElementEditTool(row.mode).adjust_display_flags(model, DisplayFlags{});
        // The whole range is walked, so a flag switched on for the wrong kind fails too. Position
        // 14 appears in no row and must stay off throughout.
        for (std::size_t p = 9; p <= 15; ++p) {
            EXPECT_EQ(flags[p], std::ranges::find(row.positions, p) != row.positions.end()) << "position " << p;
        }
    }
}

// The brush falloff is shown while the kind's selection mode is the brush,
// also for the tool the application makes for its display flags.
TEST(ElementEditTool, ShowsTheBrushFalloffInBrushModeOnly) {
    const document::Model model;
    for (const std::uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(int{mode});
        std::array<std::uint8_t, 5> modes{};
        // The array has a slot for each kind, and only the one for faces is changed, so the vertex
        // tool made from the same array must show no falloff even when this mode is the brush.
        modes[2] = mode;  // faces
        EXPECT_EQ(ElementEditTool(kEditFace, modes).adjust_display_flags(model, DisplayFlags{})[4], mode == 1);
        EXPECT_FALSE(ElementEditTool(kEditVertex, modes).adjust_display_flags(model, DisplayFlags{})[4]);

        // The same rule once more through the application, which takes the mode from the tool
        // settings and not from an array given by the test.
        ToolHarness h;
        h.choose(ToolStage::Retopology, kVertexEdit);
        h.state().tool_settings.vertex_selection_mode.value = mode;
        EXPECT_EQ(actions::viewport_display_flags(h.state(), 0)[4], mode == 1);
    }
}

TEST(PointInLasso, EvenOddRule) {
    const std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A bow tie: its crossing makes the middle column outside on one side.
    const std::vector<Vec2> bow = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    EXPECT_TRUE(point_in_lasso(square, {5, 5}));
    EXPECT_FALSE(point_in_lasso(square, {15, 5}));
    // The point lies just above the single segment from (0, 0) to (10, 0).
    EXPECT_FALSE(point_in_lasso(std::span(square).first(2), {5, 0.5f})) << "two points hold nothing";
    // Counting crossings to the right of (2, 5): both diagonals at x = 5 and the side at x = 10
    // make three, which is odd, so the point is inside the left wing.
    EXPECT_TRUE(point_in_lasso(bow, {2, 5}));
    // At y = 2 the crossings to the right of x = 5 are the falling diagonal at 8 and the side at
    // 10. Two is even, so the notch below the crossing is outside, although it lies within the
    // bounds of the shape.
    EXPECT_FALSE(point_in_lasso(bow, {5, 2}));
}

}  // namespace element_edit_tool_test
}  // namespace tv::tools
