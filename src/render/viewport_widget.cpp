/*
 * Connects a viewport's place in the toolkit layout to the application: input over the element
 * goes to the ViewportHost, and painting leaves two rectangles whose callbacks do the work of each
 * frame. The callbacks hold just a handle, so whatever lasts between frames sits in the host's
 * ViewportWidgetState and is looked up again on each call. Data runs from frame_update (rectangle
 * and draw lists) through prepare (offscreen render and uniform) to paint. The draw lists have to
 * be refilled before the image callback's prepare, because the host uploads them during the
 * offscreen render. A missing host, viewport or GPU object ends a callback early.
 */
#include "render/viewport_widget.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "base/saturate.h"
#include "toolkit/app.h"
#include "toolkit/layer.h"
#include "toolkit/theme.h"

namespace tv::render {
namespace {

// A cross-cast: the application's state object derives from both GlobalState and ViewportHost,
// which are unrelated to each other. The result is null when the state does not implement
// ViewportHost, so callers have to test it.
ViewportHost* host_of(toolkit::GlobalState& state) { return dynamic_cast<ViewportHost*>(&state); }

void report(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

constexpr const char* kDowncastFailure =
    "Failed to downcast global state to AppState in VelkaroViewportWidget::gpu_update";

// The physical rectangle of a rectangle shape: x, y as i16, w, h as u16.
struct PhysicalRect {
    std::int16_t x, y, w, h;
};
PhysicalRect physical_rect(const toolkit::Shape& shape) {
    // Each geometry word packs two 16-bit values: the first holds x in its low half and y in its
    // high half, the second holds width and height the same way.
    return {toolkit::low_i16(shape.geom[0]), toolkit::high_i16(shape.geom[0]), toolkit::low_i16(shape.geom[1]),
            toolkit::high_i16(shape.geom[1])};
}

void mark_repaint(toolkit::EventContext& ctx) {
    if (toolkit::LayerFlags* flags = ctx.layer_flags()) flags->paint = flags->redraw = true;
}

}  // namespace

std::string ViewportHandle::debug_text() const { return fmt::format("ViewportHandle({})", index); }

// Position and size are each rounded down from 24.8 fixed-point edges, so the size comes from the
// unrounded edges and not from the rounded position. With x = 3, w = 5 and s = 2 the edges are 384
// and 1024: x becomes 1 and the width is 640 >> 8 = 2, not 4 - 1 = 3.
LogicalRect logical_rect_of(const toolkit::Shape& shape, float s) {
    const PhysicalRect r = physical_rect(shape);
    // Right and bottom are 16-bit sums, as the shape stores them.
    const auto right = static_cast<std::int16_t>(r.x + r.w);
    const auto bottom = static_cast<std::int16_t>(r.y + r.h);
    const auto fixed = [s](std::int16_t v) { return base::saturating_round<std::int32_t>(v / s * 256.0f); };
    const std::int32_t lx = fixed(r.x), ly = fixed(r.y), rx = fixed(right), ry = fixed(bottom);
    // The right shift rounds towards minus infinity, so a left edge at -0.5 (-128) gives -1, not
    // 0.
    return {lx >> 8, ly >> 8, (rx - lx) >> 8, (ry - ly) >> 8};
}

std::optional<DrawListUniform> update_draw_list_uniform(std::optional<DrawListUniform>& cache,
                                                        std::array<float, 2> window_size, const toolkit::Shape& shape) {
    const PhysicalRect r = physical_rect(shape);
    DrawListUniform u{};
    u.window_size = window_size;
    u.inverse_window_size = {1.0f / window_size[0], 1.0f / window_size[1]};
    u.viewport_size = {static_cast<float>(r.w), static_cast<float>(r.h)};
    // A zero width or height gives an infinite reciprocal, which still equals itself in the
    // comparison below, so an empty rectangle does not cause a write every frame.
    u.inverse_viewport_size = {1.0f / u.viewport_size[0], 1.0f / u.viewport_size[1]};
    u.viewport_origin = {static_cast<float>(r.x), static_cast<float>(r.y)};
    u.padding = {0.0f, 0.0f};
    // Maps 0..255 to 0..1. One step is about 0.0039, far above the tolerance used below, so a
    // change of a single step still counts as new.
    u.opacity_modulate = static_cast<float>(shape.opacity()) / 255.0f;
    if (cache) {
        const DrawListUniform& c = *cache;
        // The padding is left out because it is the same constant every time.
        const bool same = c.window_size == u.window_size && c.inverse_window_size == u.inverse_window_size &&
                          c.viewport_size == u.viewport_size && c.inverse_viewport_size == u.inverse_viewport_size &&
                          c.viewport_origin == u.viewport_origin &&
                          std::fabs(c.opacity_modulate - u.opacity_modulate) < 1.1920929e-7f;
        if (same) return std::nullopt;
    }
    // The cache is updated before the caller has written anything. A caller that drops the
    // returned value leaves the buffer stale, since the next call with equal inputs returns
    // nothing.
    cache = u;
    return u;
}

std::optional<toolkit::ElementSettings> ViewportWidget::element_settings(const toolkit::UpdateContext&) const {
    toolkit::ElementSettings settings;
    settings.draws = true;
    settings.feedback = false;
    settings.interaction = 1;  // a pointer target that also gets hover moves
    return settings;
}

// The event is consumed even without a host, so it does not go on to other elements; the repaint
// is asked for only when a host took the event.
toolkit::PointerResponse ViewportWidget::pointer(toolkit::EventContext& ctx, const toolkit::PointerEvent& event) {
    if (ViewportHost* host = host_of(ctx.state())) {
        host->viewport_pointer(ctx, handle_, event);
        mark_repaint(ctx);
    }
    return toolkit::PointerResponse::HandledStop;
}

// Unlike pointer and wheel, the host's answer decides whether the tap counts as handled, and no
// repaint is marked here.
bool ViewportWidget::tap(toolkit::EventContext& ctx, const toolkit::GestureEvent& event) {
    ViewportHost* host = host_of(ctx.state());
    return host != nullptr && host->viewport_tap(ctx, handle_, event);
}

bool ViewportWidget::wheel(toolkit::EventContext& ctx, const toolkit::WheelEvent& event) {
    if (ViewportHost* host = host_of(ctx.state())) host->viewport_wheel(ctx, handle_, event);
    mark_repaint(ctx);
    return true;
}

void ViewportWidget::positional(toolkit::EventContext& ctx, const toolkit::PointerEvent& event) {
    // Touch is left out before the host is asked, so it neither posts hover messages nor changes
    // the cursor.
    if (event.device == toolkit::PointerDevice::Touch) return;
    if (ViewportHost* host = host_of(ctx.state())) ctx.set_cursor(host->viewport_hover(ctx, handle_, event));
}

// Hover and press repaints come from the overlay, whose shapes cannot carry
// draw events: they paint nothing.
void ViewportWidget::draw(toolkit::Painter& painter, toolkit::DrawState state) {
    if (state == toolkit::DrawState::Hover || state == toolkit::DrawState::Pressed) return;
    const toolkit::Rect& rect = painter.element_rect();
    const toolkit::Rect local{0, 0, rect.w, rect.h};
    // Each draw event is attached directly after its rectangle is pushed. The image comes first so
    // that the overlay paints on top of it.
    painter.push_rect(local, {.fill = 0xFFFFFFFFu});
    painter.attach_draw_event(0, std::make_shared<ViewportImageCallback>(handle_));
    painter.push_rect(local, {.fill = 0});
    painter.attach_draw_event(2, std::make_shared<ViewportOverlayCallback>(handle_));
}

void ViewportImageCallback::frame_update(toolkit::GlobalState& state, const toolkit::Shape& shape,
                                         float display_scale) {
    ViewportHost* host = host_of(state);
    if (host == nullptr) return report(kDowncastFailure);
    // The geometry words are read as a packed rectangle further down, which holds only for this
    // shape type. On an early return the previous rectangle and scale stay in place.
    if (shape.type() != toolkit::ShapeType::Rect) {
        return report("Failed to get physical rect from shape in VelkaroViewportWidget::gpu_update");
    }
    ViewportWidgetState* viewport = handle_.index < 2 ? host->viewport_widget_state(handle_.index) : nullptr;
    if (viewport == nullptr) {
        return report("Failed to get viewport " + handle_.debug_text() + " in VelkaroViewportWidget::gpu_update");
    }
    viewport->rect = logical_rect_of(shape, display_scale);
    viewport->display_scale = display_scale;
}

void ViewportOverlayCallback::frame_update(toolkit::GlobalState& state, const toolkit::Shape&, float) {
    ViewportHost* host = host_of(state);
    if (host == nullptr) return report(kDowncastFailure);
    ViewportWidgetState* viewport = handle_.index < 2 ? host->viewport_widget_state(handle_.index) : nullptr;
    // Silent here, because the image callback already reports the same missing viewport.
    if (viewport == nullptr) return;
    // The host appends to the lists, so without this the previous frame's overlay would pile up.
    viewport->draw_lists.clear();
    host->fill_draw_lists(handle_, viewport->draw_lists);
}

}  // namespace tv::render

namespace tv::render {
namespace {

// The widget state of a handle that has a viewport; null otherwise.
ViewportWidgetState* widget_state(ViewportHost& host, ViewportHandle handle) {
    return handle.index < 2 ? host.viewport_widget_state(handle.index) : nullptr;
}

std::optional<CustomDrawGpu> create_custom_draw_gpu(const gpu::Device& device, const ShapeCanvas& canvas) {
    // Without a layout no bind group can be made. The caller keeps its empty state and tries again
    // at a later prepare.
    if (!canvas.uniform_layout) return std::nullopt;
    CustomDrawGpu gpu;
    gpu.uniform = device.create_buffer({.label = "state::viewport::custom_draw_data",
                                        .size = sizeof(DrawListUniform),
                                        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    gpu.bind_group = device.create_bind_group({.label = "state::viewport::custom_draw_data::bind_group",
                                               .layout = canvas.uniform_layout,
                                               .entries = {{0, gpu::BufferBinding{.buffer = gpu.uniform}}}});
    return gpu;
}

// Holds a widget state's custom-draw cell for one operation.
class CustomDrawBorrow {
public:
    // Takes the flag only if it is free. A null state_ records that another borrow holds it, so
    // the destructor of a failed borrow leaves the other's flag set.
    explicit CustomDrawBorrow(ViewportWidgetState& state) : state_(state.custom_draw_in_use ? nullptr : &state) {
        if (state_ != nullptr) state_->custom_draw_in_use = true;
    }
    ~CustomDrawBorrow() {
        if (state_ != nullptr) state_->custom_draw_in_use = false;
    }
    // A copy would clear the flag while the first borrow is still in use.
    CustomDrawBorrow(const CustomDrawBorrow&) = delete;
    CustomDrawBorrow& operator=(const CustomDrawBorrow&) = delete;
    explicit operator bool() const { return state_ != nullptr; }

private:
    ViewportWidgetState* state_;
};

}  // namespace

void ViewportImageCallback::prepare(toolkit::GlobalState& state, toolkit::draw::ToolkitResources&,
                                    const toolkit::draw::GpuFrame& frame, const toolkit::Shape&) {
    ViewportHost* host = host_of(state);
    if (host == nullptr) return report(kDowncastFailure);
    if (handle_.index < 2) host->render_viewport_offscreen(handle_, frame);
}

std::optional<gpu::BindGroup> ViewportImageCallback::texture_bind_group(toolkit::GlobalState& state,
                                                                        toolkit::draw::ToolkitResources&,
                                                                        gpu::TextureFormat) {
    ViewportHost* host = host_of(state);
    if (host == nullptr || handle_.index >= 2) return std::nullopt;
    const ViewportFramebuffer* framebuffer = host->viewport_framebuffer(handle_.index);
    if (framebuffer == nullptr || !framebuffer->color_bind_group) return std::nullopt;
    return framebuffer->color_bind_group;
}

void ViewportOverlayCallback::prepare(toolkit::GlobalState& state, toolkit::draw::ToolkitResources&,
                                      const toolkit::draw::GpuFrame& frame, const toolkit::Shape& shape) {
    ViewportHost* host = host_of(state);
    if (host == nullptr) return report(kDowncastFailure);
    ViewportWidgetState* viewport = widget_state(*host, handle_);
    if (viewport == nullptr) return;
    // Lives until the end of the function, so each return below gives the cell back.
    const CustomDrawBorrow borrow(*viewport);
    if (!borrow) return report("Failed to borrow uniform resources");
    // A newly made buffer needs an empty uniform_cache: with old values still cached, an unchanged
    // shape would yield no write. Whoever drops custom_draw_gpu therefore has to reset the cache
    // with it.
    if (!viewport->custom_draw_gpu) {
        if (const ShapeCanvas* canvas = host->draw_list_canvas(handle_.index)) {
            viewport->custom_draw_gpu = create_custom_draw_gpu(frame.device, *canvas);
        }
        if (!viewport->custom_draw_gpu) return;
    }
    if (shape.type() != toolkit::ShapeType::Rect) {
        return report("Failed to get physical rect from shape in update_custom_draw_data");
    }
    if (const auto uniform = update_draw_list_uniform(viewport->uniform_cache, host->window_size(), shape)) {
        frame.queue.write_buffer(viewport->custom_draw_gpu->uniform, 0, std::as_bytes(std::span(&*uniform, 1)));
    }
}

void ViewportOverlayCallback::paint(toolkit::GlobalState& state, toolkit::draw::ToolkitResources&,
                                    gpu::RenderPass& pass, std::uint32_t) {
    ViewportHost* host = host_of(state);
    if (host == nullptr) return;
    ViewportWidgetState* viewport = widget_state(*host, handle_);
    // The GPU objects can still be absent here, as prepare returns early when the canvas or its
    // layout is not there yet.
    if (viewport == nullptr || !viewport->custom_draw_gpu) return;
    const ShapeCanvas* canvas = host->draw_list_canvas(handle_.index);
    if (canvas == nullptr) return;
    const ViewportFramebuffer* framebuffer = host->viewport_framebuffer(handle_.index);
    // Before the framebuffer exists the lists are drawn with an empty depth bind group.
    canvas->draw(pass, viewport->draw_lists, viewport->custom_draw_gpu->bind_group,
                 framebuffer != nullptr ? framebuffer->depth_bind_group : gpu::BindGroup{});
}

}  // namespace tv::render
