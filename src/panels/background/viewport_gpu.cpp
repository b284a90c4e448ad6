// The viewport host's GPU side. The offscreen work of a frame is recorded
// into an encoder of its own and submitted at once, before the toolkit's
// pass that composites the pictures is even recorded: the staging belt's
// chunks are then finished and recalled around a submission this code
// makes, never around the toolkit's.

#include <algorithm>
#include <optional>
#include <vector>

#include "actions/viewport_tools.h"
#include "base/log.h"
#include "panels/background/viewport_app_state.h"
#include "render/gpu_upload.h"
#include "render/scene_sync.h"
#include "render/viewport_render.h"
#include "tools/hover_display.h"
#include "tools/tool_kinds.h"

namespace tv::panels::background {
namespace {

std::uint8_t grey_of(toolkit::Color colour) { return static_cast<std::uint8_t>(colour & 0xFFu); }

bool shows(const view::ViewportPair& viewports, document::StageGroup group) {
    return std::ranges::any_of(viewports, [&](const view::ViewportState& v) {
        return document::stage_group(document::stage_of_byte(v.stage)) == group;
    });
}

// The UV island the idle tool found under the pointer, when its object
// still has it.
std::optional<tools::HoveredIsland> hovered_island(const appstate::AppState& state) {
    const auto& hovered = state.document_side.hover_display.hovered_island;
    if (!hovered || !render::has_uv_island(state.model, hovered->object, hovered->island)) return std::nullopt;
    return hovered;
}

// A flat face between points on a curved target passes under it; the
// object's occlusion depth keeps it drawn.
std::vector<render::ObjectDisplay> object_displays(const appstate::AppState& state) {
    std::vector<render::ObjectDisplay> displays(state.model.objects.size());
    for (std::size_t i = 0; i < displays.size(); ++i) {
        displays[i].scene_occlusion_tolerance = cage_occlusion_depth(state, i);
    }
    if (const auto hovered = hovered_island(state)) displays[hovered->object].is_uv_hover_target = true;
    return displays;
}

// A stage change cross-fades from the picture of the role it left; the
// state a viewport starts in has no earlier picture to fade from.
bool fading(const view::ViewportState& viewport) {
    return viewport.fade_elapsed < appstate::kStageFade && viewport.previous_role != viewport.role;
}

// The display values of one viewport's frame from the document's viewport
// settings, the theme's greys and the widget's rectangle.
render::FrameInputs frame_inputs(const appstate::AppState& state, const view::ViewportState& viewport,
                                 const render::ViewportWidgetState& widget, std::uint32_t frame_index) {
    const document::ViewportSettings& settings = state.model.viewport_layout.settings;
    render::FrameInputs in;
    in.logical_width = widget.rect.width;
    in.logical_height = widget.rect.height;
    in.display_scale = widget.display_scale;
    in.camera = viewport.frame_camera;
    in.stage = viewport.stage;
    if (fading(viewport)) in.fade_snapshot = viewport.fade_snapshot;
    render::apply_display_settings(in, settings);
    in.clear_grey = grey_of(state.background.first);
    in.ground_grey = grey_of(state.background.second);
    in.frame_index = frame_index;
    in.selection_color = tools::kSelectionColour;
    in.occlusion_debug_color = tools::kOcclusionDebugColour;
    // The brush tools left where their brush touches the surface.
    if (const tools::BrushCursor& brush = state.document_side.brush_cursor; brush.valid) {
        in.brush_position = {brush.point.x, brush.point.y, brush.point.z};
        in.brush_radius = brush.radius;
    }
    // The Pencil left which predicted patch is under the pointer.
    in.hovered_inference_patch = state.document_side.hover_display.hovered_patch;
    if (const auto island = hovered_island(state)) in.hovered_uv_island = island->island;
    if (const auto plane = state.document_side.hover_display.hovered_symmetry_plane; plane && *plane < 3) {
        in.overlay_config_flags |= view::kConfigSymmetryLineX << *plane;
    }
    return in;
}

}  // namespace

float cage_occlusion_depth(const appstate::AppState& state, std::size_t object) {
    const view::ViewRuntime& runtime = state.view_runtimes[std::min<std::size_t>(state.active_viewport, 1)];
    return object < runtime.objects.size() ? runtime.objects[object].depth_threshold : 0.0f;
}

void ViewportAppState::release_gpu_objects() {
    gpu_.reset();
    for (render::ViewportWidgetState& widget : widgets_) {
        widget.custom_draw_gpu.reset();
        widget.uniform_cache.reset();
    }
}

ViewportGpu& ViewportAppState::gpu_for(const gpu::Device& device) {
    if (!gpu_ || !(gpu_->device == device)) {
        release_gpu_objects();
        gpu_ = std::make_unique<ViewportGpu>();
        gpu_->device = device;
        const std::uint32_t zero = 0;
        gpu_->fallback = device.create_buffer_init("viewport host fallback",
                                                   gpu::BufferUsage::Storage | gpu::BufferUsage::Uniform,
                                                   std::as_bytes(std::span(&zero, 1)));
    }
    return *gpu_;
}

void ViewportAppState::sync_scene(ViewportGpu& gpu, const render::GpuUpload& upload) {
    const std::vector<render::ObjectDisplay> displays = object_displays(*this);
    const render::SceneSyncInputs inputs{.retopology_shown = shows(viewports, document::StageGroup::Retopology),
                                         .bake_shown = shows(viewports, document::StageGroup::Bake),
                                         .ground_color_value = static_cast<float>(grey_of(background.second)) / 255.0f,
                                         .displays = displays};
    render::scene_ground_state_update(gpu.scene, model, inputs, upload);
    // A target still uploading is drawn once the frames after this one finish it.
    if (gpu.scene.target_uploads_pending) document_side.redraw_requested = true;
}

void ViewportAppState::render_viewport(ViewportGpu& gpu, std::size_t index, gpu::CommandEncoder& encoder,
                                       gpu::TextureFormat surface_format) {
    view::ViewportState& viewport = viewports[index];
    render::ViewportWidgetState& widget = widgets_[index];
    render::FrameInputs inputs = frame_inputs(*this, viewport, widget, gpu.frame_index);
    // What the overlays show (vertices, edges, previews...) is the serving
    // tool's choice.
    inputs.overlay_options = actions::viewport_display_flags(*this, index);
    viewport.gpu_frame_data = render::viewport_frame_setup(gpu.slots, index, inputs, draw_cameras_[index], gpu.belt,
                                                           encoder, gpu.device, &notifications, controller.translate);
    render::ViewportGpuSlots& slots = gpu.slots[index];
    if (!gpu.canvases[index]) gpu.canvases[index] = render::ShapeCanvas::create(gpu.device, surface_format, gpu.report);
    if (slots.state) {
        const render::GpuUpload upload{gpu.device, gpu.belt, encoder, gpu.fallback, &notifications, controller.translate};
        gpu.canvases[index]->upload(upload, widget.draw_lists, slots.state->depth_projection);
    }
    if (!slots.state || !slots.framebuffer || !gpu.pipelines) return;
    const std::uint8_t grey = grey_of(background.first);
    const render::ViewportRenderInputs render_inputs{.state = *slots.state,
                                                     .framebuffer = &*slots.framebuffer,
                                                     .scene = gpu.scene,
                                                     .model = model,
                                                     .background = {grey, grey, grey, 255},
                                                     .overlays = render::overlays_of_options(inputs.overlay_options),
                                                     .debug_target = inputs.bake_target_display_mode != 0,
                                                     .picture = &slots.picture};
    render::render_viewport_frame(viewport.role, fading(viewport) ? std::optional(viewport.previous_role) : std::nullopt,
                                  render_inputs, *gpu.pipelines, encoder);
}

void ViewportAppState::render_viewport_offscreen(render::ViewportHandle handle, const toolkit::draw::GpuFrame& frame) {
    if (handle.index >= widgets_.size() || !frame.device) return;
    ViewportGpu& gpu = gpu_for(frame.device);
    if (!gpu.pipelines) {
        const bool primitive_index = (gpu.device.features().webgpu & gpu::kFeaturePrimitiveIndex) != 0;
        gpu.pipelines = render::create_viewport_pipelines(gpu.device, primitive_index, gpu.report);
    }
    gpu::CommandEncoder encoder = gpu.device.create_command_encoder("viewport host frame");
    const bool new_frame = std::ranges::none_of(gpu.rendered_since_sync, std::identity{}) ||
                           gpu.rendered_since_sync[handle.index];
    if (new_frame) {
        const render::GpuUpload upload{gpu.device, gpu.belt, encoder, gpu.fallback, &notifications, controller.translate};
        sync_scene(gpu, upload);
        gpu.rendered_since_sync = {};
        ++gpu.frame_index;
    }
    gpu.rendered_since_sync[handle.index] = true;
    render_viewport(gpu, handle.index, encoder, frame.surface_format);
    gpu.belt.finish();
    gpu.device.queue().submit(encoder.finish());
    gpu.belt.recall();
}

const render::ViewportFramebuffer* ViewportAppState::viewport_framebuffer(std::uint64_t index) {
    if (!gpu_ || index >= gpu_->slots.size() || !gpu_->slots[index].framebuffer) return nullptr;
    return &*gpu_->slots[index].framebuffer;
}

const render::ShapeCanvas* ViewportAppState::draw_list_canvas(std::uint64_t index) {
    if (!gpu_ || index >= gpu_->canvases.size() || !gpu_->canvases[index]) return nullptr;
    return &*gpu_->canvases[index];
}

}  // namespace tv::panels::background
