// The viewport host's widget side: each viewport's widget state, the draw
// lists of the open tool, and the widgets' input turned into messages.

#include <utility>

#include "actions/document_message.h"
#include "actions/viewport_tools.h"
#include "appstate/messages.h"
#include "document/stage.h"
#include "panels/background/viewport_app_state.h"
#include "toolkit/app.h"

namespace tv::panels::background {
namespace {

// The pointer as tools and navigation read it, in viewport pixels.
actions::ViewportPointer pointer_sample(const toolkit::PointerEvent& event, std::uint8_t modifiers) {
    return {.x = event.x,
            .y = event.y,
            .button = event.id,
            .phase = static_cast<std::uint8_t>(event.phase),
            .pointer_kind = static_cast<std::uint8_t>(event.device),
            .modifiers = modifiers,
            .time = event.time};
}

template <class Alternative>
void post(toolkit::EventContext& ctx, Alternative alternative) {
    ctx.apply_effects(toolkit::Effects::message(std::make_unique<actions::DocumentMessage>(std::move(alternative))));
}

struct InterfaceChoices {
    bool keep_inspectors_open = false;
    bool touch_gesture_selection = false;
};

// Settings being written read as their defaults for this event.
InterfaceChoices interface_choices(const appstate::AppState& state) {
    auto settings = state.settings.settings().try_borrow();
    if (!settings) return {};
    const auto& interface = (**settings).interface;
    return {interface.keep_inspectors_open.value, interface.use_touch_gesture_selection.value};
}

bool has_explicit_tool(const appstate::AppState& state) {
    return state.tool_selection.override_stage != tools::kNoOverride;
}

// The tools' and the navigation's messages of one pointer sample.
void post_pointer(ViewportAppState& state, toolkit::EventContext& ctx, render::ViewportHandle handle,
                  const toolkit::PointerEvent& event) {
    const actions::ViewportPointer sample = pointer_sample(event, state.held_modifiers());
    const bool touch = event.device == toolkit::PointerDevice::Touch;
    if (!touch || state.active_tool || has_explicit_tool(state)) {
        post(ctx, actions::ToolPointerInput{.viewport = handle.index, .event = sample});
    }
    if (state.active_tool && event.phase == toolkit::PointerPhase::Up) post(ctx, actions::ToolPointerReleased{});
    if (!state.active_tool && event.phase == toolkit::PointerPhase::Down) {
        post(ctx, actions::ViewportPointerPressed{.viewport = handle.index});
    }
    post(ctx, actions::ViewportCameraEvent{.event = sample, .viewport = handle.index});
}

}  // namespace

render::ViewportWidgetState* ViewportAppState::viewport_widget_state(std::uint64_t index) {
    return index < widgets_.size() ? &widgets_[index] : nullptr;
}

// The widget's rectangle becomes the viewport's size here, in the frame
// update, so that the next frame's picks and drags see it; a view built
// for another size is dropped.
void ViewportAppState::fill_draw_lists(render::ViewportHandle handle, view::CustomDraw& lists) {
    if (handle.index >= widgets_.size()) return;
    const render::ViewportWidgetState& widget = widgets_[handle.index];
    view::ViewportState& viewport = viewports[handle.index];
    const auto width = static_cast<std::uint32_t>(std::max(widget.rect.width, 0));
    const auto height = static_cast<std::uint32_t>(std::max(widget.rect.height, 0));
    if (width != viewport.width || height != viewport.height) {
        viewport.width = width;
        viewport.height = height;
        viewport.invalidate("viewport_resized");
    }
    draw_cameras_[handle.index] = {.camera = viewport.frame_camera,
                                   .width = widget.rect.width,
                                   .height = widget.rect.height,
                                   .display_scale = widget.display_scale};
    // The overlay's screen shapes are placed in the viewport's pixels, and
    // the tools' 3D drawing is projected with the camera the frame shows.
    lists.draw_camera = {.width = widget.rect.width,
                         .height = widget.rect.height,
                         .camera = viewport.frame_camera,
                         .display_scale = widget.display_scale};
    // The tools' lines along the edit mesh show where its wires do; the flat
    // UV views have no target to lie under.
    const bool scene_view = document::stage_of_byte(viewport.stage) != document::Stage::Pack;
    lists.cage_depth = scene_view && model.active_object ? cage_occlusion_depth(*this, *model.active_object) : 0.0f;
    // What this viewport showed as hovered is the tool's to find again in
    // this frame (a tool that finds nothing, or another tool, leaves none).
    document_side.hover_display.clear(handle.index);
    // An open interaction draws in its own viewport only; without one the
    // stage's idle tool draws in each.
    if (active_tool) {
        if (active_tool->tool && active_tool->viewport == handle.index) {
            active_tool->tool->draw(lists, *active_tool, static_cast<std::uint8_t>(active_tool->phase), model);
        }
        return;
    }
    actions::draw_idle_tool(*this, handle.index, lists);
}

void ViewportAppState::viewport_pointer(toolkit::EventContext& ctx, render::ViewportHandle handle,
                                        const toolkit::PointerEvent& event) {
    // A press in the viewport closes an open inspector.
    if (event.phase == toolkit::PointerPhase::Down && !interface_choices(*this).keep_inspectors_open) {
        post(ctx, actions::ToggleDisplayChoice{{.value = 255}});
    }
    post_pointer(*this, ctx, handle, event);
}

bool ViewportAppState::viewport_tap(toolkit::EventContext& ctx, render::ViewportHandle handle,
                                    const toolkit::GestureEvent& event) {
    if (event.slot < toolkit::kTouchSlot) {
        // The slot, plus one, tells the interaction whose tap it is.
        const tools::ToolEvent gesture{
            .kind = static_cast<std::uint32_t>(event.kind),
            .values = {event.x, event.y, static_cast<float>(event.pressed), static_cast<float>(event.slot + 1)},
            .word = event.payload};
        post(ctx, actions::ToolEventInput{.event = gesture, .viewport = handle.index});
        return true;
    }
    const actions::PointerLocation at = actions::PointerPosition{handle.index, event.x, event.y};
    const bool selection = interface_choices(*this).touch_gesture_selection;
    switch (event.kind) {
        case toolkit::GestureKind::TapClick: return true;
        case toolkit::GestureKind::DoubleTapClick:
            if (selection) post(ctx, actions::FocusAtPointer{.location = at});
            return selection;
        case toolkit::GestureKind::LongPress:
            if (!selection || event.pressed != 1) return false;
            post(ctx, actions::ToggleSoloAtPointer{.location = at});
            return true;
        case toolkit::GestureKind::MultiTouchTap: {
            // Two fingers undo one step, three redo one.
            if (event.payload != 2 && event.payload != 3) return false;
            const auto kind =
                event.payload == 2 ? appstate::HistoryMessage::Kind::Undo : appstate::HistoryMessage::Kind::Redo;
            ctx.apply_effects(toolkit::Effects::message(std::make_unique<appstate::HistoryMessage>(kind, 1)));
            return true;
        }
        default: return false;
    }
}

void ViewportAppState::viewport_wheel(toolkit::EventContext& ctx, render::ViewportHandle handle,
                                      const toolkit::WheelEvent& event) {
    const actions::ViewportScroll scroll{.sub_kind = 0, .dx = event.dx, .dy = event.dy, .x = event.x, .y = event.y};
    post(ctx, actions::ViewportCameraEvent{.event = scroll, .viewport = handle.index});
}

std::uint8_t ViewportAppState::viewport_hover(toolkit::EventContext& ctx, render::ViewportHandle handle,
                                              const toolkit::PointerEvent& event) {
    std::uint8_t cursor = 0;
    if (active_tool && active_tool->tool && active_tool->viewport == handle.index) {
        cursor = active_tool->tool->cursor(*active_tool, model);
    }
    if (cursor == 0) cursor = actions::idle_tool_cursor(*this, handle.index, {event.x, event.y});
    post_pointer(*this, ctx, handle, event);
    return cursor;
}

}  // namespace tv::panels::background
