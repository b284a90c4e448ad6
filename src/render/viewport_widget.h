#pragma once

// The toolkit widget that stands for one of the application's two
// viewports inside the layout. When painted it places two rectangles over
// its element, each with a draw event: the composite of the viewport's
// offscreen image (kind 0) and the custom paint of its draw lists (kind 2).
// Through the two draw callbacks the viewport learns its rectangle and
// display scale every frame and its draw lists are refilled.
//
// The widget reaches the application through `ViewportHost`, which the
// application's global state implements beside toolkit::GlobalState (the
// application layers sit above this one): the host owns the viewport states,
// knows the active tool and turns the widget's input into document messages.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "render/draw_list_gpu.h"
#include "render/viewport_frame.h"
#include "toolkit/draw/renderer.h"
#include "toolkit/painter.h"
#include "toolkit/widget.h"
#include "view/viewport_state.h"

namespace tv::render {

struct ViewportHandle {
    std::uint64_t index = 0;  // 0 and 1 are the application's viewports
    std::string debug_text() const;
    friend bool operator==(ViewportHandle, ViewportHandle) = default;
};

// A viewport's rectangle in whole logical pixels.
struct LogicalRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

// The draw lists' uniform buffer and its bind group (group 0 of the
// draw-list pipelines), made on the first frame that paints the lists.
struct CustomDrawGpu {
    gpu::Buffer uniform;  // "state::viewport::custom_draw_data", 80 bytes
    gpu::BindGroup bind_group;
};

// What the widget keeps per viewport in the host's state.
struct ViewportWidgetState {
    LogicalRect rect;
    float display_scale = 1.0f;
    view::CustomDraw draw_lists;
    std::optional<DrawListUniform> uniform_cache;  // the values last written
    std::optional<CustomDrawGpu> custom_draw_gpu;
    bool custom_draw_in_use = false;  // custom_draw_gpu is single-user
};

class ViewportHost {
public:
    virtual ~ViewportHost() = default;
    // The widget state of viewport `index`; null for an index the host has no
    // viewport for.
    virtual ViewportWidgetState* viewport_widget_state(std::uint64_t index) = 0;
    // The active tool (when it belongs to this viewport) or else the stage's
    // idle tool appends its overlay to the emptied lists.
    virtual void fill_draw_lists(ViewportHandle handle, view::CustomDraw& lists) = 0;
    // Input over the viewport, turned into tool and camera messages posted
    // through `ctx`.
    virtual void viewport_pointer(toolkit::EventContext& ctx, ViewportHandle handle,
                                  const toolkit::PointerEvent& event) = 0;
    virtual bool viewport_tap(toolkit::EventContext& ctx, ViewportHandle handle,
                              const toolkit::GestureEvent& event) = 0;
    virtual void viewport_wheel(toolkit::EventContext& ctx, ViewportHandle handle,
                                const toolkit::WheelEvent& event) = 0;
    // The cursor kind for a hover, after posting the hover's messages.
    virtual std::uint8_t viewport_hover(toolkit::EventContext& ctx, ViewportHandle handle,
                                        const toolkit::PointerEvent& event) = 0;

    // GPU side, asked only for viewports 0 and 1. Runs the viewport's frame
    // set-up (frame uniforms, framebuffer, draw-list upload) and records its
    // offscreen render, both pictures during a stage fade.
    virtual void render_viewport_offscreen(ViewportHandle handle, const toolkit::draw::GpuFrame& frame) = 0;
    // The viewport's framebuffer; null before it exists.
    virtual const ViewportFramebuffer* viewport_framebuffer(std::uint64_t index) = 0;
    // The draw lists' pipelines and buffers; null before they exist.
    virtual const ShapeCanvas* draw_list_canvas(std::uint64_t index) = 0;
    // The window surface's size in physical pixels, as the window's painter
    // last set it.
    virtual std::array<float, 2> window_size() const = 0;
    virtual void set_window_size(std::array<float, 2> size) = 0;
    // Drops every GPU object of the viewports, while the device that made
    // them is still there; the next frame makes them again.
    virtual void release_gpu_objects() = 0;
};

class ViewportWidget final : public toolkit::Widget {
public:
    explicit ViewportWidget(ViewportHandle handle) : handle_(handle) {}

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<ViewportWidget>(*this); }
    // Draws, takes the pointer, and gets no hover or press highlight (its
    // picture is the feedback).
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    toolkit::PointerResponse pointer(toolkit::EventContext& ctx, const toolkit::PointerEvent& event) override;
    bool tap(toolkit::EventContext& ctx, const toolkit::GestureEvent& event) override;
    bool wheel(toolkit::EventContext& ctx, const toolkit::WheelEvent& event) override;
    void positional(toolkit::EventContext& ctx, const toolkit::PointerEvent& event) override;
    void draw(toolkit::Painter& painter, toolkit::DrawState state) override;

    ViewportHandle handle() const { return handle_; }

private:
    ViewportHandle handle_;
};

// Kind 0: stores the viewport's rectangle and display scale, renders the
// viewport offscreen and composites its image with the plain texture
// pipeline.
class ViewportImageCallback final : public toolkit::draw::GpuDrawCallback {
public:
    explicit ViewportImageCallback(ViewportHandle handle) : handle_(handle) {}
    void frame_update(toolkit::GlobalState& state, const toolkit::Shape& shape, float display_scale) override;
    void prepare(toolkit::GlobalState& state, toolkit::draw::ToolkitResources& resources,
                 const toolkit::draw::GpuFrame& frame, const toolkit::Shape& shape) override;
    // The framebuffer's colour bind group; none before the framebuffer exists.
    std::optional<gpu::BindGroup> texture_bind_group(toolkit::GlobalState& state,
                                                     toolkit::draw::ToolkitResources& resources,
                                                     gpu::TextureFormat format) override;
    ViewportHandle handle() const { return handle_; }

private:
    ViewportHandle handle_;
};

// Kind 2: empties the draw lists and lets the host refill them, keeps their
// uniform in step with the shape and paints them over the image.
class ViewportOverlayCallback final : public toolkit::draw::GpuDrawCallback {
public:
    explicit ViewportOverlayCallback(ViewportHandle handle) : handle_(handle) {}
    void frame_update(toolkit::GlobalState& state, const toolkit::Shape& shape, float display_scale) override;
    // Writes the draw-list uniform when a value changed (creating its
    // buffer on first use).
    void prepare(toolkit::GlobalState& state, toolkit::draw::ToolkitResources& resources,
                 const toolkit::draw::GpuFrame& frame, const toolkit::Shape& shape) override;
    void paint(toolkit::GlobalState& state, toolkit::draw::ToolkitResources& resources, gpu::RenderPass& pass,
               std::uint32_t shape_index) override;
    ViewportHandle handle() const { return handle_; }

private:
    ViewportHandle handle_;
};

// The whole logical pixels covered by a shape's physical rectangle.
LogicalRect logical_rect_of(const toolkit::Shape& shape, float display_scale);

// The draw-list uniform of a shape's physical rectangle in a window of
// `window_size` physical pixels, or nothing when it equals `cache` (the
// floats exactly, the opacity within 2^-23); a new value is stored in
// `cache` and is to be written to the uniform buffer.
std::optional<DrawListUniform> update_draw_list_uniform(std::optional<DrawListUniform>& cache,
                                                        std::array<float, 2> window_size, const toolkit::Shape& shape);

}  // namespace tv::render
