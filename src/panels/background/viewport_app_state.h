#pragma once

// The program's application state: AppState with the viewport host that
// the viewport widgets of the background layer reach through the toolkit's
// global state. It turns their input into document messages (tools, camera
// navigation, inspectors, touch history gestures) and, on the GPU, keeps
// the document's copy current once a frame, sets up each viewport's frame
// and framebuffer and renders it offscreen for the widget to composite.
//
// It lives above both the application state and the renderer: the state,
// the tools and the actions stay off the GPU, and only this class and the
// shell that creates it know both sides. Main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "appstate/app_state.h"
#include "platform/gpu/staging_belt.h"
#include "render/draw_list_gpu.h"
#include "render/pipeline_report.h"
#include "render/scene_sync.h"
#include "render/viewport_frame.h"
#include "render/viewport_pipelines.h"
#include "render/viewport_widget.h"

namespace tv::panels::background {

// How far under the target the edit mesh of `object` still shows in every
// viewport: its current occlusion depth in the active viewport, the depth
// within which its elements also answer picks (0 without one).
float cage_occlusion_depth(const appstate::AppState& state, std::size_t object);

// The GPU objects of the viewports, made on the first frame that renders
// one and kept for the run.
struct ViewportGpu {
    gpu::Device device;
    gpu::StagingBelt belt{1 << 16};
    gpu::Buffer fallback;  // bound where a binding has no data
    render::SceneGpu scene;
    std::optional<render::ViewportPipelines> pipelines;
    render::PipelineReport report;
    std::array<render::ViewportGpuSlots, 2> slots;
    std::array<std::optional<render::ShapeCanvas>, 2> canvases;
    // Which viewports rendered since the last scene sync: a viewport that
    // renders again starts a new frame, which syncs the scene first.
    std::array<bool, 2> rendered_since_sync{};
    std::uint32_t frame_index = 0;
};

class ViewportAppState final : public appstate::AppState, public render::ViewportHost {
public:
    ViewportAppState() = default;

    static std::unique_ptr<ViewportAppState> create(appstate::StartupInputs inputs) {
        return create_as<ViewportAppState>(std::move(inputs));
    }

    // ---- render::ViewportHost: widget state and input (viewport_input.cpp)
    render::ViewportWidgetState* viewport_widget_state(std::uint64_t index) override;
    void fill_draw_lists(render::ViewportHandle handle, view::CustomDraw& lists) override;
    void viewport_pointer(toolkit::EventContext& ctx, render::ViewportHandle handle,
                          const toolkit::PointerEvent& event) override;
    bool viewport_tap(toolkit::EventContext& ctx, render::ViewportHandle handle,
                      const toolkit::GestureEvent& event) override;
    void viewport_wheel(toolkit::EventContext& ctx, render::ViewportHandle handle,
                        const toolkit::WheelEvent& event) override;
    std::uint8_t viewport_hover(toolkit::EventContext& ctx, render::ViewportHandle handle,
                                const toolkit::PointerEvent& event) override;

    // ---- render::ViewportHost: GPU side (viewport_gpu.cpp)
    void render_viewport_offscreen(render::ViewportHandle handle, const toolkit::draw::GpuFrame& frame) override;
    const render::ViewportFramebuffer* viewport_framebuffer(std::uint64_t index) override;
    const render::ShapeCanvas* draw_list_canvas(std::uint64_t index) override;
    std::array<float, 2> window_size() const override { return window_size_; }
    void set_window_size(std::array<float, 2> size) override { window_size_ = size; }
    void release_gpu_objects() override;

    // The GPU objects; none before the first offscreen render.
    const ViewportGpu* gpu() const { return gpu_.get(); }

private:
    // The objects for `device`, made again when the device changes.
    ViewportGpu& gpu_for(const gpu::Device& device);
    void sync_scene(ViewportGpu& gpu, const render::GpuUpload& upload);
    // Frame set-up and the passes of viewport `index` into `encoder`.
    void render_viewport(ViewportGpu& gpu, std::size_t index, gpu::CommandEncoder& encoder,
                         gpu::TextureFormat surface_format);

    std::array<render::ViewportWidgetState, 2> widgets_;
    std::array<render::DrawListCamera, 2> draw_cameras_;
    std::array<float, 2> window_size_{1.0f, 1.0f};
    std::unique_ptr<ViewportGpu> gpu_;
};

}  // namespace tv::panels::background
