// AppState::update: the application state's own work of one frame, run
// before the message queue is drained. In order: the inference tutorial
// setting, the document request, the appearance, finished background tasks,
// camera animation, the viewport cameras, notification expiry, stage fades,
// the displayed cameras, the automatic occlusion depth, the learned-inference
// requests and responses and the object highlight timers. Every step reports
// its own failures; none stops the frame.

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "appstate/app_state.h"
#include "appstate/import_outcomes.h"
#include "base/log.h"
#include "document/update/target_build.h"
#include "inference/requests/fill_request_parameters.h"
#include "inference/requests/seam_request_parameters.h"
#include "view/cage_depth.h"
#include "view/viewport_state.h"

namespace tv::appstate {

// A failed store is reported once: the flag is lowered either way, because
// retrying a failing disk every frame would flood the log. The value stays
// changed in memory and goes out with the next successful settings store.
void store_tutorial_setting(AppState& state) {
    if (!state.document_side.open_changes.tutorial_dismissed) return;
    {
        auto settings = state.settings.settings().try_borrow_mut();
        if (!settings) return;
        (**settings).tool.show_inference_tutorial.value = false;
    }
    state.document_side.open_changes.tutorial_dismissed = false;
    if (auto stored = state.settings.store(); !stored) {
        base::log_error("Failed to save the inference tutorial setting: {}", settings::message(stored.error()));
    }
}

namespace {

// The automatic occlusion depth halves its distance to half the thickness
// estimate every 0.1 s and stops within this distance.
constexpr float kDepthSettled = 1e-4f;
constexpr double kDepthHalfLife = 0.1;
constexpr float kThicknessScale = 0.3f;
// The depth keeps this much room beyond the deepest point of the cage
// under the target: the renderer fades what lies under the target from
// full strength at the surface to nothing at the depth, so the deepest
// point still shows at 60 %. It stays within the target's measured
// thickness, where the fade has taken all of a cage on the far side.
constexpr float kCageDepthMargin = 2.5f;
constexpr float kCageDepthLimit = 1.0f / kThicknessScale;

// The first vertex array of the object's target: a new target has new
// arrays.
const void* target_identity(const document::Object& object) {
    return object.target_bvhs.empty() ? nullptr : object.target_bvhs.front().positions.span().data();
}

// At rest: a thickness estimate for the view as it is now, then the depth
// of the cage and the proposal under the target as they are now. The cage is
// measured between edits, not during a tool's drag.
void measure_at_rest(const AppState& state, const document::Object& object, view::ObjectViewState& view) {
    const view::ViewportState& viewport = state.viewports[state.active_viewport];
    view::ViewKey key;
    key.width = viewport.width;
    key.height = viewport.height;
    key.camera = viewport.frame_camera;
    key.depth_threshold = 0.01f;
    key.stage = viewport.stage;
    const void* target = target_identity(object);
    if (view.thickness_wanted || view.thickness_camera != key.camera || view.thickness_target != target) {
        // A view that cannot be measured keeps the estimate of the same
        // target; one of another target is of no use.
        if (auto estimate = view::estimate_target_thickness(object, key)) {
            view.thickness = *estimate * kThicknessScale;
        } else if (view.thickness_target != target) {
            view.thickness.reset();
        }
        view.cage_depth.reset();
        view.thickness_camera = key.camera;
        view.thickness_target = target;
        view.thickness_wanted = false;
    }
    if (!view.thickness || state.active_tool) return;
    const std::uint64_t revision = object.editmesh.source_mesh.revision();
    const std::uint64_t generation = object.inference.generation;
    if (view.cage_depth && view.cage_depth_revision == revision && view.cage_depth_generation == generation) return;
    view.cage_depth = view::cage_depth_under_target(object, key, kCageDepthLimit * *view.thickness).value_or(0.0f);
    view.cage_depth_revision = revision;
    view.cage_depth_generation = generation;
}

bool update_appearance(AppState& state) {
    toolkit::ThemeInputs inputs = state.theme_inputs();
    const auto appearance = std::make_pair(inputs.variant, state.document_side.system_dark);
    if (state.document_side.applied_appearance == appearance) return false;
    state.document_side.applied_appearance = appearance;
    state.apply_theme_colors();
    return true;
}

bool collect_tasks(AppState& state) {
    if (state.tasks == nullptr || state.tasks->collect(state.model, state.notifications) == 0) return false;
    state.update_object_meshes();
    return true;
}

bool collect_imports(AppState& state) {
    const bool ended = state.import_tasks.collect(state.model, state.notifications) != 0;
    if (!state.import_tasks.busy()) state.document_side.import_building = false;
    if (!ended) return false;
    apply_import_outcomes(state);
    state.update_object_meshes();
    state.document_side.views_stale = true;
    return true;
}

// Target hierarchies built off the window's thread arrive here.
bool collect_target_builds(AppState& state) {
    if (!document::collect_target_builds(state.model, false)) return false;
    state.update_object_meshes();
    state.document_side.views_stale = true;
    return true;
}

bool animate_cameras(AppState& state, std::chrono::nanoseconds elapsed) {
    bool moved = false;
    for (std::size_t i = 0; i < state.camera_controls.size(); ++i) {
        view::ViewportCameraContext context(state.model, state.viewports[i], state.view_runtimes[i],
                                            state.pointer_tracks);
        moved |= state.camera_controls[i].tick(context, elapsed);
    }
    return moved;
}

// The UV view looks straight down at the unit square, so its camera is
// rebuilt from the 2D record rather than taken from a scene camera.
document::Camera uv_view_camera(const document::Camera2D& camera2d) {
    document::Camera camera;
    camera.position = {camera2d.position.x, camera2d.position.y, 0.0f};
    camera.forward = {0.0f, 0.0f, -1.0f};
    camera.up = {camera2d.up.x, camera2d.up.y, 0.0f};
    camera.near = 0.0f;
    camera.far = 1.0f;
    camera.projection = {document::ProjectionKind::Orthographic, camera2d.size};
    return camera;
}

using ViewportCameras = std::array<document::Camera, 2>;

ViewportCameras viewport_cameras(const AppState& state) {
    const document::SharedCamera& shared = state.model.viewport_layout.shared_camera;
    const document::Camera& scene =
        shared.use_camera_scene_shared ? shared.camera_scene_shared.camera : shared.camera_scene_split.camera;
    ViewportCameras cameras;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const bool uv_view = document::stage_of_byte(state.viewports[i].stage) == document::Stage::Pack;
        cameras[i] = uv_view ? uv_view_camera(shared.camera_view2d.camera) : scene;
    }
    return cameras;
}

bool expire_notifications(AppState& state) {
    DocumentSide& side = state.document_side;
    if (side.notices_held) {
        side.notices_were_held = true;
        return false;
    }
    const base::NotificationClock::time_point now = base::NotificationClock::now();
    if (std::exchange(side.notices_were_held, false)) state.notifications.restart_clocks(now);
    auto expired = state.notifications.take_expired(now);
    if (expired.empty()) return false;
    auto& history = state.notification_history;
    for (auto& n : expired) history.push_back(std::move(n));
    if (history.size() > kNotificationHistoryLimit) {
        history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kNotificationHistoryLimit));
    }
    return true;
}

bool advance_stage_fades(AppState& state, std::chrono::nanoseconds elapsed) {
    bool running = false;
    for (view::ViewportState& viewport : state.viewports) {
        if (viewport.fade_elapsed >= kStageFade) continue;
        running = true;
        viewport.fade_elapsed = std::min(viewport.fade_elapsed + elapsed, kStageFade);
    }
    return running;
}

bool ease_occlusion_depth(AppState& state, std::chrono::nanoseconds elapsed) {
    const auto active = state.model.active_object;
    if (state.active_viewport > 1 || !active || *active >= state.model.objects.size()) return false;
    const document::Object& object = state.model.objects[*active];
    view::ViewRuntime& runtime = state.view_runtimes[state.active_viewport];
    if (runtime.objects.size() <= *active) runtime.objects.resize(state.model.objects.size());
    view::ObjectViewState& view = runtime.objects[*active];
    const auto& settings = object.editmesh.settings;

    if (settings.rt_occlusion_mode.value == document::RtEditmeshOcclusionMode::Manual) {
        const float wanted = settings.rt_depth_threshold.value;
        if (view.depth_threshold == wanted) return false;
        view.depth_threshold = wanted;
        return true;
    }
    // Estimated whenever the camera rests without an estimate: at the start
    // as well as after each navigation, which drops the last one. The
    // depth reaches past the thickness share to the deepest point of the
    // cage under the target, so that no part of a cage laid on the target
    // is hidden by the surface it lies on.
    if (state.camera_controls[state.active_viewport].is_idle()) measure_at_rest(state, object, view);
    if (!view.thickness) return false;
    const float cage = std::min(kCageDepthMargin * view.cage_depth.value_or(0.0f), kCageDepthLimit * *view.thickness);
    const float goal = std::max(0.5f * *view.thickness, cage);
    if (std::fabs(view.depth_threshold - goal) < kDepthSettled) return false;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    view.depth_threshold =
        goal + (view.depth_threshold - goal) * static_cast<float>(std::exp2(-seconds / kDepthHalfLife));
    return true;
}

document::InferenceKind wanted_inference(const AppState& state) {
    switch (state.inference_kind()) {
        case document::InferenceKind::Fill: return document::InferenceKind::Fill;
        case document::InferenceKind::Seam: return document::InferenceKind::Seam;
        default: return document::InferenceKind::None;
    }
}

// The seam request's values: the cut density and threshold tool settings
// and the seam effort (Mid while the settings record is being written).
std::shared_ptr<const void> seam_parameters(const AppState& state) {
    settings::InferenceModelEffort effort = settings::InferenceModelEffort::Mid;
    if (auto settings_ref = state.settings.settings().try_borrow())
        effort = (**settings_ref).tool.seam_inference_model_effort.value;
    const ToolSettings& tools = state.tool_settings;
    return std::make_shared<const inference::requests::SeamRequestParameters>(
        inference::requests::seam_request_parameters(tools.uv_seam_cut_count.value,
                                                     tools.seam_inference_threshold.value, effort));
}

// A fill request sees the target through the active viewport as it is
// drawn now, with the object's own occlusion depth and symmetry.
std::shared_ptr<const void> fill_parameters(const AppState& state, const document::Object& object) {
    auto parameters = std::make_shared<inference::requests::FillRequestParameters>();
    const std::size_t at = state.active_viewport;
    const view::ViewportState& viewport = state.viewports[at];
    parameters->camera = viewport.frame_camera;
    parameters->viewport_width = static_cast<std::int32_t>(std::min<std::uint32_t>(viewport.width, INT32_MAX));
    parameters->viewport_height = static_cast<std::int32_t>(std::min<std::uint32_t>(viewport.height, INT32_MAX));
    if (object.target) {
        parameters->target = std::make_shared<const std::vector<document::TargetPieceBvh>>(object.target_bvhs);
    }
    // The eased threshold of the view, or the object's own setting before
    // the view has eased one.
    parameters->depth_tolerance = object.editmesh.settings.rt_depth_threshold.value;
    const auto& objects = state.view_runtimes[at].objects;
    const auto index = state.model.active_object.value_or(objects.size());
    if (index < objects.size() && objects[index].depth_threshold > 0.0f)
        parameters->depth_tolerance = objects[index].depth_threshold;
    const editmesh::Symmetry& symmetry = object.working_symmetry;
    parameters->symmetry_frame = symmetry.local_space;
    parameters->mirror_axes = symmetry.axis_enabled;
    parameters->snap_threshold = symmetry.snap_threshold;
    if (auto settings = state.settings.settings().try_borrow()) {
        const settings::VelkaroToolSettings& tool = (**settings).tool;
        const inference::requests::FillEffortBudgets budgets =
            inference::requests::fill_effort_budgets(tool.inference_model_effort.value);
        parameters->sample_budget = budgets.sample_budget;
        parameters->shortlist_size = budgets.shortlist_size;
        parameters->generate_complex_patches = tool.inference_generate_complex_patches.value;
        parameters->skip_learned_fields = !tool.inference_predict_ahead.value;
    }
    return parameters;
}

bool run_inference(AppState& state) {
    DocumentSide& side = state.document_side;
    if (side.inference_channel == nullptr) return false;
    inference::requests::InferenceFrame frame;
    frame.wanted = wanted_inference(state);
    frame.has_active_viewport = state.active_viewport <= 1;
    frame.settings_busy = state.settings.settings().is_borrowed_mut();
    if (frame.wanted == document::InferenceKind::Seam) frame.seam_parameters = seam_parameters(state);
    if (frame.has_active_viewport) {
        frame.fill_parameters = [&state](const document::Object& object) { return fill_parameters(state, object); };
    }
    if (std::exchange(side.open_changes.inference_due, false)) side.inference.inference_dirty = true;
    // A request sees the target as it is, so none leaves while its
    // hierarchies are being built; it goes once they are in.
    if (!document::target_build_running(state.model)) side.inference.submit(state.model, frame, *side.inference_channel);
    return side.inference.collect(state.model, frame.wanted, *side.inference_channel, state.notifications,
                                  state.controller.translate);
}

// A highlight started while an earlier one still shows waits for it, so
// the user sees each selection flash in turn.
bool count_down_highlights(AppState& state, std::chrono::nanoseconds elapsed) {
    const float seconds = std::chrono::duration<float>(elapsed).count();
    for (document::Object& object : state.model.objects) {
        const bool running = object.highlight_time > 0.0f;
        object.highlight_time = std::max(object.highlight_time - seconds, 0.0f);
        if (running) return true;
    }
    return false;
}

// The tools read each shown viewport's view cache; it is rebuilt here, once
// per frame at most, after whatever dropped it (an edit, a camera move).
// While the camera moves no tool gets the pointer, and every frame would
// drop the cache again: it waits until the camera rests (a press builds it
// on demand).
void refresh_view_caches(AppState& state) {
    for (std::size_t i = 0; i < state.viewports.size(); ++i) {
        view::ViewportState& viewport = state.viewports[i];
        if (viewport.width == 0 || viewport.height == 0 || !state.camera_controls[i].is_idle()) continue;
        (void)view::view_cache(viewport, state.model, state.view_runtimes[i].objects, {});
    }
}

}  // namespace

bool AppState::update(std::chrono::nanoseconds elapsed) {
    bool redraw = std::exchange(document_side.redraw_requested, false);
    store_tutorial_setting(*this);
    if (auto processed = controller.process_request({model, history}); !processed) {
        base::log_error("Document controller error: {}", document::message(processed.error()));
    } else if (*processed) {
        redraw = true;
    }
    redraw |= update_appearance(*this);
    redraw |= collect_tasks(*this);
    redraw |= collect_imports(*this);
    redraw |= collect_target_builds(*this);
    redraw |= animate_cameras(*this, elapsed);
    const ViewportCameras cameras = viewport_cameras(*this);
    redraw |= expire_notifications(*this);
    redraw |= advance_stage_fades(*this, elapsed);
    for (std::size_t i = 0; i < cameras.size(); ++i) viewports[i].frame_camera = cameras[i];
    redraw |= ease_occlusion_depth(*this, elapsed);
    redraw |= run_inference(*this);
    redraw |= count_down_highlights(*this, elapsed);
    refresh_view_caches(*this);
    return redraw;
}

}  // namespace tv::appstate
