// The Pencil through the real interaction path: stroke sampling, guides
// drawn beside the mesh, strokes over the mesh, clicks, and the toolbar.

#include <gtest/gtest.h>

#include <chrono>


#include "actions/viewport_tools.h"
#include "document/update/camera_math.h"
#include "document/update/fill_preview.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/internal/pencil_hover.h"
#include "tools/internal/pencil_tool.h"
#include "tools/internal/poly_build_tool.h"
#include "tools/internal/tweak_tool.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace pencil_tool_test {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

// A unit grid 2 x 2 at the origin over a flat target square of side
// 2 * half, seen from above (x from about -2 to 4 on the screen); every
// press builds a Pencil that `tool` points to.
struct PencilScene {
    ToolHarness h;
    PencilTool* tool = nullptr;

    explicit PencilScene(float half = 4.0f) {
        h.show_flat(test_support::grid(2, 2), {1.0f, 1.0f, 6.0f});
        const target::Vec3 a{-half, -half, 0}, b{half, -half, 0}, c{half, half, 0}, d{-half, half, 0};
        h.object().target = test_support::mesh_target({test_support::triangle_piece({a, b, c, a, c, d})});
        h.refresh();
        h.use_tool([this](ToolStage, std::uint8_t) {
            auto pencil = std::make_unique<PencilTool>();
            tool = pencil.get();
            return pencil;
        });
    }

    Vec2 pixel(Vec3 p) {
        const auto at = document::project_to_pixel(p, 1280, 720, h.view_cache()->pick->view_projection);
        return {at.x, at.y};
    }

    // Press at the first point, move through the others 12 px a step,
    // release at the last.
    void draw_stroke(std::vector<Vec3> corners) {
        Vec2 at = pixel(corners.front());
        h.press(at.x, at.y);
        for (std::size_t i = 1; i < corners.size(); ++i) {
            const Vec2 to = pixel(corners[i]);
            const Vec2 d = to - at;
            const int steps = std::max(1, static_cast<int>(std::hypot(d.x, d.y) / 12.0f));
            for (int s = 1; s <= steps; ++s) {
                const Vec2 p = at + d * (static_cast<float>(s) / static_cast<float>(steps));
                h.move(p.x, p.y);
            }
            at = to;
        }
        h.release(at.x, at.y);
    }
};

TEST(PencilTool, TheStringPointTrailsThePointerByFivePixels) {
    PencilScene s;
    const Vec2 start = s.pixel({-2, 1, 0});
    s.h.press(start.x, start.y);
    ASSERT_TRUE(s.tool && s.tool->stroke());
    EXPECT_EQ(s.tool->stroke()->size(), 1u);

    s.h.move(start.x + 4, start.y);
    EXPECT_EQ(s.tool->string_point().x, start.x) << "4 px: the string is not taut yet";
    EXPECT_EQ(s.tool->stroke()->size(), 1u);

    s.h.move(start.x + 10, start.y);
    EXPECT_NEAR(s.tool->string_point().x, start.x + 5, 1e-3f);
    EXPECT_EQ(s.tool->string_point().y, start.y);
    EXPECT_EQ(s.tool->stroke()->size(), 2u) << "one sample at the string point";
}

TEST(PencilTool, AStrokeBesideTheMeshBecomesAnUndoableGuide) {
    PencilScene s;
    s.draw_stroke({{-2, -0.5f, 0}, {-2, 2.5f, 0}});
    EXPECT_EQ(s.h.undo_steps(), std::vector<std::string>{"Inference Guides"});
    ASSERT_EQ(s.h.object().inference_guides.size(), 1u);
    const auto& guide = s.h.object().inference_guides[0].points;
    EXPECT_GE(guide.size(), 5u);
    EXPECT_NEAR(guide.front().position.x, -2.0f, 0.05f);
    EXPECT_FALSE(s.h.interaction_open());
    ASSERT_TRUE(s.h.undo());
    EXPECT_TRUE(s.h.object().inference_guides.empty());
}

// However far past the surface the last pointer sample lies (a fast stroke
// or a busy machine spaces them widely), the stroke ends at the edge.
TEST(PencilTool, AStrokeThatLeavesTheSurfaceEndsAtItsEdge) {
    // The view shows y up to about 2.7; the target's edge lies at y = 2.5.
    for (const float past : {0.02f, 0.08f, 0.15f}) {
        SCOPED_TRACE(past);
        PencilScene s(2.5f);
        const Vec2 start = s.pixel({-1.5f, 0, 0}), last_on = s.pixel({-1.5f, 2.3f, 0});
        const Vec2 off = s.pixel({-1.5f, 2.5f + past, 0});
        s.h.press(start.x, start.y);
        for (int i = 1; i <= 10; ++i) {
            const Vec2 p = start + (last_on - start) * (static_cast<float>(i) / 10.0f);
            s.h.move(p.x, p.y);
        }
        s.h.move(off.x, off.y);
        s.h.move(off.x, off.y - 30);
        s.h.release(off.x, off.y - 30);
        ASSERT_EQ(s.h.object().inference_guides.size(), 1u);
        const auto& guide = s.h.object().inference_guides[0].points;
        EXPECT_NEAR(guide.back().position.y, 2.5f, 0.01f);
        EXPECT_NEAR(guide.back().position.x, -1.5f, 0.01f);
        for (std::size_t i = 1; i < guide.size(); ++i)
            EXPECT_GT(guide[i].position.y, guide[i - 1].position.y) << "one edge sample, in order, at " << i;
    }
}

// A busy frame hands the tools a backlog of moves at once; pacing keeps the
// first, and the release still brings the last before it, so the stroke
// ends where the pointer did.
TEST(PencilTool, AStrokeWhoseLastMovesComeAtOnceEndsWhereThePointerWas) {
    using namespace std::chrono_literals;
    PencilScene s;
    const Vec2 start = s.pixel({-2, -0.5f, 0}), middle = s.pixel({-2, 1, 0}), end = s.pixel({-2, 2, 0});
    s.h.press(start.x, start.y);
    for (int i = 1; i <= 8; ++i) {
        const Vec2 p = start + (middle - start) * (static_cast<float>(i) / 8.0f);
        s.h.move(p.x, p.y);
    }
    for (int i = 1; i <= 8; ++i) {
        const Vec2 p = middle + (end - middle) * (static_cast<float>(i) / 8.0f);
        s.h.move(p.x, p.y, 1ms);
    }
    s.h.release(end.x, end.y);
    ASSERT_EQ(s.h.object().inference_guides.size(), 1u);
    const auto& guide = s.h.object().inference_guides[0].points;
    EXPECT_NEAR(guide.back().position.y, 2.0f, 0.05f) << "the string trails by 5 px";
}

TEST(PencilTool, StrokesMostlyOverTheMeshRecordNothing) {
    struct Case {
        const char* what;
        std::vector<Vec3> corners;
        std::size_t guides;
    };
    // The grid covers x in [0, 2]; the probes reach 7 px (about 0.03) past it.
    // The strokes bend and end beside the boundary edge 0-1, so that no
    // edit gesture takes them.
    const std::vector<Case> cases = {
        {"all over the mesh", {{0.1f, 0.1f, 0}, {0.5f, 0.6f, 0}, {0.9f, 0.1f, 0}}, 0},
        {"three quarters over", {{-0.4f, 0.1f, 0}, {0.25f, 0.8f, 0}, {0.9f, 0.1f, 0}}, 0},
        {"one quarter over", {{-1.8f, 0.15f, 0}, {-0.6f, 0.45f, 0}, {0.6f, 0.15f, 0}}, 1},
    };
    for (const Case& c : cases) {
        PencilScene s;
        s.draw_stroke(c.corners);
        EXPECT_EQ(s.h.object().inference_guides.size(), c.guides) << c.what;
        EXPECT_EQ(s.h.undo_steps().size(), c.guides) << c.what;
    }
}

TEST(PencilTool, AfterAnUnhandledReleaseTheNextPressStartsAFreshStroke) {
    PencilScene s(1.5f);
    // Press on the target's edge, release past it: a click on nothing.
    const Vec2 on = s.pixel({-1.45f, 1, 0});
    const Vec2 off = s.pixel({-1.9f, 1, 0});
    const Vec2 again = s.pixel({-1, 1, 0});
    s.h.press(on.x, on.y);
    s.h.move(off.x, off.y);
    s.h.release(off.x, off.y);
    EXPECT_TRUE(s.h.undo_steps().empty());
    ASSERT_TRUE(s.h.interaction_open()) << "an unhandled release keeps the interaction";
    ASSERT_TRUE(s.tool);
    EXPECT_FALSE(s.tool->stroke()) << "the release took the stroke";

    s.h.press(again.x, again.y);
    ASSERT_TRUE(s.tool->stroke());
    EXPECT_EQ(s.tool->stroke()->size(), 1u);
    EXPECT_NEAR(s.tool->stroke()->front().x, -1.0f, 0.02f);
}

TEST(PencilTool, IsTheRetopologyToolOfKindZero) {
    EXPECT_NE(dynamic_cast<PencilTool*>(make_tool(ToolStage::Retopology, 0).get()), nullptr);
    EXPECT_EQ(dynamic_cast<PencilTool*>(make_tool(ToolStage::Retopology, 0, {.pencil_suggestions = true}).get()),
              nullptr);
    const DisplayFlags flags = PencilTool().adjust_display_flags(document::Model{}, DisplayFlags{});
    EXPECT_TRUE(flags[17] && flags[18]);
}

TEST(PencilTool, ASplitDrawnAcrossAQuadIsOneUndoableStep) {
    PencilScene s;
    const std::vector<std::uint8_t> before = s.h.edit_mesh_bytes();
    testing::internal::CaptureStdout();
    s.draw_stroke({{0, 0, 0}, {1, 1, 0}});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("gesture"), std::string::npos) << "the gesture lines are debug output, off by default";
    EXPECT_EQ(s.h.undo_steps(), std::vector<std::string>{"Pencil Inference"});
    EXPECT_EQ(s.h.object().editmesh.source_mesh.face_count(), 5u);
    EXPECT_TRUE(s.h.object().editmesh.source_mesh.topology.find_edge(0, 4));
    EXPECT_FALSE(s.h.interaction_open());
    ASSERT_TRUE(s.h.undo());
    EXPECT_EQ(s.h.edit_mesh_bytes(), before);
}

// A stroke that changes neither the mesh nor the guides is no step: tracing
// the edge that already holds its ring's mark runs the gesture, which
// answers that it ran, and leaves everything as it was.
TEST(PencilTool, AGestureThatChangesNothingRecordsNoStep) {
    PencilScene s;
    s.draw_stroke({{1, 0, 0}, {1, 1, 0}});
    ASSERT_EQ(s.h.undo_steps(), std::vector<std::string>{"Pencil Inference"}) << "the first trace marks the edge";
    const std::vector<std::uint8_t> marked = s.h.edit_mesh_bytes();
    s.h.run_frame();
    s.draw_stroke({{1, 0, 0}, {1, 1, 0}});
    EXPECT_EQ(s.h.edit_mesh_bytes(), marked);
    EXPECT_EQ(s.h.undo_steps(), std::vector<std::string>{"Pencil Inference"}) << "the second one changed nothing";
    EXPECT_FALSE(s.h.interaction_open());
}

TEST(PencilTool, ALongPressOnAFaceDeletesItAndHandsOverToPolyBuild) {
    constexpr ToolEvent kLongPress{.kind = 4};
    PencilScene s;
    const std::vector<std::uint8_t> before = s.h.edit_mesh_bytes();
    const Vec2 vertex = s.pixel({1, 1, 0});
    const Vec2 middle = s.pixel({0.5f, 0.5f, 0});
    // On a vertex it is not a face that is meant: nothing happens.
    s.h.press(vertex.x, vertex.y);
    s.h.key(kLongPress);
    ASSERT_TRUE(s.h.interaction_open());
    EXPECT_EQ(s.h.state().active_tool->tool.get(), s.tool);
    s.h.release(vertex.x, vertex.y);
    EXPECT_EQ(s.h.edit_mesh_bytes(), before);

    s.h.press(middle.x, middle.y);
    s.h.key(kLongPress);
    ASSERT_TRUE(s.h.interaction_open());
    EXPECT_NE(dynamic_cast<PolyBuildTool*>(s.h.state().active_tool->tool.get()), nullptr);
    EXPECT_EQ(s.h.object().editmesh.source_mesh.face_count(), 3u);
    s.h.release(middle.x, middle.y);
    EXPECT_FALSE(s.h.interaction_open());
    EXPECT_EQ(s.h.undo_steps(), std::vector<std::string>{"Poly Build"});
    ASSERT_TRUE(s.h.undo());
    EXPECT_EQ(s.h.edit_mesh_bytes(), before);
}

// The viewport forwards the toolkit's gesture kinds: 1 is a tap, told after
// its release; 2 is a press that follows a tap, told right after that press.
constexpr std::uint32_t kToolkitTap = 1;
constexpr std::uint32_t kToolkitPressAfterTap = 2;

TEST(PencilTool, ATapHandsOverToTweak) {
    PencilScene s(1.5f);
    // A click on nothing keeps the interaction for the tap that follows.
    const Vec2 on = s.pixel({-1.45f, 1, 0});
    const Vec2 off = s.pixel({-1.9f, 1, 0});
    s.h.press(on.x, on.y);
    s.h.move(off.x, off.y);
    s.h.release(off.x, off.y);
    ASSERT_TRUE(s.h.interaction_open());
    s.h.key(ToolEvent{.kind = kToolkitPressAfterTap});
    ASSERT_TRUE(s.h.interaction_open());
    ASSERT_EQ(tool_entry(ToolStage::Retopology, 3).impl, ToolImpl::Tweak);
    const Tool* now = s.h.state().active_tool->tool.get();
    EXPECT_NE(dynamic_cast<const TweakTool*>(now), nullptr) << "the Tweak tool runs the interaction now";
    EXPECT_EQ(dynamic_cast<const PencilTool*>(now), nullptr);
}

// The events in the order the program gets them: a tap on a corner of the
// grid (its release ends the Pencil's interaction before the toolkit tells
// the tap), then a press on the corner and the toolkit's word that it
// follows a tap, then a drag. Tweak takes the press, so the drag moves the
// corner as one "Tweak" step.
TEST(PencilTool, APressRightAfterATapDragsWithTweak) {
    PencilScene s;
    const Vec3 corner{2, 2, 0}, dragged{2.5f, 2.5f, 0};
    const Vec2 at = s.pixel(corner), to = s.pixel(dragged);
    s.h.press(at.x, at.y);
    s.h.release(at.x, at.y);
    s.h.key(ToolEvent{.kind = kToolkitTap});
    EXPECT_FALSE(s.h.interaction_open());

    s.h.press(at.x, at.y);
    s.h.key(ToolEvent{.kind = kToolkitPressAfterTap});
    for (int step = 1; step <= 4; ++step) {
        const Vec2 p = at + (to - at) * (static_cast<float>(step) / 4.0f);
        s.h.move(p.x, p.y);
    }
    s.h.release(to.x, to.y);
    const Vec3 moved = s.h.object().editmesh.source_mesh.vdata.positions[8];
    EXPECT_NEAR(moved.x, dragged.x, 0.02f);
    EXPECT_NEAR(moved.y, dragged.y, 0.02f);
    EXPECT_EQ(s.h.undo_steps(), std::vector<std::string>{"Tweak"});
    ASSERT_TRUE(s.h.undo());
    EXPECT_EQ(s.h.object().editmesh.source_mesh.vdata.positions[8], corner);
}

// A predicted quad right of the grid, patch 0, on the grid's edge 2-5;
// `unfilled` lists borders the prediction reports it could not fill.
void predict_quad_beside_grid(document::Object& object, std::vector<document::AuxRecord> unfilled = {}) {
    using document::PreviewPoint;
    document::PreviewSolution solution;
    solution.points = std::make_shared<const std::vector<PreviewPoint>>(
        std::vector<PreviewPoint>{PreviewPoint::existing(2), PreviewPoint::new_point({3, 0, 0}),
                                  PreviewPoint::new_point({3, 1, 0}), PreviewPoint::existing(5)});
    solution.faces =
        std::make_shared<const std::vector<document::SolutionFace>>(std::vector<document::SolutionFace>{{0, 4}});
    solution.corners = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 1, 2, 3});
    solution.aux_records = std::move(unfilled);
    const editmesh::Mesh& edit = object.editmesh.source_mesh;
    auto geometry =
        document::build_preview_topology(edit.vdata.positions, *solution.points, *solution.faces, *solution.corners);
    ASSERT_TRUE(geometry.has_value());
    auto tags = document::continue_loop_tags(*solution.points, geometry->topology, edit);
    object.inference.preview = std::make_shared<const document::InferencePreview>(
        document::InferencePreview::build(std::move(solution), std::move(*geometry), std::move(tags), edit.face_count(),
                                          edit.vertex_count(), 0));
}

TEST(PencilTool, FourSurfacePointsOverAPredictedPolygonAcceptIt) {
    for (const bool predicted : {true, false}) {
        SCOPED_TRACE(predicted ? "over the prediction" : "without a prediction");
        PencilScene s;
        if (predicted) predict_quad_beside_grid(s.h.object());
        const std::vector<std::uint8_t> before = s.h.edit_mesh_bytes();
        const Vec2 start = s.pixel({2.5f, 0.5f, 0});
        s.h.press(start.x, start.y);
        for (const float dx : {8.0f, 16.0f, 24.0f}) s.h.move(start.x + dx, start.y);
        ASSERT_TRUE(s.tool && s.tool->stroke());
        EXPECT_EQ(s.tool->stroke()->size(), 4u);
        s.h.release(start.x + 24.0f, start.y);
        EXPECT_FALSE(s.h.interaction_open());
        EXPECT_TRUE(s.h.object().inference_guides.empty());
        if (!predicted) {
            EXPECT_TRUE(s.h.undo_steps().empty());
            EXPECT_EQ(s.h.edit_mesh_bytes(), before);
            continue;
        }
        EXPECT_EQ(s.h.undo_steps(), std::vector<std::string>{"Pencil Inference"});
        EXPECT_EQ(s.h.object().editmesh.source_mesh.face_count(), 5u);
        ASSERT_TRUE(s.h.undo());
        EXPECT_EQ(s.h.edit_mesh_bytes(), before);
    }
}

// A fast stroke reaches the tool in a few widely spaced moves: it is a
// guide all the same, as dense as a slow one, and ending over a predicted
// polygon does not accept it.
TEST(PencilTool, AFastStrokeInThreeMovesIsAGuideNotAClick) {
    PencilScene s;
    predict_quad_beside_grid(s.h.object());
    const Vec2 start = s.pixel({3.5f, -1.5f, 0}), end = s.pixel({2.5f, 0.5f, 0});
    s.h.press(start.x, start.y);
    for (int i = 1; i <= 3; ++i) {
        const Vec2 p = start + (end - start) * (static_cast<float>(i) / 3.0f);
        s.h.move(p.x, p.y);
    }
    s.h.release(end.x, end.y);
    EXPECT_EQ(s.h.object().editmesh.source_mesh.face_count(), 4u) << "nothing accepted";
    ASSERT_EQ(s.h.object().inference_guides.size(), 1u);
    const auto& points = s.h.object().inference_guides[0].points;
    EXPECT_GE(points.size(), 10u);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Vec3 d = points[i].position - points[i - 1].position;
        EXPECT_LT(std::hypot(d.x, d.y), 0.1f) << "no long gap at " << i;
    }
    EXPECT_EQ(s.h.undo_steps(), std::vector<std::string>{"Inference Guides"});
}


// A predicted triangle that would touch the grid at its corner 2 only is
// not accepted: the click says why and changes nothing.
TEST(PencilTool, APatchMeetingTheMeshAtOneVertexIsRefusedWithANotice) {
    using document::PreviewPoint;
    PencilScene s;
    document::PreviewSolution solution;
    solution.points = std::make_shared<const std::vector<PreviewPoint>>(std::vector<PreviewPoint>{
        PreviewPoint::existing(2), PreviewPoint::new_point({2.5f, -1, 0}), PreviewPoint::new_point({3, -0.5f, 0})});
    solution.faces =
        std::make_shared<const std::vector<document::SolutionFace>>(std::vector<document::SolutionFace>{{0, 3}});
    solution.corners = std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 1, 2});
    document::Object& object = s.h.object();
    const editmesh::Mesh& edit = object.editmesh.source_mesh;
    auto geometry =
        document::build_preview_topology(edit.vdata.positions, *solution.points, *solution.faces, *solution.corners);
    ASSERT_TRUE(geometry.has_value());
    auto tags = document::continue_loop_tags(*solution.points, geometry->topology, edit);
    object.inference.preview = std::make_shared<const document::InferencePreview>(document::InferencePreview::build(
        std::move(solution), std::move(*geometry), std::move(tags), edit.face_count(), edit.vertex_count(), 0));
    const std::vector<std::uint8_t> before = s.h.edit_mesh_bytes();

    const Vec2 at = s.pixel({2.5f, -0.5f, 0});
    s.h.press(at.x, at.y);
    s.h.release(at.x, at.y);
    EXPECT_EQ(s.h.edit_mesh_bytes(), before);
    EXPECT_TRUE(s.h.undo_steps().empty());
    EXPECT_EQ(s.h.notices(), std::vector<std::string>{
                                 "The predicted patch was not added: it would meet the mesh at a single vertex instead "
                                 "of along its edges. Draw a guide along the edge it should join, or build it by hand."});
}

// Accepting a predicted quad retires the guides that steered it, those that
// now lie over or along the new faces (one across the quad, one along its
// top side), so that they ask for no fill there again; a guide far from it
// stays.
TEST(PencilTool, AcceptingAPatchRetiresTheGuidesItFilled) {
    PencilScene s;
    predict_quad_beside_grid(s.h.object());
    const auto guide = [](Vec3 a, Vec3 b) {
        document::Guide g;
        for (int i = 0; i <= 10; ++i) g.points.push_back({a + (b - a) * (static_cast<float>(i) / 10.0f)});
        return g;
    };
    const document::Guide across = guide({2.2f, 0.2f, 0}, {2.8f, 0.8f, 0});
    const document::Guide along_top = guide({2.0f, 1.0f, 0}, {3.0f, 1.0f, 0});
    const document::Guide far = guide({-2.0f, -1.0f, 0}, {-2.0f, 2.0f, 0});
    s.h.object().inference_guides = {across, along_top, far};
    const Vec2 at = s.pixel({2.5f, 0.5f, 0});
    s.h.press(at.x, at.y);
    s.h.release(at.x, at.y);
    ASSERT_EQ(s.h.object().editmesh.source_mesh.face_count(), 5u) << "the quad accepted";
    const std::vector<document::Guide>& kept = s.h.object().inference_guides;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].points.front().position, far.points.front().position);
    EXPECT_EQ(s.h.object().inference.inputs_changed, 1);
    ASSERT_TRUE(s.h.undo());
    EXPECT_EQ(s.h.object().inference_guides.size(), 3u) << "undo brings the retired guides back";
}

// The half-edge of the grid's edge between vertices a and b that has a face.
editmesh::HalfEdgeId inner_halfedge(const editmesh::Topology& t, editmesh::VertexId a, editmesh::VertexId b) {
    for (editmesh::HalfEdgeId h = 0; h < t.halfedge_count(); ++h) {
        const editmesh::VertexId head = t.hcon[h].vertex, tail = t.hcon[editmesh::twin(h)].vertex;
        if (((head == a && tail == b) || (head == b && tail == a)) && !t.halfedge_is_boundary(h)) return h;
    }
    return editmesh::kNone;
}

// Idle, the Pencil shows the vertex or edge under the pointer (edges told
// apart by what borders them) and tells the renderer which predicted patch
// is there; faces, predicted polygons and the bare target draw nothing of
// their own.
TEST(PencilTool, IdleItShowsWhatLiesUnderThePointer) {
    const std::uint32_t hover = pencil_hover_colour(2);
    const std::uint32_t grey = view::pack_rgba(160, 160, 160, 255);
    const struct Row {
        const char* name;
        Vec3 under;
        bool predicted;
        bool unfilled;  // the prediction lists the grid's edge 2-5 as unfilled
        PencilHoverKind kind;
        std::vector<Vec3> drawn;  // the vertices of the one scene item, none: no item
        std::uint32_t colour;
        std::optional<std::uint16_t> hovered_patch;
    } rows[] = {
        {"a vertex", {1, 1, 0}, false, false, PencilHoverKind::Vertex, {{1, 1, 0}}, hover, {}},
        {"an edge between faces", {1, 0.5f, 0}, false, false, PencilHoverKind::InteriorEdge, {{1, 0, 0}, {1, 1, 0}},
         hover, {}},
        {"a boundary edge", {0.5f, 0, 0}, false, false, PencilHoverKind::BoundaryEdge, {{0, 0, 0}, {1, 0, 0}}, hover,
         {}},
        {"a face", {0.5f, 0.5f, 0}, false, false, PencilHoverKind::Face, {}, 0, {}},
        {"the bare target", {-2, -2, 0}, false, false, PencilHoverKind::Target, {}, 0, {}},
        {"a predicted polygon", {2.6f, 0.5f, 0}, true, false, PencilHoverKind::PredictedPolygon, {}, 0, 0},
        {"its border, from its side", {2.04f, 0.5f, 0}, true, false, PencilHoverKind::PredictionEdgeToward,
         {{2, 0, 0}, {2, 1, 0}}, hover, {}},
        {"its border, from the face's side", {1.96f, 0.5f, 0}, true, false, PencilHoverKind::PredictionEdgeAway,
         {{2, 0, 0}, {2, 1, 0}}, hover, {}},
        {"a border left unfilled", {1.96f, 0.5f, 0}, true, true, PencilHoverKind::UnfilledEdge,
         {{2, 0, 0}, {2, 1, 0}}, grey, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PencilScene s;
        const editmesh::HalfEdgeId border = inner_halfedge(s.h.object().editmesh.source_mesh.topology, 2, 5);
        if (row.predicted) {
            predict_quad_beside_grid(s.h.object(), row.unfilled ? std::vector<document::AuxRecord>{{1, border}}
                                                                : std::vector<document::AuxRecord>{});
        }
        const Vec2 at = s.pixel(row.under);
        EXPECT_EQ(pencil_hover_target(*s.h.view_cache(), s.h.model(), 0, at).kind, row.kind);
        s.h.move(at.x, at.y);
        view::CustomDraw lists;
        lists.cage_depth = 0.25f;
        actions::draw_idle_tool(s.h.state(), 0, lists);
        EXPECT_EQ(lists.viewport_commands().size(), 1u) << "the pointer marker";
        EXPECT_EQ(s.h.state().document_side.hover_display.hovered_patch, row.hovered_patch);
        if (row.drawn.empty()) {
            EXPECT_TRUE(lists.scene_commands().empty());
            continue;
        }
        ASSERT_EQ(lists.scene_commands().size(), 1u);
        EXPECT_EQ(lists.scene_commands()[0].color, row.colour);
        if (row.drawn.size() == 2) {
            EXPECT_EQ(lists.scene_commands()[0].depth_tolerance, 0.25f) << "an edge shown wherever the cage's wires are";
        }
        ASSERT_EQ(lists.scene_vertices().size(), row.drawn.size());
        // The ends of a line in either order.
        const bool reversed = row.drawn.size() == 2 && std::abs(lists.scene_vertices()[0][1] - row.drawn[0].y) > 0.5f;
        for (std::size_t i = 0; i < row.drawn.size(); ++i) {
            const auto& v = lists.scene_vertices()[reversed ? 1 - i : i];
            EXPECT_NEAR(v[0], row.drawn[i].x, 1e-5f);
            EXPECT_NEAR(v[1], row.drawn[i].y, 1e-5f);
        }
    }
}

// The hovered patch is the viewport's own: moving off the polygon, or to
// another viewport, clears it.
TEST(PencilTool, TheHoveredPatchGoesWhenThePointerLeavesIt) {
    PencilScene s;
    predict_quad_beside_grid(s.h.object());
    const Vec2 on = s.pixel({2.6f, 0.5f, 0}), off = s.pixel({0.5f, 0.5f, 0});
    const std::optional<std::uint16_t>& hovered = s.h.state().document_side.hover_display.hovered_patch;
    view::CustomDraw lists;
    s.h.move(on.x, on.y);
    actions::draw_idle_tool(s.h.state(), 0, lists);
    EXPECT_EQ(hovered, std::optional<std::uint16_t>(0));
    actions::draw_idle_tool(s.h.state(), 1, lists);
    EXPECT_EQ(hovered, std::optional<std::uint16_t>(0)) << "the other viewport does not have the pointer";
    s.h.move(off.x, off.y);
    actions::draw_idle_tool(s.h.state(), 0, lists);
    EXPECT_FALSE(hovered.has_value());
}

}  // namespace pencil_tool_test
}  // namespace tv::tools
