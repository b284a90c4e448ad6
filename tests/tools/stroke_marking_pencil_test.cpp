// The stroke-marking pencil through the real interaction path: gestures of
// each viewport kind, edge strokes, the seam loop on the anchor, the undo
// steps they leave, and where the stage factories use the pencil.

#include <gtest/gtest.h>

#include <filesystem>

#include "actions/viewport_tools.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"
#include "tools/edge_marker_tool.h"
#include "tools/internal/stroke_marking_pencil.h"
#include "tools/internal/tweak_tool.h"
#include "tools/support/gesture_scenes.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace stroke_marking_pencil_test {

using base::Vec2;
using base::Vec3;
using gesture_scenes::pixel_of;
using gesture_scenes::show_over_flat_target;
using gesture_scenes::stroke_through;
using gesture_scenes::unit_cells;
using harness::ToolHarness;

// Keeps the list's order, which matters because the recogniser takes the first gesture that
// accepts. Each name is copied into a string, so the result does not depend on the list.
std::vector<std::string> names_of(const GestureList& list) {
    std::vector<std::string> names;
    for (const auto& g : list) names.emplace_back(g->name());
    return names;
}

TEST(GestureListForViewport, EachViewportKindOffersItsGesturesInOrder) {
    const std::vector<std::string> retopology = {
        "SplitFace",  "BuildTri1",  "Trace Edge",  "BuildQuad1",   "BuildTri2",  "BuildQuad2",
        "MergeCollapse", "BuildTri3", "BuildQuad3", "BuildQuad4", "RotateEdge", "DeleteFaceX",
        "InsertLoop", "DissolveLoop", "BuildGrid2", "BuildQuadStripN", "BuildQuadCornerN", "Contours"};
    const std::vector<std::pair<std::uint8_t, std::vector<std::string>>> cases = {
        {0, {"GestureGlobalActionX", "Extend Edge"}},
        {1, {"Extend Edge"}},
        {2, retopology},
        {3, {"Extend Edge"}},
        {4, {"Extend Edge"}},
        {7, {"Extend Edge"}},
    };
    for (const auto& [kind, names] : cases) {
        // The actions are left empty, so the offer depends on the viewport kind alone: "Extend
        // Edge" is listed even with nothing to carry it out. The kind is printed as an int because
        // a uint8_t would come out as a character.
        EXPECT_EQ(names_of(gesture_list_for_viewport(kind, {})), names) << "viewport kind " << int(kind);
    }
}

TEST(ResampleStroke, KeepsTheEndsAndPointsFiveApart) {
    struct Case {
        const char* what;
        std::vector<Vec2> points;
        std::vector<Vec2> expected;
    };
    // Points are thinned, not inserted: (2, 0) and (6, 0) give no point at 5. In the spaced case
    // (7, 0) is 2 from the last kept point and goes, (10, 0) is exactly 5 away and stays, and (11,
    // 0) stays as the end although it is 1 away. In the last case (6, 0) qualifies both by its
    // distance and as the end, and must appear once.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one point", {{1, 1}}, {{1, 1}}},
        {"close points collapse", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {3, 0}}},
        {"spaced points stay", {{0, 0}, {5, 0}, {7, 0}, {10, 0}, {11, 0}}, {{0, 0}, {5, 0}, {10, 0}, {11, 0}}},
        {"the last point is not doubled", {{0, 0}, {2, 0}, {6, 0}}, {{0, 0}, {6, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(resample_stroke(c.points, 5.0f), c.expected) << c.what;
}

TEST(StrokeMarkingPencil, TheStageFactoriesBuildItWhereTheToolSetsNameIt) {
    struct Case {
        ToolStage stage;
        ToolFactoryOptions options;
        bool pencil;
    };
    const std::vector<Case> cases = {
        {ToolStage::Pack, {}, true},
        {ToolStage::Bake, {}, true},
        {ToolStage::Retopology, {.pencil_suggestions = true}, true},
        {ToolStage::Retopology, {}, false},
    };
    for (const Case& c : cases) {
        // Goes through the real factory and asks for the concrete type, so the case without
        // suggestions passes with any other tool the factory returns.
        const auto tool = make_tool(c.stage, 0, c.options);
        EXPECT_EQ(dynamic_cast<StrokeMarkingPencilTool*>(tool.get()) != nullptr, c.pencil)
            << "stage " << int(c.stage);
    }
}

// Plays a stroke as pointer events. The stroke must not be empty, since the first and last points
// are read unchecked. The last point is sent twice, as a move and as the release, so a stroke of n
// points makes n + 1 events.
void draw_stroke(ToolHarness& h, const std::vector<Vec2>& stroke) {
    h.press(stroke.front().x, stroke.front().y);
    for (std::size_t i = 1; i < stroke.size(); ++i) h.move(stroke[i].x, stroke[i].y);
    h.release(stroke.back().x, stroke.back().y);
}

// A little scribble within a few pixels of the pixel.
std::vector<Vec2> dab_at(Vec2 p) { return {p, p + Vec2{4, 3}, p + Vec2{7, -2}, p + Vec2{2, 1}}; }

// A closed loop beside the unit square at the origin: a loose quad.
const std::vector<Vec3> kLooseLoop = {{-1.5f, 0, 0}, {-0.5f, 0, 0}, {-0.5f, 1, 0}, {-1.5f, 1, 0}, {-1.5f, 0.15f, 0}};

TEST(StrokeMarkingPencil, AClosedLoopInTheRetopologyViewBuildsAQuadAsOnePencilStep) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(1, 1));
    // The factory ignores its arguments and returns a pencil without marking actions or edge
    // marking, which leaves it the building gestures.
    h.use_tool([](ToolStage, std::uint8_t) { return std::make_unique<StrokeMarkingPencilTool>(); });
    draw_stroke(h, stroke_through(h, kLooseLoop));
    // The release must close the interaction by itself; the step is then complete and can be
    // undone.
    EXPECT_FALSE(h.interaction_open());
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Pencil"});
    EXPECT_EQ(h.object().editmesh.source_mesh.face_count(), 2u);
    // A single undo has to take back the face together with its four new vertices, so both counts
    // return to those of the one-cell grid.
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(h.object().editmesh.source_mesh.face_count(), 1u);
    EXPECT_EQ(h.object().editmesh.source_mesh.vertex_count(), 4u);
}

TEST(StrokeMarkingPencil, NothingIsBuiltWhenTheStepCannotBeRecorded) {
    // Declared before the harness and so destroyed after it: the folder outlasts the store and
    // whatever the harness keeps of it.
    test_support::TempFolder dir;
    ToolHarness h;
    auto store = document::SnapshotStore::create(dir.path());
    ASSERT_TRUE(store);
    h.use_snapshot_store(*store);
    show_over_flat_target(h, test_support::grid(1, 1));
    h.use_tool([](ToolStage, std::uint8_t) { return std::make_unique<StrokeMarkingPencilTool>(); });
    // Removed after the scene and the tool are in place, so the setup is not affected and
    // recording first fails when the stroke asks for its step.
    std::filesystem::remove_all((*store)->root());
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    // The loop is the one that builds a quad in the test above, so the missing folder is the
    // single reason for nothing being built.
    draw_stroke(h, stroke_through(h, kLooseLoop));
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    EXPECT_TRUE(h.undo_steps().empty());
    EXPECT_EQ(h.notices(), std::vector<std::string>{"Pencil was not done because undo could not be recorded."});
}

TEST(StrokeMarkingPencil, AStrokeThatIsNoGestureLeavesNoStep) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(1, 1));
    h.use_tool([](ToolStage, std::uint8_t) { return std::make_unique<StrokeMarkingPencilTool>(); });
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    // One slanted line to the left of the cell: it neither closes on itself nor touches a vertex,
    // so no gesture has anything to build on.
    draw_stroke(h, stroke_through(h, {{-1.5f, -0.5f, 0}, {-1.0f, 1.5f, 0}}));
    EXPECT_TRUE(h.undo_steps().empty());
    EXPECT_EQ(h.edit_mesh_bytes(), before);
}

TEST(StrokeMarkingPencil, AMergeOntoItselfLeavesNoStepAndNoChange) {
    ToolHarness h;
    show_over_flat_target(h, unit_cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    h.use_tool([](ToolStage, std::uint8_t) { return std::make_unique<StrokeMarkingPencilTool>(); });
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    // Out from the centre vertex and back, never leaving its pick radius:
    // recognised as a merge of the vertex into itself.
    const std::vector<Vec2> stroke = stroke_through(h, {{1, 1, 0}, {1.1f, 1.1f, 0}, {1, 1, 0}});
    // Runs the recogniser by hand with the pencil's own resampling and the retopology list.
    // Without this the test could not tell a merge that changes nothing from a stroke that was not
    // recognised, since both leave no step.
    const auto won = recognise_gesture(h.model(), resample_stroke(stroke, StrokeMarkingPencilTool::kResampleSpacing),
                                       gesture_list_for_viewport(2, {}), h.view_cache());
    ASSERT_TRUE(won);
    EXPECT_EQ(won->gesture->name(), "MergeCollapse");
    draw_stroke(h, stroke);
    EXPECT_TRUE(h.undo_steps().empty());
    EXPECT_EQ(h.edit_mesh_bytes(), before);
}

// Marks the edge of the half-edge it is given with a flag bit.
PathAction set_edge_bit(std::uint8_t bit) {
    // The bit is captured by value, so the action can outlive this call. It ignores the viewport
    // kind, sets the bit with "or" so that other marks on the edge survive, and returns true even
    // when the bit was there already. An active object is required.
    return [bit](document::Model& model, std::uint8_t, editmesh::HalfEdgeId h) {
        editmesh::Mesh& mesh = model.objects[*model.active_object].editmesh.source_mesh;
        mesh.edata.flags.at(editmesh::edge_of(h)) |= bit;
        return true;
    };
}

MarkingActions anchored_path_actions() {
    // Claims an anchor for any object, so the path gesture can run without an anchor being set up
    // first. Seam and sharp write different bits, which lets a test see which of the two actions
    // was called.
    return {.has_edge_anchor = [](const document::Object&) { return true; },
            .mark_seam_path = set_edge_bit(editmesh::kEdgeSeam),
            .mark_sharp_path = set_edge_bit(editmesh::kEdgeSharp),
            .start_island_unwrap = {}};
}

std::uint8_t all_edge_bits(const ToolHarness& h) {
    // Joins the bits of all the edges: a set bit means that at least one edge has it, not which
    // one or how many, and zero means that no edge is marked. Nothing is written despite the
    // const_cast.
    std::uint8_t bits = 0;
    for (const std::uint8_t b : const_cast<ToolHarness&>(h).object().editmesh.source_mesh.edata.flags) bits |= b;
    return bits;
}

void view_stage(ToolHarness& h, document::Stage stage) {
    // The stage goes in before the refresh, so that the refreshed view belongs to the new stage.
    // Pixels taken from an earlier view should not be used after this.
    h.viewport().stage = document::stage_byte(stage);
    h.refresh();
}

// Two by two cells whose UVs are their positions scaled by a quarter,
// seen in the UV view.
void show_uv_scene(ToolHarness& h) {
    show_over_flat_target(h, unit_cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    // UVs belong to half-edges and not to vertices, so each one gets its value from the vertex it
    // refers to. All corners at a vertex agree, and the cells form one island from (0, 0) to (0.5,
    // 0.5).
    for (editmesh::HalfEdgeId he = 0; he < mesh.topology.halfedge_count(); ++he) {
        const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[he].vertex];
        mesh.hdata.uvs.at(he) = {p.x * 0.25f, p.y * 0.25f};
    }
    // The UVs were written straight into the mesh, so the change is flagged by hand, and before
    // view_stage refreshes the view.
    h.object().changes.attributes_changed = true;
    view_stage(h, document::Stage::Pack);
}

// The centre vertex's UV corner in the UV view.
Vec2 centre_uv_pixel(ToolHarness& h) { return pixel_of(h, {0.25f, 0.25f, 0}); }

TEST(StrokeMarkingPencil, ADabOnAVertexInTheUvViewExtendsTheSeamPathAsOneStep) {
    ToolHarness h;
    show_uv_scene(h);
    h.use_tool([](ToolStage, std::uint8_t) { return std::make_unique<StrokeMarkingPencilTool>(anchored_path_actions()); });
    // The dab stays within about 7.3 px of the centre vertex, its farthest point being (7, -2)
    // away, so the stroke reads as a mark on that vertex and not as a line.
    draw_stroke(h, dab_at(centre_uv_pixel(h)));
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Pencil"});
    // Both bits are masked in but the seam alone is expected, so this also shows that the sharp
    // action was not called.
    EXPECT_EQ(all_edge_bits(h) & (editmesh::kEdgeSeam | editmesh::kEdgeSharp), editmesh::kEdgeSeam);
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(all_edge_bits(h), 0u);
}

// The path action reports success, as the Edge Marker's does for a path
// marked already, yet the second dab marks nothing new: no second step.
TEST(StrokeMarkingPencil, ADabThatMarksNothingNewRecordsNoStep) {
    ToolHarness h;
    show_uv_scene(h);
    h.use_tool([](ToolStage, std::uint8_t) { return std::make_unique<StrokeMarkingPencilTool>(anchored_path_actions()); });
    const std::vector<Vec2> dab = dab_at(centre_uv_pixel(h));
    draw_stroke(h, dab);
    const std::vector<std::uint8_t> marked = h.edit_mesh_bytes();
    // Brings the view up to date with the first mark before the same dab is drawn again.
    h.refresh();
    draw_stroke(h, dab);
    EXPECT_EQ(h.edit_mesh_bytes(), marked);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Pencil"});
    EXPECT_FALSE(h.interaction_open());
}

TEST(GestureListForViewport, ThePathGestureMarksSharpEdgesInTheBakeViewsAndSeamsElsewhere) {
    ToolHarness h;
    show_uv_scene(h);
    // Kind 2 is left out because its list has no "Extend Edge" gesture. The harness stays in the
    // UV view throughout, so the choice between seam and sharp can come only from the kind given
    // to the list.
    for (const std::uint8_t kind : {0, 1, 3, 4, 5}) {
        // Cleared on each turn because the marks add up: the seam left by kind 3 would otherwise
        // be there beside the sharp bit of kind 4, and the exact comparison would fail.
        h.object().editmesh.source_mesh.edata.flags.assign(h.object().editmesh.source_mesh.edge_count(), 0);
        const GestureList list = gesture_list_for_viewport(kind, anchored_path_actions());
        auto won = recognise_gesture(h.model(), dab_at(centre_uv_pixel(h)), list, h.view_cache());
        ASSERT_TRUE(won) << int(kind);
        EXPECT_EQ(won->gesture->name(), "Extend Edge");
        ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
        EXPECT_EQ(all_edge_bits(h), kind >= 4 ? editmesh::kEdgeSharp : editmesh::kEdgeSeam) << int(kind);
    }
}

// Stands in for the Edge Marker: says whether the stroke ran along edges
// and records what the pencil asked.
class FakeEdgeMarking final : public PencilEdgeMarking {
public:
    // Kept outside the fake because the pencil takes the fake over through a unique_ptr; the test
    // reads its own log afterwards.
    struct Log {
        std::size_t tracked = 0;
        std::vector<std::uint8_t> marked_in;
        std::size_t loops = 0;
    };
    FakeEdgeMarking(Log& log, bool along_edges, std::optional<Vec2> anchor = std::nullopt)
        : log_(log), along_edges_(along_edges), anchor_(anchor) {}

    // Counts without looking at the position: the tests check how many events reach the edge
    // marking, not where they were.
    void track(const document::Model&, const view::ViewCache&, Vec2) override { ++log_.tracked; }
    // The answer is fixed by the test, whatever the stroke, so the pencil's choice between gesture
    // and edge stroke can be tested apart from real edge finding.
    bool found_edges(const document::Model&, const view::ViewCache&) override { return along_edges_; }
    void mark_found_edges(document::Model& model, const view::ViewCache&, std::uint8_t kind) override {
        log_.marked_in.push_back(kind);
        // Marks a real edge, because an action that leaves the mesh unchanged records no undo step
        // and the expected "Edge Marker" step would be missing. This and the seam loop below need
        // object 0 to have at least two edges.
        model.objects[0].editmesh.source_mesh.edata.flags.at(0) |= editmesh::kEdgeSeam;
    }
    std::optional<Vec2> anchor_pixel(const document::Model&, const view::ViewCache&) override { return anchor_; }
    bool extend_seam_loop(document::Model& model) override {
        ++log_.loops;
        // Uses another edge than mark_found_edges, so the two calls leave different traces in the
        // mesh.
        model.objects[0].editmesh.source_mesh.edata.flags.at(1) |= editmesh::kEdgeSeam;
        return true;
    }
    float stroke_length() const override { return 0.0f; }

private:
    Log& log_;
    bool along_edges_;
    std::optional<Vec2> anchor_;
};

TEST(StrokeMarkingPencil, EdgeStrokesMarkOnlyWhenNoGestureMatches) {
    struct Case {
        const char* what;
        bool along_edges;
        bool dab;  // a dab on a vertex is also the "Extend Edge" gesture
        std::vector<std::string> steps;
        std::size_t marked;
    };
    // The middle case decides the order: the fake says the stroke ran along edges, yet the dab is
    // a gesture too, and the gesture wins. The first case has the same answer from the fake and a
    // stroke that no gesture accepts, so the marking is used.
    const std::vector<Case> cases = {
        {"an edge stroke", true, false, {"Edge Marker"}, 1},
        {"a gesture that is also an edge stroke", true, true, {"Pencil"}, 0},
        {"neither", false, false, {}, 0},
    };
    for (const Case& c : cases) {
        ToolHarness h;
        show_uv_scene(h);
        FakeEdgeMarking::Log log;
        h.use_tool([&](ToolStage, std::uint8_t) {
            return std::make_unique<StrokeMarkingPencilTool>(anchored_path_actions(),
                                                             std::make_unique<FakeEdgeMarking>(log, c.along_edges));
        });
        // The straight stroke follows the lower border of the UV island, from (0, 0) to (0.5, 0).
        // The fake does not look at it; what counts is that it is not a gesture.
        const std::vector<Vec2> stroke =
            c.dab ? dab_at(centre_uv_pixel(h)) : stroke_through(h, {{0, 0, 0}, {0.5f, 0, 0}});
        draw_stroke(h, stroke);
        EXPECT_EQ(h.undo_steps(), c.steps) << c.what;
        EXPECT_EQ(log.marked_in.size(), c.marked) << c.what;
        // The log has an entry only in the case that marks, so the others must not index it.
        if (c.marked > 0) {
            EXPECT_EQ(log.marked_in[0], document::stage_byte(document::Stage::Pack)) << c.what;
        }
        // For the four-point dab that makes 1 press + 3 moves + 1 release = 5. The count also
        // holds where nothing is marked in the end, since tracking happens while the stroke is
        // still being drawn.
        EXPECT_EQ(log.tracked, stroke.size() + 1) << c.what << ": every press, move and release is tracked";
    }
}

TEST(StrokeMarkingPencil, TheRetopologyViewTracksNoEdgeStrokes) {
    ToolHarness h;
    show_over_flat_target(h, unit_cells({{0, 0}, {1, 0}}));
    FakeEdgeMarking::Log log;
    h.use_tool([&](ToolStage, std::uint8_t) {
        // The fake would claim the stroke as an edge stroke, so a count of zero comes from the
        // view and not from a stroke that found no edges.
        return std::make_unique<StrokeMarkingPencilTool>(MarkingActions{},
                                                         std::make_unique<FakeEdgeMarking>(log, true));
    });
    draw_stroke(h, stroke_through(h, {{0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(log.tracked, 0u);
}

TEST(StrokeMarkingPencil, AScribbleOnTheAnchorInTheUnwrapViewExtendsTheSeamLoop) {
    struct Case {
        const char* what;
        float offset;  // from the anchor, in pick radii
        std::vector<std::string> steps;
    };
    // The second scribble is centred 1.5 pick radii away, which puts it beyond the anchor's reach.
    // Since the fake finds no edges either, no step is left at all.
    const std::vector<Case> cases = {
        {"on the anchor", 0.0f, {"Extend Seam Loop"}},
        {"beside it: an ordinary stroke", 1.5f, {}},
    };
    for (const Case& c : cases) {
        ToolHarness h;
        show_over_flat_target(h, unit_cells({{0, 0}, {1, 0}}));
        view_stage(h, document::Stage::Unwrap);
        const Vec2 anchor = pixel_of(h, {1, 1, 0});
        // Read from the current view, so the offset keeps its meaning if the pick radius changes.
        const float radius = h.view_cache()->key.vertex_pick_radius;
        FakeEdgeMarking::Log log;
        h.use_tool([&](ToolStage, std::uint8_t) {
            return std::make_unique<StrokeMarkingPencilTool>(MarkingActions{},
                                                             std::make_unique<FakeEdgeMarking>(log, false, anchor));
        });
        const Vec2 centre = anchor + Vec2{c.offset * radius, 0.0f};
        // Each point is less than 5 px from the centre, so the scribble is judged by where it is
        // and not by its extent.
        draw_stroke(h, {centre, centre + Vec2{-3, 3}, centre + Vec2{3, 3}, centre + Vec2{0, -3}});
        EXPECT_EQ(h.undo_steps(), c.steps) << c.what;
        // Each expected step stands for one call, so the step count doubles as the number of seam
        // loops: 1 on the anchor, 0 beside it.
        EXPECT_EQ(log.loops, c.steps.size()) << c.what;
    }
}


// The viewport's word that a press follows a tap (the toolkit's double-tap
// press), with the position of the press.
ToolEvent press_after_tap(Vec2 at) { return {.kind = 2, .values = {at.x, at.y, 1.0f, 0.0f}}; }

TEST(StrokeMarkingPencil, APressAfterATapHandsOverToTweakInTheModeOfTheView) {
    struct Case {
        const char* what;
        document::Stage stage;
        ToolStage set;
        TweakMode mode;
    };
    const std::vector<Case> cases = {
        {"the unwrap view's pencil moves vertices", document::Stage::Unwrap, ToolStage::Unwrap, TweakMode::Default},
        {"the UV view's moves islands", document::Stage::Pack, ToolStage::Pack, TweakMode::Island},
        {"the bake view's moves the cage", document::Stage::Bake, ToolStage::Bake, TweakMode::Bake},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolHarness h;
        show_over_flat_target(h, unit_cells({{0, 0}, {1, 0}}));
        view_stage(h, c.stage);
        // Takes the pencil from the real tool set of the stage, because the Tweak mode depends on
        // how that set made it.
        h.choose(c.set, 0);
        const Vec2 at = pixel_of(h, {1, 1, 0});
        // The press opens the interaction with the pencil; the event after it changes the tool
        // within that same interaction, so it must still be open below.
        h.press(at.x, at.y);
        h.key(press_after_tap(at));
        ASSERT_TRUE(h.interaction_open());
        const Tool* now = h.state().active_tool->tool.get();
        ASSERT_NE(dynamic_cast<const TweakTool*>(now), nullptr);
        // The mode is compared by its effect: the active tool must adjust empty display flags just
        // as a Tweak tool made directly in the expected mode does.
        EXPECT_EQ(now->adjust_display_flags(h.model(), {}),
                  make_tweak_tool(static_cast<std::uint16_t>(c.mode))->adjust_display_flags(h.model(), {}));
    }
}

// Tweak takes the press the tap began: the drag after it moves the island
// under the finger as one "Tweak" step.
TEST(StrokeMarkingPencil, APressAfterATapInTheUvViewDragsTheIsland) {
    ToolHarness h;
    show_uv_scene(h);
    h.choose(ToolStage::Pack, 0);
    // These are UV positions. (0.2, 0.3) lies inside the upper left cell, which covers 0 to 0.25
    // by 0.25 to 0.5, so the press lands on the island and not on a vertex. The drag is 0.05 along
    // u.
    const Vec2 at = pixel_of(h, {0.2f, 0.3f, 0}), to = pixel_of(h, {0.25f, 0.3f, 0});
    h.press(at.x, at.y);
    h.key(press_after_tap(at));
    // Moves at a quarter, a half, three quarters and the whole way, so the drag arrives in several
    // events that must still end up as one step.
    for (int step = 1; step <= 4; ++step) {
        const Vec2 p = at + (to - at) * (static_cast<float>(step) / 4.0f);
        h.move(p.x, p.y);
    }
    h.release(to.x, to.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Tweak"});
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    for (editmesh::HalfEdgeId c = 0; c < mesh.halfedge_count(); ++c) {
        // Half-edges on the outer border have no face and so no UV corner that the island could
        // move.
        if (mesh.topology.hcon[c].face == editmesh::kNone) continue;
        const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[c].vertex];
        // The vertex positions do not change in a UV drag, so a quarter of them is still the
        // starting UV. Each corner must have moved by the same 0.05 in u and 0 in v, which shows
        // that the whole island moved and not one vertex. The tolerance covers the way through
        // pixels.
        EXPECT_NEAR(mesh.hdata.uvs[c].x, p.x * 0.25f + 0.05f, 2e-3f) << "corner " << c;
        EXPECT_NEAR(mesh.hdata.uvs[c].y, p.y * 0.25f, 2e-3f) << "corner " << c;
    }
}

// A tap on the anchor vertex in the unwrap view is the seam loop's: the
// pencil keeps the interaction for the release.
TEST(StrokeMarkingPencil, APressAfterATapOnTheAnchorKeepsThePencil) {
    ToolHarness h;
    show_over_flat_target(h, unit_cells({{0, 0}, {1, 0}}));
    view_stage(h, document::Stage::Unwrap);
    const Vec2 anchor = pixel_of(h, {1, 1, 0});
    FakeEdgeMarking::Log log;
    h.use_tool([&](ToolStage, std::uint8_t) {
        return std::make_unique<StrokeMarkingPencilTool>(MarkingActions{},
                                                         std::make_unique<FakeEdgeMarking>(log, false, anchor));
    });
    h.press(anchor.x, anchor.y);
    h.key(press_after_tap(anchor));
    ASSERT_TRUE(h.interaction_open());
    EXPECT_NE(dynamic_cast<const StrokeMarkingPencilTool*>(h.state().active_tool->tool.get()), nullptr);
    // Released where it was pressed, with no move between: the seam loop needs no drawn stroke,
    // and it runs on the release.
    h.release(anchor.x, anchor.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Extend Seam Loop"});
}

// The unwrap view's pencil shows the Edge Marker's anchor as the Edge
// Marker does, until the pointer has moved far enough to make a stroke;
// the UV view's does not show it.
TEST(StrokeMarkingPencil, TheUnwrapViewShowsTheAnchorUntilAStrokeBegins) {
    // Runs the comparison for both values of last_action_cleared, since the anchor has to look as
    // the Edge Marker draws it in either state.
    for (const bool cleared : {false, true}) {
        SCOPED_TRACE(cleared);
        ToolHarness h;
        show_over_flat_target(h, unit_cells({{0, 0}, {1, 0}}));
        h.object().edge_anchor = {.has_anchor = true, .anchor_halfedge = 0, .last_action_cleared = cleared};
        view_stage(h, document::Stage::Unwrap);
        h.choose(ToolStage::Unwrap, 0);
        view::CustomDraw anchor;
        // The reference is drawn by the anchor's own drawing function, so the test follows a
        // change in its look. The assertion makes sure something was drawn: an empty reference
        // would match anything.
        ASSERT_TRUE(draw_edge_anchor(anchor, *h.view_cache(), h.object()));
        const auto drawn_like_the_anchor = [&](const view::CustomDraw& lists) {
            const auto& got = lists.viewport_commands();
            const auto& want = anchor.viewport_commands();
            // Checked first because the sizes are unsigned: with fewer commands than the
            // reference, the subtraction below would wrap round.
            if (got.size() < want.size()) return false;
            for (std::size_t i = 0; i < want.size(); ++i) {
                // Compares the tail of the list, so the tool may draw other things before the
                // anchor. With 5 commands against a reference of 2, entries 3 and 4 are compared.
                // Colour, vertex count and width are checked, but not the positions.
                const auto& g = got[got.size() - want.size() + i];
                if (g.color != want[i].color || g.vertex_count != want[i].vertex_count || g.width != want[i].width) {
                    return false;
                }
            }
            return lists.viewport_vertices().size() >= anchor.viewport_vertices().size();
        };
        const Vec2 at = pixel_of(h, {0.5f, 0.5f, 0});
        // A move without a press, so the pencil is idle over the view when it draws.
        h.move(at.x, at.y);
        view::CustomDraw idle;
        actions::draw_idle_tool(h.state(), 0, idle);
        EXPECT_TRUE(drawn_like_the_anchor(idle)) << "idle";

        h.press(at.x, at.y);
        // 30 px is far enough for the movement to count as a stroke, which is when the anchor has
        // to disappear.
        h.move(at.x + 30.0f, at.y);
        ASSERT_TRUE(h.interaction_open());
        ToolContext& context = *h.state().active_tool;
        view::CustomDraw stroke;
        context.tool->draw(stroke, context, 1, h.model());
        // The stroke line takes one command, so anything more would mean the anchor is still being
        // drawn.
        EXPECT_EQ(stroke.viewport_commands().size(), 1u) << "the stroke line alone";
        // Ends the interaction before the stage and the tool are changed below.
        h.release(at.x + 30.0f, at.y);

        // The object keeps its anchor, so its absence from the drawing here is due to the view and
        // its tool.
        view_stage(h, document::Stage::Pack);
        h.choose(ToolStage::Pack, 0);
        view::CustomDraw uv;
        actions::draw_idle_tool(h.state(), 0, uv);
        EXPECT_FALSE(drawn_like_the_anchor(uv)) << "the UV view";
    }
}

}  // namespace stroke_marking_pencil_test
}  // namespace tv::tools
