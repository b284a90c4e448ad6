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

ViewportHost* host_of(toolkit::GlobalState& state) { return dynamic_cast<ViewportHost*>(&state); }

void report(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

constexpr const char* kDowncastFailure =
    "Failed to downcast global state to AppState in VelkaroViewportWidget::gpu_update";

// The physical rectangle of a rectangle shape: x, y as i16, w, h as u16.
struct PhysicalRect {
    std::int16_t x, y, w, h;
};
PhysicalRect physical_rect(const toolkit::Shape& shape) {
    return {toolkit::low_i16(shape.geom[0]), toolkit::high_i16(shape.geom[0]), toolkit::low_i16(shape.geom[1]),
            toolkit::high_i16(shape.geom[1])};
}

void mark_repaint(toolkit::EventContext& ctx) {
    if (toolkit::LayerFlags* flags = ctx.layer_flags()) flags->paint = flags->redraw = true;
}

}  // namespace

std::string ViewportHandle::debug_text() const { return fmt::format("ViewportHandle({})", index); }

LogicalRect logical_rect_of(const toolkit::Shape& shape, float s) {
    const PhysicalRect r = physical_rect(shape);
    // Right and bottom are 16-bit sums, as the shape stores them.
    const auto right = static_cast<std::int16_t>(r.x + r.w);
    const auto bottom = static_cast<std::int16_t>(r.y + r.h);
    const auto fixed = [s](std::int16_t v) { return base::saturating_round<std::int32_t>(v / s * 256.0f); };
    const std::int32_t lx = fixed(r.x), ly = fixed(r.y), rx = fixed(right), ry = fixed(bottom);
    return {lx >> 8, ly >> 8, (rx - lx) >> 8, (ry - ly) >> 8};
}

std::optional<DrawListUniform> update_draw_list_uniform(std::optional<DrawListUniform>& cache,
                                                        std::array<float, 2> window_size, const toolkit::Shape& shape) {
    const PhysicalRect r = physical_rect(shape);
    DrawListUniform u{};
    u.window_size = window_size;
    u.inverse_window_size = {1.0f / window_size[0], 1.0f / window_size[1]};
    u.viewport_size = {static_cast<float>(r.w), static_cast<float>(r.h)};
    u.inverse_viewport_size = {1.0f / u.viewport_size[0], 1.0f / u.viewport_size[1]};
    u.viewport_origin = {static_cast<float>(r.x), static_cast<float>(r.y)};
    u.padding = {0.0f, 0.0f};
    u.opacity_modulate = static_cast<float>(shape.opacity()) / 255.0f;
    if (cache) {
        const DrawListUniform& c = *cache;
        const bool same = c.window_size == u.window_size && c.inverse_window_size == u.inverse_window_size &&
                          c.viewport_size == u.viewport_size && c.inverse_viewport_size == u.inverse_viewport_size &&
                          c.viewport_origin == u.viewport_origin &&
                          std::fabs(c.opacity_modulate - u.opacity_modulate) < 1.1920929e-7f;
        if (same) return std::nullopt;
    }
    cache = u;
    return u;
}

toolkit::PointerResponse ViewportWidget::pointer(toolkit::EventContext& ctx, const toolkit::PointerEvent& event) {
    if (ViewportHost* host = host_of(ctx.state())) {
        host->viewport_pointer(handle_, event);
        mark_repaint(ctx);
    }
    return toolkit::PointerResponse::HandledStop;
}

bool ViewportWidget::tap(toolkit::EventContext& ctx, const toolkit::GestureEvent& event) {
    ViewportHost* host = host_of(ctx.state());
    return host != nullptr && host->viewport_tap(handle_, event);
}

bool ViewportWidget::wheel(toolkit::EventContext& ctx, const toolkit::WheelEvent& event) {
    if (ViewportHost* host = host_of(ctx.state())) host->viewport_wheel(handle_, event);
    mark_repaint(ctx);
    return true;
}

void ViewportWidget::positional(toolkit::EventContext& ctx, const toolkit::PointerEvent& event) {
    if (event.device == toolkit::PointerDevice::Touch) return;
    if (ViewportHost* host = host_of(ctx.state())) ctx.set_cursor(host->viewport_hover(handle_, event));
}

// Hover and press repaints come from the overlay, whose shapes cannot carry
// draw events: they paint nothing.
void ViewportWidget::draw(toolkit::Painter& painter, toolkit::DrawState state) {
    if (state == toolkit::DrawState::Hover || state == toolkit::DrawState::Pressed) return;
    const toolkit::Rect& rect = painter.element_rect();
    const toolkit::Rect local{0, 0, rect.w, rect.h};
    painter.push_rect(local, {.fill = 0xFFFFFFFFu});
    painter.attach_draw_event(0, std::make_shared<ViewportImageCallback>(handle_));
    painter.push_rect(local, {.fill = 0});
    painter.attach_draw_event(2, std::make_shared<ViewportOverlayCallback>(handle_));
}

void ViewportImageCallback::frame_update(toolkit::GlobalState& state, const toolkit::Shape& shape,
                                         float display_scale) {
    ViewportHost* host = host_of(state);
    if (host == nullptr) return report(kDowncastFailure);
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
    if (viewport == nullptr) return;
    viewport->draw_lists.clear();
    host->fill_draw_lists(handle_, viewport->draw_lists);
}

}  // namespace tv::render
