#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "actions/dispatcher.h"
#include "actions/viewport_tools.h"
#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"
#include "uv/chart_folds.h"
#include "uv/unwrap_tasks/uv_distribute.h"

namespace tv::actions {
namespace {

// Two unit quads cut apart by a seam: two islands, both selected, UVs
// taken from the positions.
editmesh::Mesh two_islands() {
    editmesh::Mesh mesh = test_support::grid(2, 1);
    mesh.edata.flags[test_support::edge(mesh, 1, 4)] |= editmesh::kEdgeSeam;
    test_support::project_uvs_xy(mesh);
    mesh.fdata.islands = {1, 1};
    return mesh;
}

class UvMessagesTest : public ::testing::Test {
protected:
    UvMessagesTest() {
        state->model.texture_sets.emplace_back();
        document::Object object;
        object.name = "Object";
        object.editmesh.source_mesh = two_islands();
        object.texture_set_index = 0;
        state->model.objects.push_back(std::move(object));
        state->model.active_object = 0;
    }

    // Sends `message` and answers what it wrote to standard error.
    std::string send(DocumentMessage message) {
        testing::internal::CaptureStderr();
        handle_document_message(*state, message, &context);
        return testing::internal::GetCapturedStderr();
    }

    std::vector<editmesh::Vec2>& uvs() { return state->model.objects[0].editmesh.source_mesh.hdata.uvs; }
    std::string last_step() const {
        const auto& steps = state->history.undo_steps();
        return steps.empty() ? std::string() : steps.back()->description();
    }

    // Waits for the running task to end and applies it; false when none ends.
    bool collect_task() {
        for (int i = 0; i < 2000; ++i) {
            if (tasks.collect(state->model, state->notifications) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The CPU packer keeps a test off the GPU; a small tile and the fast
    // effort keep the request quick. False when the settings are busy.
    bool pack_fast_on_the_cpu(std::int32_t resolution) {
        auto borrowed = state->settings.settings().try_borrow_mut();
        if (!borrowed) return false;
        (**borrowed).tool.uv_packer_backend.value = settings::UvPackerBackend::PreferCpu;
        borrowed.reset();
        document::TextureSet& set = state->model.texture_sets[0];
        set.resolution = {resolution, resolution};
        set.padding = 2;
        set.pack_settings.effort = document::SearchEffort::Fast;
        return true;
    }

    std::unique_ptr<appstate::AppState> state = appstate::AppState::create({});
    document::TaskService tasks;
    TaskContext context{tasks};
};

TEST_F(UvMessagesTest, ActionsChangeTheDocumentAsOneNamedStep) {
    struct Row {
        DocumentMessage message;
        const char* step;
        bool changes_uvs;
    } rows[] = {
        {ClearUvMapping{{0}}, "Clear UV Mapping", true},
        {ClearUvSeams{{0}}, "Clear UV Seams", false},
        {HalfPackingArea{0, 0}, "Half Packing Area Vertically", false},
        {HalfPackingArea{0, 1}, "Half Packing Area Horizontally", false},
        {MovePackingAreaToNextUdim{{0}}, "Move Packing Area to Next UDIM", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        const auto before = uvs();
        const auto rect = state->model.texture_sets[0].pack_rect;
        EXPECT_EQ(send(row.message).find("No handler"), std::string::npos);
        EXPECT_EQ(last_step(), row.step);
        EXPECT_EQ(uvs() != before, row.changes_uvs);
        ASSERT_TRUE(state->history.undo(state->model).has_value());
        EXPECT_EQ(uvs(), before);
        EXPECT_EQ(state->model.texture_sets[0].pack_rect, rect);
        EXPECT_TRUE(is_handled(row.message.index()));
    }
}

TEST_F(UvMessagesTest, UnwrapRunsAsATaskThatRecordsItsStep) {
    for (DocumentMessage message :
         {DocumentMessage(UnwrapObjectIslands{{0}}), DocumentMessage(UnwrapSelectedIslands{})}) {
        SCOPED_TRACE(message.index());
        uvs().assign(uvs().size(), {0.5f, 0.5f});
        const auto steps = state->history.undo_steps().size();
        EXPECT_EQ(send(message).find("No handler"), std::string::npos);
        ASSERT_TRUE(collect_task());
        EXPECT_EQ(state->history.undo_steps().size(), steps + 1);
        EXPECT_EQ(last_step(), "Unwrap Islands");
        EXPECT_NE(uvs()[0], uvs()[1]);
    }
}

TEST_F(UvMessagesTest, PackQueuesATaskWhoseLayoutIsOneUndoStep) {
    ASSERT_TRUE(pack_fast_on_the_cpu(256));
    for (DocumentMessage message :
         {DocumentMessage(PackTextureSetIslands{{0}}), DocumentMessage(PackSelectedIslands{})}) {
        SCOPED_TRACE(message.index());
        for (editmesh::Vec2& uv : uvs()) uv = {uv.x * 0.2f, uv.y * 0.2f};
        const auto before = uvs();
        const auto steps = state->history.undo_steps().size();
        EXPECT_EQ(send(message).find("No handler"), std::string::npos);
        ASSERT_TRUE(collect_task());
        ASSERT_EQ(state->history.undo_steps().size(), steps + 1);
        EXPECT_EQ(last_step(), "Pack Islands");
        EXPECT_NE(uvs(), before);
        ASSERT_TRUE(state->history.undo(state->model));
        EXPECT_EQ(uvs(), before);
    }
}

// Three quads cut apart, a cut cylinder and a hemisphere, unwrapped and
// then packed on the CPU by the stage panel's buttons: every island
// straight out of the unwrap spans the tile, so only a layout at a smaller
// scale is complete.
TEST_F(UvMessagesTest, UnwrapThenPackGivesACompleteLayout) {
    ASSERT_TRUE(pack_fast_on_the_cpu(512));
    editmesh::Mesh quads = test_support::grid(3, 1);
    quads.edata.flags[test_support::edge(quads, 1, 5)] |= editmesh::kEdgeSeam;
    quads.edata.flags[test_support::edge(quads, 2, 6)] |= editmesh::kEdgeSeam;
    std::vector<editmesh::Mesh> meshes;
    meshes.push_back(std::move(quads));
    meshes.push_back(test_support::cut_cylinder(12, 4));
    meshes.push_back(test_support::hemisphere(16, 6));
    state->model.objects.clear();
    for (editmesh::Mesh& mesh : meshes) {
        test_support::project_uvs_xy(mesh);
        document::Object object;
        object.name = "Object";
        object.editmesh.source_mesh = std::move(mesh);
        object.texture_set_index = 0;
        state->model.objects.push_back(std::move(object));
    }
    send(UnwrapIslands{});
    ASSERT_TRUE(collect_task());
    ASSERT_EQ(last_step(), "Unwrap Islands");
    send(PackIslands{{true}});
    ASSERT_TRUE(collect_task());
    for (const base::Notification& n : state->notifications.snapshot()) ADD_FAILURE() << n.text;
    EXPECT_EQ(last_step(), "Pack Islands");
    std::size_t islands = 0;
    for (const document::Object& object : state->model.objects) {
        for (const editmesh::PackIsland& island : test_support::islands_of(object.editmesh.source_mesh)) {
            ++islands;
            for (const editmesh::Vec2 uv : island.vertex_uvs) {
                EXPECT_TRUE(uv.x >= 0.0f && uv.x <= 1.0f && uv.y >= 0.0f && uv.y <= 1.0f) << uv.x << ", " << uv.y;
            }
        }
    }
    EXPECT_EQ(islands, 5u);
}

// Without any seam: an open piece whose boundary is one loop is a disk and
// is unwrapped as it is; a closed one has nothing to cut it open, so it
// keeps its UVs and the user is told which object and what to do. Packing
// the closed one's flat UVs then says, in the user's words, why nothing was
// packed.
TEST_F(UvMessagesTest, WithoutSeamsADiskIsUnwrappedAndAClosedPieceIsNamed) {
    ASSERT_TRUE(pack_fast_on_the_cpu(512));
    state->model.objects.clear();
    for (const char* name : {"Dome", "Box"}) {
        document::Object object;
        object.name = name;
        object.editmesh.source_mesh = name[0] == 'D' ? test_support::hemisphere(16, 6) : test_support::cube();
        object.texture_set_index = 0;
        state->model.objects.push_back(std::move(object));
    }
    state->model.active_object = 1;
    const auto uvs_of = [&](std::size_t i) { return state->model.objects[i].editmesh.source_mesh.hdata.uvs; };
    const std::vector<editmesh::Vec2> box = uvs_of(1);
    const std::string closed =
        "Unwrap Islands: 'Box' has a closed part without seams, which cannot be laid flat; it was left unchanged. "
        "Mark seams or apply the suggestion.";

    // The closed box alone: no step, the notice, the UVs as they were.
    send(RunUnwrapStageAction{{false}});
    ASSERT_TRUE(collect_task());
    EXPECT_TRUE(state->history.undo_steps().empty());
    EXPECT_EQ(uvs_of(1), box);
    ASSERT_EQ(state->notifications.snapshot().size(), 1u);
    EXPECT_EQ(state->notifications.snapshot()[0].text, closed);

    // Both: the dome is unwrapped into a chart without folds.
    send(RunUnwrapStageAction{{true}});
    ASSERT_TRUE(collect_task());
    EXPECT_EQ(last_step(), "Unwrap Islands");
    EXPECT_EQ(uvs_of(1), box);
    const auto dome = test_support::islands_of(state->model.objects[0].editmesh.source_mesh);
    ASSERT_EQ(dome.size(), 1u);
    EXPECT_EQ(uv::check_chart_folds(dome[0]).folded_share(), 0.0);
    std::vector<editmesh::Vec2> spread = dome[0].vertex_uvs;
    std::sort(spread.begin(), spread.end(), [](auto a, auto b) { return a.x < b.x; });
    EXPECT_GT(spread.back().x - spread.front().x, 0.5f) << "the dome's UVs are spread over the tile";

    // Packing the box's flat UVs fails, and the user reads why.
    const std::size_t earlier = state->notifications.snapshot().size();
    send(PackIslands{{false}});
    ASSERT_TRUE(collect_task());
    std::vector<std::string> texts;
    for (const base::Notification& n : state->notifications.snapshot()) texts.push_back(n.text);
    texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(earlier));
    EXPECT_EQ(texts, std::vector<std::string>{
                         "Pack Islands: an island has no UV area (its UVs lie on a line or a point), so nothing was "
                         "packed and the UVs were left unchanged. Unwrap the islands first."});
    EXPECT_EQ(uvs_of(1), box);
}

TEST_F(UvMessagesTest, DistributePreviewIsCancelledOrAppliedAsOneStep) {
    const auto original = uvs();
    EXPECT_EQ(send(StartUvDistribute{}).find("No handler"), std::string::npos);
    ASSERT_TRUE(state->document_side.distribute.snapshot.has_value());
    send(SetDistributeLayout{{1}});
    send(CancelUvDistribute{});
    EXPECT_FALSE(state->document_side.distribute.snapshot.has_value());
    EXPECT_EQ(uvs(), original);
    EXPECT_TRUE(state->history.undo_steps().empty());

    send(StartUvDistribute{});
    send(ApplyUvDistribute{});
    EXPECT_FALSE(state->document_side.distribute.snapshot.has_value());
    EXPECT_EQ(last_step(), "UV Distribute");
}

// The panel's Distribute button enters the Distribute tool: the UV view
// shows its region, the islands show their first layout at once, and
// leaving the tool (the panel's close) puts back what was there.
TEST_F(UvMessagesTest, DistributeEntersItsToolWithTheFirstLayoutShown) {
    auto& viewport = state->viewports[0];
    viewport.stage = document::stage_byte(document::Stage::Pack);
    viewport.width = 200;
    viewport.height = 200;
    viewport.frame_camera.position = {1.0f, 0.5f, 5.0f};
    state->active_viewport = 0;
    const auto original = uvs();

    send(StartUvDistribute{});
    ASSERT_TRUE(state->document_side.distribute.snapshot.has_value());
    EXPECT_EQ(state->tool_selection.override_stage, static_cast<std::uint8_t>(tools::ToolStage::Pack));
    EXPECT_EQ(state->tool_selection.override_tool, 6);
    view::CustomDraw gizmo;
    EXPECT_TRUE(draw_idle_tool(*state, 0, gizmo));
    EXPECT_FALSE(gizmo.viewport_commands().empty()) << "the grid region is drawn";
    EXPECT_NE(uvs(), original) << "the first layout shows";

    send(EndToolOverride{});
    EXPECT_FALSE(state->document_side.distribute.snapshot.has_value());
    EXPECT_EQ(state->tool_selection.override_stage, tools::kNoOverride);
    EXPECT_EQ(uvs(), original);

    send(StartUvDistribute{});
    const auto first = uvs();
    send(SetDistributeKeepScale{{1}});
    EXPECT_NE(uvs(), first) << "an option lays the islands out again";
    send(EndToolOverride{});
    EXPECT_EQ(uvs(), original);
    EXPECT_TRUE(state->history.undo_steps().empty());
}

// The preview changes the UVs before it is applied: an undo during it
// applies it as its step first and undoes that, so the UVs from before the
// preview come back and no preview is left running.
TEST_F(UvMessagesTest, AnUndoDuringADistributePreviewTakesThePreviewBack) {
    const auto original = uvs();
    send(StartUvDistribute{});
    ASSERT_TRUE(state->document_side.distribute.snapshot.has_value());
    send(SetDistributeLayout{{1}});
    ASSERT_TRUE(state->history.undo(state->model).has_value());
    EXPECT_EQ(uvs(), original);
    EXPECT_FALSE(state->document_side.distribute.snapshot.has_value());
    EXPECT_TRUE(state->history.undo_steps().empty());
    ASSERT_EQ(state->history.redo_steps().size(), 1u);
    EXPECT_EQ(state->history.redo_steps()[0]->description(), "UV Distribute");
}

// A preview whose layout failed shows nothing: an undo then ends it
// without a step and undoes the change before it.
TEST_F(UvMessagesTest, AnUndoWhileTheDistributeLayoutFailsUndoesTheStepBefore) {
    const auto rect = state->model.texture_sets[0].pack_rect;
    send(HalfPackingArea{0, 0});
    const auto original = uvs();
    send(StartUvDistribute{});
    auto& distribute = state->document_side.distribute;
    ASSERT_TRUE(distribute.snapshot.has_value());
    distribute.snapshot->options.region = {0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_FALSE(uv::run_uv_distribute(state->model, distribute).has_value());
    ASSERT_EQ(uvs(), original);
    ASSERT_TRUE(state->history.undo(state->model).has_value());
    EXPECT_EQ(uvs(), original);
    EXPECT_FALSE(state->document_side.distribute.snapshot.has_value());
    EXPECT_EQ(state->model.texture_sets[0].pack_rect, rect) << "the halving is undone";
    ASSERT_EQ(state->history.redo_steps().size(), 1u);
    EXPECT_EQ(state->history.redo_steps()[0]->description(), "Half Packing Area Vertically");
}

TEST_F(UvMessagesTest, MeshCloneIsMadeMirroredMergedAndDropped) {
    const auto faces = state->model.objects[0].editmesh.source_mesh.face_count();
    state->model.objects[0].editmesh.source_mesh.fdata.flags[0] |= 1;  // select face 0
    send(MeshClone{{0}});
    ASSERT_TRUE(state->document_side.mesh_clone.has_value());
    send(MeshClone{{2}});
    send(MeshClone{{1}});
    EXPECT_EQ(last_step(), "Merge Mesh Clone");
    EXPECT_EQ(state->model.objects[0].editmesh.source_mesh.face_count(), faces + 1);
    send(MeshClone{{3}});
    EXPECT_FALSE(state->document_side.mesh_clone.has_value());
    send(StartMeshClone{});
    EXPECT_TRUE(state->document_side.mesh_clone.has_value());
}

TEST_F(UvMessagesTest, StartMeshCloneChoosesThePlacementToolOnlyWhenAFaceIsSelected) {
    send(StartMeshClone{});
    EXPECT_FALSE(state->document_side.mesh_clone.has_value());
    EXPECT_EQ(state->tool_selection.override_stage, tools::kNoOverride);

    state->model.objects[0].editmesh.source_mesh.fdata.flags[0] |= 1;  // select face 0
    send(StartMeshClone{});
    ASSERT_TRUE(state->document_side.mesh_clone.has_value());
    EXPECT_EQ(state->tool_selection.override_stage, static_cast<std::uint8_t>(document::Stage::Retopology));
    EXPECT_EQ(state->tool_selection.override_tool, 15);
}

}  // namespace
}  // namespace tv::actions
