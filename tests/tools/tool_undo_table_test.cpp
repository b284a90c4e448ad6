// Every tool of the four sets' tables through the interaction path, one
// row a tool kind: an edit whose undo cannot be recorded is not made; a
// second press inside one interaction keeps the first edit's step, and
// another button's click inside a drag neither ends nor restarts it; an undo
// in the middle of a drag ends the drag as a step of its own, and the
// history then takes the mesh back and forth byte for byte.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "document/history/snapshot_store.h"
#include "document/update/camera_math.h"
#include "support/mesh_builders.h"
#include "tools/internal/poly_extend_tool.h"
#include "tools/support/gesture_scenes.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"
#include "uv/unwrap_tasks/uv_island_actions.h"

namespace tv::tools::undo_table {
namespace {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;
using Kind = appstate::HistoryMessage::Kind;

constexpr std::uint8_t kSecondButton = 2;

struct Row {
    ToolStage stage;
    std::uint8_t kind;
    const char* name;
    // The gesture through scene points (UV points in the pack stage's flat
    // view), pressed at the first and released at the last.
    std::vector<Vec3> path;
    // The step the gesture records; null: it records none (it edits no
    // mesh, or not in this scene).
    const char* step = nullptr;
    // Whether that step's change is in the edit mesh.
    bool edits_mesh = true;
    // What the gesture changes outside the history, for a tool that
    // records no step by design: the gesture must change it, and a second
    // press or another button's click must not change how.
    // (Poly Fill ends its interaction at the press: a later press is a new
    // click, so only the gesture itself and its refusal are checked.)
    enum class Effect : std::uint8_t { None, ClonePlacement, CageOffsetDrag, FillPreview } effect = Effect::None;
};

// Four by four unit cells around the origin over a flat target twice as
// wide, their UVs the positions scaled into [0.25, 0.75]. The vertex at the
// origin sits off the grid and the cage offsets differ, so relaxing moves
// something.
void show_scene(ToolHarness& h, ToolStage stage) {
    std::vector<std::pair<int, int>> cells;
    for (int y = -2; y < 2; ++y) {
        for (int x = -2; x < 2; ++x) cells.emplace_back(x, y);
    }
    editmesh::Mesh mesh = gesture_scenes::unit_cells(cells);
    auto& positions = mesh.vdata.positions;
    for (Vec3& p : positions) {
        if (p.x == 0.0f && p.y == 0.0f) p = {0.15f, 0.1f, 0.0f};
    }
    mesh.vdata.cage_offsets.resize(positions.size());
    for (std::size_t v = 0; v < positions.size(); ++v) mesh.vdata.cage_offsets[v] = 0.01f * static_cast<float>(v % 5);
    mesh.hdata.uvs.resize(mesh.topology.halfedge_count());
    for (editmesh::HalfEdgeId c = 0; c < mesh.topology.halfedge_count(); ++c) {
        const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[c].vertex];
        mesh.hdata.uvs[c] = {0.5f + 0.125f * p.x, 0.5f + 0.125f * p.y};
    }
    h.object().update_flags.topology_dirty = true;
    // The flat UV view looks at the UVs, the others at the whole grid.
    const bool uv_view = stage == ToolStage::Pack;
    h.show_flat(std::move(mesh), uv_view ? Vec3{0.5f, 0.5f, 2.0f} : Vec3{0.2f, 0.1f, 9.0f});
    h.object().target = harness::flat_square_target(4.0f);
    h.object().texture_set_index = 0;
    // Poly Extend extrudes the two boundary edges at the press by one row.
    appstate::ToolSettings& options = h.state().tool_settings;
    options.polyextend_boundary_scope.value = static_cast<std::uint8_t>(BoundaryScope::CustomCount);
    options.polyextend_custom_count.value = 2;
    options.polyextend_auto_subdiv.value = false;
    // A clone of two cells to place, at the origin.
    h.state().document_side.mesh_clone = uv::MeshClone{.mesh = gesture_scenes::unit_cells({{0, 0}, {1, 0}})};
    h.viewport().stage = document::stage_byte(stage);
    h.choose(stage, 0);
    h.refresh();
}

// The gesture's outcome: the edit mesh, or for a tool that records no step
// what it changes instead.
template <class T>
std::vector<std::uint8_t> bytes_of(const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    return {bytes, bytes + sizeof(value)};
}

std::vector<std::uint8_t> outcome(ToolHarness& h, const Row& row) {
    switch (row.effect) {
        case Row::Effect::ClonePlacement: {
            const auto& clone = h.state().document_side.mesh_clone;
            return clone ? bytes_of(clone->transform) : std::vector<std::uint8_t>{};
        }
        case Row::Effect::CageOffsetDrag: return bytes_of(h.state().document_side.brush_cursor.drag_offset);
        case Row::Effect::FillPreview: {
            const auto& fill = h.state().document_side.poly_fill_preview;
            return fill ? bytes_of(fill->control_vertices) : std::vector<std::uint8_t>{};
        }
        case Row::Effect::None: break;
    }
    return h.edit_mesh_bytes();
}

Vec2 pixel(ToolHarness& h, Vec3 p) {
    if (!h.view_cache()) h.run_frame();
    const auto& key = h.view_cache()->key;
    const auto at = document::project_to_pixel(p, ToolHarness::kWidth, ToolHarness::kHeight,
                                               document::view_projection(key.camera, key.width, key.height));
    return {at.x, at.y};
}

// The gesture's pixels, each leg in four moves.
std::vector<Vec2> gesture_pixels(ToolHarness& h, const Row& row) {
    std::vector<Vec2> pixels{pixel(h, row.path.front())};
    for (std::size_t i = 1; i < row.path.size(); ++i) {
        const Vec2 a = pixel(h, row.path[i - 1]), b = pixel(h, row.path[i]);
        for (int step = 1; step <= 4; ++step) pixels.push_back(a + (b - a) * (static_cast<float>(step) / 4.0f));
    }
    return pixels;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

enum class Ending : std::uint8_t { Release, SecondPressThenRelease, OtherButtonInside, None };

// Far from every path and from the gizmos at the origin.
constexpr Vec2 kOffThePath{40.0f, 40.0f};

// The gesture, pressed and released with the left button. With
// SecondPressThenRelease the left button is pressed again half way (its
// release lost outside the window), off the path and off any handle the
// drag holds; with OtherButtonInside another button goes down and up half
// way, which the drag must not take for its end. Answers what the gesture
// did: the outcome just before the release for a drag whose effect ends
// with it (the cage offset drag), else the outcome after it.
std::vector<std::uint8_t> run_gesture(ToolHarness& h, const Row& row, Ending ending) {
    const std::vector<Vec2> pixels = gesture_pixels(h, row);
    h.press(pixels.front().x, pixels.front().y);
    const std::size_t second_press_at = pixels.size() / 2;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        h.move(pixels[i].x, pixels[i].y);
        if (i != second_press_at) continue;
        if (ending == Ending::SecondPressThenRelease) h.press(kOffThePath.x, kOffThePath.y);
        if (ending == Ending::OtherButtonInside) {
            const auto after = std::chrono::milliseconds(20);
            h.pointer(kPhasePressed, pixels[i].x, pixels[i].y, after, 0, kSecondButton);
            h.pointer(kPhaseMoved, pixels[i].x + 30.0f, pixels[i].y, after, 0, kSecondButton);
            h.pointer(kPhaseReleased, pixels[i].x + 30.0f, pixels[i].y, after, 0, kSecondButton);
        }
    }
    const std::vector<std::uint8_t> before_release = outcome(h, row);
    if (ending == Ending::None) return before_release;
    const Vec2 end = pixels.back();
    h.release(end.x, end.y);
    return row.effect == Row::Effect::CageOffsetDrag ? before_release : outcome(h, row);
}

class ToolUndoTable : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        show_scene(h, GetParam().stage);
        h.choose(GetParam().stage, GetParam().kind);
        before = h.edit_mesh_bytes();
        outcome_before = outcome(h, GetParam());
    }

    const editmesh::Mesh& mesh() { return h.object().editmesh.source_mesh; }

    // Undoes every step; answers how many there were.
    std::size_t undo_all() {
        std::size_t count = 0;
        while (!h.undo_steps().empty() && h.undo()) ++count;
        return count;
    }

    // The outcome of the same gesture released plainly, in a fresh scene.
    std::vector<std::uint8_t> plain_outcome() {
        ToolHarness plain;
        show_scene(plain, GetParam().stage);
        plain.choose(GetParam().stage, GetParam().kind);
        return run_gesture(plain, GetParam(), Ending::Release);
    }

    ToolHarness h;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> outcome_before;
};

TEST_P(ToolUndoTable, TheGestureRecordsWhatItChanges) {
    const Row& row = GetParam();
    const std::vector<std::uint8_t> did = run_gesture(h, row, Ending::Release);
    EXPECT_FALSE(h.interaction_open());
    if (row.step == nullptr) {
        EXPECT_TRUE(h.edit_mesh_bytes() == before) << "a tool that records no step changes no mesh";
        if (row.effect != Row::Effect::None) {
            EXPECT_FALSE(did == outcome_before) << "the scene must show what the tool changes";
        }
        return;
    }
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{row.step});
    if (row.edits_mesh) {
        EXPECT_FALSE(h.edit_mesh_bytes() == before) << "the scene must show the tool's edit";
    }
}

TEST_P(ToolUndoTable, AnEditWhoseUndoCannotBeRecordedIsRefused) {
    const Row& row = GetParam();
    auto store = document::SnapshotStore::create(std::filesystem::temp_directory_path());
    ASSERT_TRUE(store.has_value());
    h.use_snapshot_store(*store);
    std::filesystem::remove_all((*store)->root());
    const std::vector<std::uint8_t> did = run_gesture(h, row, Ending::Release);
    EXPECT_TRUE(h.edit_mesh_bytes() == before) << "the edit is not made";
    EXPECT_TRUE(h.undo_steps().empty());
    if (row.step != nullptr) {
        EXPECT_EQ(h.notices(), std::vector<std::string>{document::undo_not_recorded_text(row.step)});
    } else {
        EXPECT_TRUE(h.notices().empty()) << "what needs no undo is not refused";
        if (row.effect != Row::Effect::None) {
            EXPECT_FALSE(did == outcome_before) << "what needs no undo is done all the same";
        }
    }
}

TEST_P(ToolUndoTable, ASecondPressKeepsTheFirstEditsStep) {
    const Row& row = GetParam();
    const std::vector<std::uint8_t> did = run_gesture(h, row, Ending::SecondPressThenRelease);
    EXPECT_FALSE(h.interaction_open());
    test_support::expect_valid(mesh());
    const std::vector<std::uint8_t> after = h.edit_mesh_bytes();
    const std::size_t steps = undo_all();
    EXPECT_TRUE(h.edit_mesh_bytes() == before) << "every change of the interaction is undone";
    if (row.step != nullptr) {
        EXPECT_EQ(steps, 1u) << "both presses make one step";
    }
    for (std::size_t i = 0; i < steps; ++i) EXPECT_TRUE(h.redo());
    EXPECT_TRUE(h.edit_mesh_bytes() == after);
    if (row.effect != Row::Effect::None && row.effect != Row::Effect::FillPreview) {
        EXPECT_TRUE(did == plain_outcome()) << "the drag went on through the second press";
    }
}

TEST_P(ToolUndoTable, AnotherButtonsClickInsideADragLeavesTheDragGoing) {
    const Row& row = GetParam();
    ToolHarness plain;
    show_scene(plain, row.stage);
    plain.choose(row.stage, row.kind);
    const std::vector<std::uint8_t> plain_did = run_gesture(plain, row, Ending::Release);

    const std::vector<std::uint8_t> did = run_gesture(h, row, Ending::OtherButtonInside);
    EXPECT_FALSE(h.interaction_open());
    test_support::expect_valid(mesh());
    EXPECT_TRUE(h.edit_mesh_bytes() == plain.edit_mesh_bytes()) << "the motion after the click still counts";
    if (row.effect != Row::Effect::FillPreview) {
        EXPECT_TRUE(did == plain_did);
    }
    EXPECT_EQ(h.undo_steps(), plain.undo_steps()) << "one drag, one step";
}

TEST_P(ToolUndoTable, AnUndoInsideADragEndsTheDragAsItsOwnStepFirst) {
    const Row& row = GetParam();
    // The same gesture released where the undo comes: what the ended drag
    // leaves.
    ToolHarness released;
    show_scene(released, row.stage);
    released.choose(row.stage, row.kind);
    run_gesture(released, row, Ending::Release);
    const std::vector<std::uint8_t> finished = released.edit_mesh_bytes();

    run_gesture(h, row, Ending::None);
    const bool none_before_the_undo = h.undo_steps().empty();
    h.history_message(Kind::Undo);
    EXPECT_FALSE(h.interaction_open()) << "the undo ended the interaction";
    test_support::expect_valid(mesh());
    EXPECT_TRUE(h.edit_mesh_bytes() == before) << "the undo took back the drag";
    EXPECT_TRUE(h.undo_steps().empty());
    h.history_message(Kind::Redo);
    EXPECT_TRUE(h.edit_mesh_bytes() == finished) << "the redo gives back what the drag did";
    h.history_message(Kind::Undo);
    EXPECT_TRUE(h.edit_mesh_bytes() == before);
    EXPECT_TRUE(none_before_the_undo) << "the drag's step is pushed when it ends";

    // The button comes up after the undo: no tool is left to get it.
    const Vec2 end = pixel(h, row.path.back());
    h.move(end.x + 5.0f, end.y);
    h.release(end.x + 5.0f, end.y);
    EXPECT_TRUE(h.edit_mesh_bytes() == before);
    EXPECT_TRUE(h.undo_steps().empty());
}

// Scene points of the gestures.
const std::vector<Vec3> kVertexDrag = {{0.15f, 0.1f, 0}, {0.4f, 0.3f, 0}};
const std::vector<Vec3> kAlongEdges = {{-1.0f, 0, 0}, {0, 0, 0}, {1.0f, 0, 0}};
const std::vector<Vec3> kOverFace = {{0.5f, 0.5f, 0}, {0.6f, 0.5f, 0}};
const std::vector<Vec3> kLassoCell = {{-0.2f, -0.2f, 0}, {1.2f, -0.2f, 0}, {1.2f, 1.2f, 0}, {-0.2f, 1.2f, 0},
                                      {-0.2f, -0.2f, 0}};
// Pressed just inside the boundary (on the mesh), dragged out.
const std::vector<Vec3> kEdgeOut = {{0.5f, -1.95f, 0}, {0.5f, -2.5f, 0}, {0.5f, -3.0f, 0}};
const std::vector<Vec3> kAcrossCell = {{0.5f, 0, 0}, {0.5f, 0.5f, 0}, {0.5f, 1.0f, 0}};
const std::vector<Vec3> kEdgeSlide = {{-1.0f, -0.5f, 0}, {-0.8f, -0.5f, 0}, {-0.7f, -0.5f, 0}};
const std::vector<Vec3> kOrigin = {{0, 0, 0}, {0.3f, 0, 0}, {0.6f, 0, 0}};
// UV points of the flat view.
const std::vector<Vec3> kUvVertexDrag = {{0.519f, 0.513f, 0}, {0.55f, 0.54f, 0}};
const std::vector<Vec3> kUvAlongEdges = {{0.375f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.625f, 0.5f, 0}};
const std::vector<Vec3> kUvOverFace = {{0.56f, 0.56f, 0}, {0.58f, 0.56f, 0}};
const std::vector<Vec3> kPackAreaMove = {{0.9f, 0.9f, 0}, {0.95f, 0.9f, 0}, {1.0f, 0.9f, 0}};
const std::vector<Vec3> kUvLasso = {{0.47f, 0.47f, 0}, {0.66f, 0.47f, 0}, {0.66f, 0.66f, 0}, {0.47f, 0.66f, 0},
                                    {0.47f, 0.47f, 0}};

using enum ToolStage;

const Row kRows[] = {
    {Retopology, 0, "Pencil", kAlongEdges, "Pencil Inference"},
    {Retopology, 1, "MoveBrush", kVertexDrag, "Brush Vertex Move"},
    {Retopology, 2, "RelaxBrush", kVertexDrag, "Brush Vertex Relax"},
    {Retopology, 3, "Tweak", kVertexDrag, "Tweak"},
    {Retopology, 4, "VisibilityLasso", kLassoCell, "Visibility Lasso Change"},
    {Retopology, 5, "PolyBuild", kVertexDrag, "Poly Build"},
    {Retopology, 6, "PolyExtend", kEdgeOut, "Poly Extend"},
    {Retopology, 7, "PolyContour", kEdgeSlide, "PolyLoop"},  // on an edge it hands over to Poly Loop
    {Retopology, 8, "PolyLoop", kEdgeSlide, "PolyLoop"},
    {Retopology, 9, "KnifeCut", kAcrossCell, "Knife Cut"},
    {Retopology, 10, "PolyFill", kEdgeOut, nullptr, true, Row::Effect::FillPreview},
    {Retopology, 11, "SelectVertices", kVertexDrag, "Selection Change"},
    {Retopology, 12, "SelectEdges", kAcrossCell, "Selection Change"},
    {Retopology, 13, "SelectFaces", kOverFace, "Selection Change"},
    {Retopology, 14, "SymmetryOrigin", kOrigin, "Modify Symmetry Origin"},
    {Retopology, 15, "ClonePlacement", kOrigin, nullptr, true, Row::Effect::ClonePlacement},
    {Unwrap, 0, "SeamPencil", kAlongEdges, "Edge Marker"},
    {Unwrap, 1, "MoveBrush", kVertexDrag, "Brush Vertex Move"},
    {Unwrap, 2, "RelaxBrush", kVertexDrag, "Brush Vertex Relax"},
    {Unwrap, 3, "Tweak", kVertexDrag, "Tweak"},
    {Unwrap, 4, "VisibilityLasso", kLassoCell, "Visibility Lasso Change"},
    {Unwrap, 5, "SeamMarker", kAlongEdges, "Edge Marker"},
    {Unwrap, 6, "SelectIslands", kOverFace, "Selection Change"},
    {Unwrap, 7, "SelectUvVertices", kVertexDrag, "Selection Change"},
    {Pack, 0, "Pencil", kUvAlongEdges, "Edge Marker"},
    {Pack, 1, "MoveBrush", kUvVertexDrag, "Brush Vertex Move"},
    {Pack, 2, "RelaxBrush", kUvVertexDrag, "Brush Vertex Relax"},
    {Pack, 3, "Tweak", kUvVertexDrag, "Tweak"},
    {Pack, 4, "VisibilityLasso", kUvLasso, "Visibility Lasso Change"},
    {Pack, 5, "SeamMarker", kUvAlongEdges, "Edge Marker"},
    {Pack, 6, "IslandDistribution", kUvVertexDrag},
    {Pack, 7, "PackingAreaTransform", kPackAreaMove, "Modify Pack Area", false},
    {Pack, 8, "UvTransform", kUvVertexDrag, "Selection Change"},  // nothing selected: it starts a selection
    {Pack, 9, "SelectIslands", kUvOverFace, "Selection Change"},
    {Pack, 10, "SelectUvVertices", kUvVertexDrag, "Selection Change"},
    {Bake, 0, "Pencil", kAlongEdges, "Edge Marker"},
    {Bake, 1, "OffsetDrag", kVertexDrag, nullptr, true, Row::Effect::CageOffsetDrag},
    {Bake, 2, "CageRelax", kVertexDrag, "Bake Cage Relax"},
    {Bake, 3, "Tweak", kVertexDrag, "Tweak"},
    {Bake, 4, "VisibilityLasso", kLassoCell, "Visibility Lasso Change"},
    {Bake, 5, "SharpMarker", kAlongEdges, "Edge Marker"},
    {Bake, 6, "CageRelaxLast", kVertexDrag, "Bake Cage Relax"},
};

std::string row_name(const testing::TestParamInfo<Row>& info) {
    static constexpr const char* kStages[] = {"Retopology", "Unwrap", "Pack", "Bake"};
    return std::string(kStages[static_cast<std::size_t>(info.param.stage)]) + std::to_string(info.param.kind) +
           info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryToolKind, ToolUndoTable, testing::ValuesIn(kRows), row_name);

}  // namespace
}  // namespace tv::tools::undo_table
