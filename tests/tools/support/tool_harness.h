#pragma once

// Drives viewport tools headless through the real interaction path: a
// document with one object (an edit mesh over a target), a camera on
// viewport 0, and scripted pointer and key events posted through the
// dispatcher as the viewport widget posts them. After each script a test
// reads the document, the undo steps and the notifications the user got.
//
// The default scene is the one most tool tests want: a cube of side 2
// around the origin (the edit mesh) over a sphere of radius 1 (the target),
// seen in the retopology stage at 1280 x 720 from (5, 5, 5). Tests replace
// the mesh, the target or the camera and call refresh() afterwards.
//
//   ToolHarness h;
//   h.use_tool([](auto, auto) { return std::make_unique<MyTool>(); });
//   h.press(640, 360); h.move(650, 360); h.release(650, 360);
//   EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"My Step"});

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actions/dispatcher.h"
#include "appstate/app_state.h"
#include "appstate/messages.h"
#include "document/task_service.h"
#include "tools/tool.h"
#include "tools/tool_context.h"

namespace tv::tools::harness {

// A cube of side 2 centred on the origin, outward quads.
editmesh::Mesh centred_cube();
// A sphere of `radius` around the origin as target triangles.
target::Target sphere_target(float radius, std::uint32_t rings = 16, std::uint32_t segments = 32);
// An open tube of `radius` around the y axis from -half_length to
// half_length, as target triangles: a limb.
target::Target tube_target(float radius, float half_length, std::uint32_t segments, std::uint32_t rows);
// A target square of side 2 * half in the plane z = 0.
target::Target flat_square_target(float half);
// A perspective camera at `position` looking at the origin.
document::Camera camera_looking_at_origin(base::Vec3 position);

// What scripted tools received, kept by the harness beyond the tools' life.
struct ToolLog {
    std::vector<PointerEvent> events;
    std::vector<std::shared_ptr<view::ViewCache>> views;  // the context's view at each event
    // Handed out once, after the next event, as the tool's ring count hint.
    std::optional<std::uint32_t> next_vertex_count;
};

// A tool that does what the test's script says with each pointer event and
// logs every event it received. Without a script it goes on; a release
// finishes without a step.
class ScriptedTool : public Tool {
public:
    using Script = std::function<ToolResponse(ToolContext&, document::Model&, const PointerEvent&)>;

    ScriptedTool(ToolLog& log, Script script) : log_(log), script_(std::move(script)) {}

    std::optional<std::uint32_t> sample_hint() override { return std::exchange(log_.next_vertex_count, std::nullopt); }
    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;

private:
    ToolLog& log_;
    Script script_;
};

class ToolHarness {
public:
    using ToolMaker = std::function<std::unique_ptr<Tool>(ToolStage, std::uint8_t kind)>;

    static constexpr std::uint32_t kWidth = 1280;
    static constexpr std::uint32_t kHeight = 720;

    ToolHarness();

    appstate::AppState& state() { return *state_; }
    document::Model& model() { return state_->model; }
    document::Object& object() { return state_->model.objects.at(0); }
    view::ViewportState& viewport() { return state_->viewports[0]; }

    // Tools come from `make` instead of the stage factories.
    void use_tool(ToolMaker make);
    // Every press builds a ScriptedTool running `script` that logs into
    // log().
    void use_script(ScriptedTool::Script script = {});
    ToolLog& log() { return log_; }
    // Undo steps of tools write into `store` (default: a private store of
    // this harness's own).
    void use_snapshot_store(std::shared_ptr<document::SnapshotStore> store);
    // The tool set and kind the active stage serves.
    void choose(ToolStage stage, std::uint8_t kind);

    // Replaces the scene by `mesh` without a target, seen straight down the
    // z axis from `camera_position`, and refreshes.
    void show_flat(editmesh::Mesh mesh, base::Vec3 camera_position);

    // Rebuilds the derived data after the test changed the scene, and runs
    // one frame, which builds the viewport's view cache.
    void refresh();
    void run_frame();
    std::shared_ptr<view::ViewCache> view_cache() { return state_->viewports[0].view_cache; }
    // The pixel of viewport 0 where `p` shows (running a frame first when
    // the view has no pick data yet).
    base::Vec2 pixel_of(base::Vec3 p);

    // Pointer events on viewport 0, each `after` the previous one on the
    // interaction path's clock (mouse unless `device` says otherwise).
    void press(float x, float y, std::chrono::nanoseconds after = std::chrono::milliseconds(20));
    void move(float x, float y, std::chrono::nanoseconds after = std::chrono::milliseconds(20));
    void release(float x, float y, std::chrono::nanoseconds after = std::chrono::milliseconds(20));
    void pointer(std::uint8_t phase, float x, float y, std::chrono::nanoseconds after, std::uint8_t device = 0,
                 std::uint8_t button = 0);
    void key(const ToolEvent& event);
    // Any other message, through the same dispatcher.
    void send(const actions::DocumentMessage& message);

    bool interaction_open() const { return state_->active_tool != nullptr; }
    std::vector<std::string> undo_steps() const;
    std::vector<std::string> notices() const;
    // The edit mesh of object 0 as the document file stores it.
    std::vector<std::uint8_t> edit_mesh_bytes() const;
    bool undo();
    bool redo();
    // Undo or redo as the window asks for it (Ctrl+Z, the toolbar): a
    // history message to the application state.
    void history_message(appstate::HistoryMessage::Kind kind);

private:
    std::unique_ptr<appstate::AppState> state_;
    document::TaskService tasks_;
    actions::TaskContext context_{tasks_};
    std::chrono::steady_clock::time_point now_{std::chrono::seconds(100)};
    ToolLog log_;
};

}  // namespace tv::tools::harness
