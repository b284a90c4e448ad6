/*
 * Assembles an application state with a one-object scene and feeds it events through the document
 * dispatcher. The constructor fills in the scene and hooks the tool selection to a manual clock,
 * then refresh derives meshes, target trees and the view cache. Pointer calls advance that clock
 * and send messages, and a replaceable tool maker decides which tool receives them. What happened
 * is then read back from the log, the history, the notifications or the serialized mesh.
 */
#include "tools/support/tool_harness.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "codec/record.h"
#include "codec/sink.h"
#include "codec/writer.h"
#include "document/files/records_codec.h"
#include "document/history/snapshot_store.h"
#include "document/update/camera_math.h"
#include "document/update/update_pass.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"

namespace tv::tools::harness {

// Scaling by 2 and shifting by 1 maps coordinate 0 to -1 and 1 to 1. Only positions change, so the
// topology stays as built.
editmesh::Mesh centred_cube() {
    editmesh::Mesh mesh = test_support::cube();
    for (base::Vec3& p : mesh.vdata.positions) p = p * 2.0f - base::Vec3{1.0f, 1.0f, 1.0f};
    return mesh;
}

target::Target sphere_target(float radius, std::uint32_t rings, std::uint32_t segments) {
    return test_support::mesh_target({test_support::sphere_piece(radius, rings, segments)});
}

// Rows run along y and segments around it. With rows = 2 and half_length = 3 the rings lie at y =
// -3, 0 and 3. There are rows + 1 rings, and no caps are added.
target::Target tube_target(float radius, float half_length, std::uint32_t segments, std::uint32_t rows) {
    const auto at = [&](std::uint32_t row, std::uint32_t segment) {
        const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(segment) / static_cast<float>(segments);
        const float y = half_length * (2.0f * static_cast<float>(row) / static_cast<float>(rows) - 1.0f);
        return target::Vec3{radius * std::cos(angle), y, radius * std::sin(angle)};
    };
    std::vector<target::Vec3> corners;
    corners.reserve(std::size_t{segments} * rows * 6);
    for (std::uint32_t r = 0; r < rows; ++r) {
        // At the last segment, s + 1 equals segments and the angle is a full turn, which lands on
        // segment 0 again up to rounding and closes the tube.
        for (std::uint32_t s = 0; s < segments; ++s) {
            const auto a = at(r, s), b = at(r, s + 1), c = at(r + 1, s + 1), d = at(r + 1, s);
            corners.insert(corners.end(), {a, b, c, a, c, d});
        }
    }
    return test_support::mesh_target({test_support::triangle_piece(corners)});
}

target::Target flat_square_target(float half) {
    const target::Vec3 a{-half, -half, 0}, b{half, -half, 0}, c{half, half, 0}, d{-half, half, 0};
    return test_support::mesh_target({test_support::triangle_piece({a, b, c, a, c, d})});
}

// Up is fixed to the y axis, so a position on that axis makes forward and up parallel. A position
// at the origin has no direction to normalize and yields a zero forward.
document::Camera camera_looking_at_origin(base::Vec3 position) {
    document::Camera camera;
    camera.position = position;
    camera.forward = document::normalize_or_zero(base::Vec3{} - position);
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.near = 0.1f;
    camera.far = 100.0f;
    return camera;
}

// Every viewport is put in the retopology stage, but only viewport 0 gets a size. The closing
// refresh has to come after the mesh, target, camera and clock are in place, since it runs the
// first frame.
ToolHarness::ToolHarness() : state_(appstate::AppState::create({})) {
    state_->tasks = &tasks_;
    auto store = document::SnapshotStore::create(std::filesystem::temp_directory_path());
    // A failed store creation is recorded as a test failure without stopping the constructor, so
    // the next line still has to check before dereferencing.
    EXPECT_TRUE(store.has_value());
    if (store) use_snapshot_store(*store);
    state_->model.texture_sets.emplace_back();
    document::Object object;
    object.name = "Object";
    object.editmesh.source_mesh = centred_cube();
    object.target = sphere_target(1.0f);
    state_->model.objects.push_back(std::move(object));
    state_->model.active_object = 0;
    for (view::ViewportState& viewport : state_->viewports) {
        viewport.stage = document::stage_byte(document::Stage::Retopology);
    }
    viewport().width = kWidth;
    viewport().height = kHeight;
    // The frame update places the shared camera into each viewport.
    state_->model.viewport_layout.shared_camera.camera_scene_shared.camera = camera_looking_at_origin({5.0f, 5.0f, 5.0f});
    // The clock callback captures this, so the harness must stay at the same address while its
    // state is in use. Time starts at 100 s and moves only when pointer() adds to it, which keeps
    // timing-dependent behaviour repeatable.
    tools::ToolSelection& selection = state_->tool_selection;
    selection.now = [this] { return now_; };
    refresh();
}

// Logs before running the script, so a script already finds the current event at the back of the
// log. Events and views grow together, and the same index in both refers to the same event.
ToolResponse ScriptedTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    log_.events.push_back(event);
    log_.views.push_back(context.view);
    if (script_) return script_(context, model, event);
    return event.phase == kPhaseReleased ? ToolResponse::finish() : ToolResponse::go_on();
}

void ToolHarness::use_snapshot_store(std::shared_ptr<document::SnapshotStore> store) {
    state_->tool_selection.snapshot_store = std::move(store);
}

void ToolHarness::use_tool(ToolMaker make) { state_->tool_selection.make_tool = std::move(make); }

// Each tool receives its own copy of the script. Counters the script captured by value therefore
// restart with every new tool; capture by reference to carry them across interactions. The log is
// shared by reference and keeps accumulating.
void ToolHarness::use_script(ScriptedTool::Script script) {
    use_tool([this, script = std::move(script)](ToolStage, std::uint8_t) -> std::unique_ptr<Tool> {
        return std::make_unique<ScriptedTool>(log_, script);
    });
}

// The stage value is used directly as an index into the chosen kinds.
void ToolHarness::choose(ToolStage stage, std::uint8_t kind) {
    state_->tool_selection.chosen[static_cast<std::size_t>(stage)] = kind;
}

// Also drops the object's target; a caller that wants one must set it afterwards and refresh
// again.
void ToolHarness::show_flat(editmesh::Mesh mesh, base::Vec3 camera_position) {
    object().editmesh.source_mesh = std::move(mesh);
    object().target.reset();
    document::Camera& camera = state_->model.viewport_layout.shared_camera.camera_scene_shared.camera;
    camera = camera_looking_at_origin(camera_position);
    // Overrides the direction towards the origin. From (1, 1, 6) that direction would be tilted;
    // looking straight down keeps the plane z = 0 parallel to the image, so its shapes are scaled
    // but not skewed.
    camera.forward = {0.0f, 0.0f, -1.0f};
    refresh();
}

// Order matters: meshes and target trees are rebuilt and the old view cache invalidated before the
// frame runs, so that the frame builds its cache from current data.
void ToolHarness::refresh() {
    state_->update_object_meshes();
    for (document::Object& object : state_->model.objects) document::build_target_bvhs(object);
    view::invalidate_view_cache(state_->viewports, "tool harness refresh");
    run_frame();
}

// The 16 ms go to the application update only; the interaction clock in now_ does not move.
void ToolHarness::run_frame() {
    (void)state_->update(std::chrono::milliseconds(16));
}

// The cache is fetched again after the frame, because run_frame may have replaced it.
base::Vec2 ToolHarness::pixel_of(base::Vec3 p) {
    if (!view_cache() || !view_cache()->pick) run_frame();
    const auto pixel = document::project_to_pixel(p, kWidth, kHeight, view_cache()->pick->view_projection);
    return {pixel.x, pixel.y};
}

// The clock advances before the event is sent, so the event is handled at its own time: a first
// press with the default delay happens at 100.02 s.
void ToolHarness::pointer(std::uint8_t phase, float x, float y, std::chrono::nanoseconds after, std::uint8_t device,
                          std::uint8_t button) {
    now_ += after;
    send(actions::ToolPointerInput{
        0, PointerEvent{.x = x, .y = y, .button = button, .phase = phase, .pointer_kind = device}});
}

void ToolHarness::press(float x, float y, std::chrono::nanoseconds after) { pointer(kPhasePressed, x, y, after); }
void ToolHarness::move(float x, float y, std::chrono::nanoseconds after) { pointer(kPhaseMoved, x, y, after); }
void ToolHarness::release(float x, float y, std::chrono::nanoseconds after) { pointer(kPhaseReleased, x, y, after); }

void ToolHarness::key(const ToolEvent& event) { send(actions::ToolEventInput{event, 0}); }

void ToolHarness::send(const actions::DocumentMessage& message) {
    actions::handle_document_message(*state_, message, &context_);
}

std::vector<std::string> ToolHarness::undo_steps() const {
    std::vector<std::string> names;
    for (const auto& step : state_->history.undo_steps()) names.push_back(step->description());
    return names;
}

std::vector<std::string> ToolHarness::notices() const {
    std::vector<std::string> texts;
    for (const auto& n : state_->notifications.snapshot()) texts.push_back(n.text);
    return texts;
}

// Equal bytes before and after an operation show that the stored form is unchanged. The writer is
// finished before the sink's buffer is taken, so the record is complete.
std::vector<std::uint8_t> ToolHarness::edit_mesh_bytes() const {
    codec::VectorSink sink;
    codec::Writer writer(sink, {.named_fields = true});
    EXPECT_TRUE(codec::Record<document::EditMesh>::write(writer, state_->model.objects.at(0).editmesh).has_value());
    EXPECT_TRUE(writer.finish().has_value());
    return sink.take();
}

// Calls the history directly, bypassing the application's message handling that history_message
// goes through. The result is false when the history reports no success.
bool ToolHarness::undo() { return state_->history.undo(state_->model).has_value(); }
bool ToolHarness::redo() { return state_->history.redo(state_->model).has_value(); }

void ToolHarness::history_message(appstate::HistoryMessage::Kind kind) {
    appstate::HistoryMessage message(kind, 1);
    EXPECT_TRUE(state_->handle_message(message));
}

}  // namespace tv::tools::harness
