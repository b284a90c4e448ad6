// Viewport navigation events: which camera operation a pointer drag, key
// press, scroll or pinch runs, with the bindings of the user's keymap
// preset. The camera maths and animations are the camera controller's.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "actions/internal/nav_actions.h"
#include "actions/internal/tool_actions.h"
#include "actions/navigation_input.h"
#include "settings/settings.h"
#include "tools/tool_context.h"
#include "view/camera_control.h"
#include "view/viewport_state.h"

namespace tv::actions::internal {

namespace {

using base::Vec2;

using Binding = appstate::NavigationBinding;
using OptionalBinding = appstate::OptionalNavigationBinding;
using Bindings = appstate::NavigationBindings;
using Navigation = appstate::ViewportNavigation;
using appstate::NavigationState;

// The second number is the device, 1 for a key and 0 for a mouse button, so key(2) and mouse(2)
// are different bindings.
constexpr Binding key(std::uint32_t scancode) { return {scancode, 1}; }
constexpr Binding mouse(std::uint32_t button) { return {button, 0}; }

// Keeps each key that is down once: a repeated press adds nothing, and the release of an unlisted
// key changes nothing. Mouse buttons are left out, since held() reads them from the input state.
void track_key(NavigationState& navigation, const ViewportEvent& event) {
    std::vector<std::uint32_t>& keys = navigation.pressed_keys;
    if (const auto* pressed = std::get_if<ViewportKeyPressed>(&event); pressed && pressed->device == 1) {
        if (std::find(keys.begin(), keys.end(), pressed->code) == keys.end()) keys.push_back(pressed->code);
    } else if (const auto* released = std::get_if<ViewportKeyReleased>(&event); released && released->device == 1) {
        std::erase(keys, released->code);
    }
}

constexpr std::uint32_t kSpace = 44, kLeftCtrl = 224, kLeftShift = 225, kLeftAlt = 226;
// Pointer kinds of viewport pointer events.
constexpr std::uint8_t kTouchPointer = 2;
// The comparison in track_gesture is strict, so a jump of exactly this length still continues the
// gesture.
constexpr float kGestureRestartDistance = 50.0f;
// Factor for a plain scroll in a 3D view; pinches are dollied with a factor of 1 instead.
constexpr float kScrollScale = 0.01f;
// Finger travel below which a one-finger drag leaves a 3D camera still, so
// that a tap does not nudge the view.
constexpr float kTouchSlop = 12.0f;
// Added to a touch event's `button` to get the finger's slot: button 1 becomes slot 6.
constexpr view::PointerSlot kFirstTouchSlot = 5;

// A preset writes only the bindings it lists; the others keep their value.
void apply_preset(Bindings& b, settings::KeymapPreset preset) {
    switch (preset) {
        case settings::KeymapPreset::Default:
            // This preset assigns the whole struct, so bindings it does not name return to their
            // defaults, while the other presets set single fields. Space is both hold and orbit:
            // alone it orbits, and with Shift or Ctrl it pans or zooms.
            b = Bindings{.hold = key(kSpace), .orbit = key(kSpace), .zoom = key(kLeftCtrl), .pan = key(kLeftShift)};
            b.trackpad_gestures = true;
            break;
        case settings::KeymapPreset::Maya:
            // Alt opens navigation and the mouse button picks the operation, so the limit to one
            // button has to go or two of the three would be ignored.
            b.hold = key(kLeftAlt), b.orbit = mouse(0), b.zoom = mouse(1), b.pan = mouse(2);
            b.only_button.reset();
            break;
        case settings::KeymapPreset::Blender:
            // Button 2 is both hold and orbit. Adding Shift pans, because held_mode tests pan
            // before orbit. Buttons 3 and 4 are zoom steps, which key_press handles.
            b.hold = mouse(2), b.zoom_in = mouse(4), b.zoom_out = mouse(3), b.orbit = mouse(2), b.pan = key(kLeftShift);
            b.only_button = 2;
            break;
    }
}

// Settings that are being written are left for the next event.
void refresh_from_settings(AppState& state) {
    auto settings = state.settings.settings().try_borrow();
    if (!settings) return;
    const auto& camera = (**settings).camera_control;
    // Copied again for each event that gets here, so a changed preset or speed takes effect at the
    // next event. Inertia that is switched off becomes a factor of 0.
    for (std::size_t i = 0; i < state.navigation.viewports.size(); ++i) {
        apply_preset(state.navigation.viewports[i].bindings, camera.keymap_preset.value);
        auto& config = state.camera_controls[i].config;
        config.rotation_speed = camera.rotation_speed.value;
        config.pointer_inertia_factor = camera.pointer_inertia.value ? 1.0f : 0.0f;
        config.touch_inertia_factor = camera.touch_inertia.value ? 1.0f : 0.0f;
        config.turntable = camera.movement.value == settings::CameraMovement::Turntable;
    }
}

// An unset binding is never held. A key counts as down when either the tracked list or the input
// state has it; a mouse button is known from the input state alone, so without one it reads as up.
bool held(const NavigationState& navigation, const OptionalBinding& binding) {
    if (!binding) return false;
    const toolkit::InputState* input = navigation.input;
    if (binding->device == 1) {
        const auto listed = [&](const std::vector<std::uint32_t>& keys) {
            return std::find(keys.begin(), keys.end(), binding->code) != keys.end();
        };
        return listed(navigation.pressed_keys) || (input != nullptr && listed(input->held_keys));
    }
    if (input == nullptr) return false;
    const std::size_t slot = toolkit::pointer_slot(toolkit::PointerDevice::Mouse, binding->code);
    return slot < input->tracks.size() && input->tracks[slot] && input->tracks[slot]->pressing;
}

// The order decides. An unheld hold binding rules out everything, then come the alternate roll,
// pan, zoom and orbit. Orbit is last because its binding can equal the hold binding and is then
// down in each case. With the Default preset, Space with Shift and Ctrl rolls, since pan and zoom
// are both held.
std::optional<view::NavigationAction> held_mode(const NavigationState& navigation, const Bindings& b) {
    using A = view::NavigationAction;
    const auto is_held = [&](const OptionalBinding& binding) { return held(navigation, binding); };
    if (b.hold && !is_held(b.hold)) return std::nullopt;
    if (b.alternate && is_held(b.alternate)) return A::Roll;
    if (is_held(b.pan)) return is_held(b.zoom) ? A::Roll : A::Pan;
    if (is_held(b.zoom)) return A::Zoom;
    if (is_held(b.orbit)) return A::Orbit;
    return std::nullopt;
}

bool is_dragging(const view::CameraControl& control) {
    return std::holds_alternative<view::DraggingState>(control.state);
}

// Mouse and pen drags. Answers whether the camera moved.
bool pointer_event(const NavigationState& navigation, Navigation& nav, view::CameraControl& control,
                   view::CameraContext& context, const ViewportPointer& e) {
    // Tested before the phase, so another button can neither start, move nor end a drag under such
    // a preset.
    if (nav.bindings.only_button && *nav.bindings.only_button != e.button) return false;
    const Vec2 position{e.x, e.y};
    if (e.phase == 0) {
        // A pending mode wins over the held keys and is used up by this press, even if the press
        // then starts no drag.
        const auto mode = nav.pending ? nav.pending : held_mode(navigation, nav.bindings);
        nav.pending.reset();
        if (!mode || is_dragging(control)) return false;
        // Started is announced from idle only; a drag that takes over from another state carries
        // on what was already begun.
        if (control.is_idle()) context.notify_camera_event(view::CameraEvent::Started);
        control.state = view::DraggingState{.mode = view::make_navigation_mode(control.config.turntable)};
        // The action is fixed at the press, so changing the held keys during the drag does not
        // switch the operation.
        nav.drag_action = *mode;
        nav.drag_button = {e.pointer_kind, e.button};
        nav.drag_input = view::NavigationInput{.config = control.config, .position = position};
        view::pick_pivot(nav.drag_input, context);
        nav.last_position = position;
        return false;
    }
    auto* dragging = std::get_if<view::DraggingState>(&control.state);
    // A drag with a touch mode belongs to touch_event, so mouse and pen events leave it alone.
    if (!dragging || dragging->touch != view::TouchMode::None) return false;
    // Another button pressed and let go during the drag leaves it going.
    if (nav.drag_button != std::pair{e.pointer_kind, e.button}) return false;
    if (e.phase == 1) {
        if (position == nav.last_position) return false;
        // The delta runs from the last handled position: a move from (10, 10) to (14, 9) gives (4,
        // -1).
        nav.drag_input.delta = {position.x - nav.last_position.x, position.y - nav.last_position.y};
        nav.drag_input.position = position;
        dragging->mode->drag(context, nav.drag_action, nav.drag_input);
        nav.last_position = position;
        return true;
    }
    // Phase 3 and above end the drag, while phase 2 falls through without effect. Buttons above 2
    // share slot 2, so button 4 releases as slot 2.
    if (e.phase >= 3) control.release(static_cast<view::PointerSlot>(std::min<int>(e.button, 2)), context);
    return false;
}

// --- Touch drags -------------------------------------------------------------------

// Keeps the list of touching fingers: a press adds its finger once, a move
// updates it, a release removes it.
void track_touches(std::vector<view::TouchTrack>& tracks, view::PointerSlot slot, int phase, Vec2 position) {
    auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.slot == slot; });
    if (phase == 0) {
        if (it == tracks.end()) tracks.push_back({slot, position});
    } else if (phase == 1) {
        if (it != tracks.end()) it->position = position;
    } else if (phase >= 3) {
        std::erase_if(tracks, [&](const auto& t) { return t.slot == slot; });
    }
}

// Borrows pick_pivot's lookup with a throwaway input. The dereference needs pick_pivot to have
// filled the pivot.
std::optional<base::Vec3> surface_under(view::CameraContext& context, Vec2 position) {
    view::NavigationInput probe{.position = position};
    view::pick_pivot(probe, context);
    return *probe.pivot;
}

// Needs two tracked touches. The surface under each finger is looked up once, here, and later
// moves pair that anchor with the finger's current position.
void begin_two_fingers(Navigation& nav, view::CameraControl& control, view::CameraContext& context,
                       view::DraggingState& dragging) {
    dragging.touch = view::TouchMode::TwoFingers;
    if (dragging.mode) dragging.mode->reset();
    for (std::size_t i = 0; i < 2; ++i) nav.anchors[i] = surface_under(context, control.touch_tracks[i].position);
}

void begin_touch_drag(Navigation& nav, view::CameraControl& control, view::CameraContext& context,
                      view::PointerSlot slot, Vec2 position) {
    if (control.is_idle()) context.notify_camera_event(view::CameraEvent::Started);
    control.state = view::DraggingState{.mode = view::make_navigation_mode(control.config.turntable),
                                        .touch = view::TouchMode::OneFinger,
                                        .finger_slot = slot,
                                        .finger_position = position};
    nav.drag_input = view::NavigationInput{.config = control.config, .position = position};
    view::pick_pivot(nav.drag_input, context);
    auto& dragging = std::get<view::DraggingState>(control.state);
    // The list can already hold a finger left over from an earlier drag. After one of two fingers
    // lifts, that drag is over; a new press then finds two tracks and starts with both.
    if (control.touch_tracks.size() >= 2) begin_two_fingers(nav, control, context, dragging);
}

// A one-finger move orbits (pans a 2D view) once the finger has travelled
// past the slop. Answers whether the camera moved.
bool one_finger_move(Navigation& nav, view::CameraContext& context, view::DraggingState& dragging, Vec2 position) {
    const Vec2 step{position.x - dragging.finger_position.x, position.y - dragging.finger_position.y};
    // Sums the path, not the distance from the start: 7 right and 7 back makes 14, which is past
    // the slop of 12.
    dragging.distance += std::sqrt(step.x * step.x + step.y * step.y);
    // Updated inside the slop too, so the travel spent there does not arrive as a jump once the
    // view starts to follow.
    dragging.finger_position = position;
    if (dragging.distance < kTouchSlop && context.active_camera().is_3d()) return false;
    nav.drag_input.delta = step;
    nav.drag_input.position = position;
    dragging.mode->drag(context, view::NavigationAction::Orbit, nav.drag_input);
    return true;
}

// When the finger's track yields inertia the camera is still moving, so Ended is not sent here.
// Without inertia the movement is over, and Ended goes out before the state turns idle.
void end_touch_drag(view::CameraControl& control, view::CameraContext& context, view::PointerSlot slot) {
    if (auto inertia = view::inertia_from_track(context, slot, control.config.touch_inertia_factor)) {
        control.state = *inertia;
        return;
    }
    context.notify_camera_event(view::CameraEvent::Ended);
    control.state = view::IdleState{};
}

// Touch drags: one finger orbits, two fingers pan and pinch. Answers whether
// the camera moved.
bool touch_event(Navigation& nav, view::CameraControl& control, view::CameraContext& context,
                 const ViewportPointer& e) {
    const auto slot = static_cast<view::PointerSlot>(e.button + kFirstTouchSlot);
    const Vec2 position{e.x, e.y};
    // Runs before the state is looked at, so on a press the list already counts the new finger;
    // the size checks for two fingers rely on that.
    track_touches(control.touch_tracks, slot, e.phase, position);
    auto* dragging = std::get_if<view::DraggingState>(&control.state);
    if (e.phase == 0) {
        if (!dragging) {
            begin_touch_drag(nav, control, context, slot, position);
        } else if (dragging->touch == view::TouchMode::OneFinger && control.touch_tracks.size() >= 2) {
            begin_two_fingers(nav, control, context, *dragging);
        }
        return false;
    }
    if (!dragging || dragging->touch == view::TouchMode::None) return false;
    if (e.phase == 1) {
        if (dragging->touch == view::TouchMode::OneFinger) {
            // A finger other than the one that began the drag does not steer it.
            return slot == dragging->finger_slot && one_finger_move(nav, context, *dragging, position);
        }
        if (control.touch_tracks.size() < 2) return false;
        // Tracks and anchors are paired by index, so the order of touch_tracks must not change
        // during a two-finger drag. A third finger has no effect here while the first two stay.
        dragging->mode->two_pointer(context, {control.touch_tracks[0].position, nav.anchors[0]},
                                    {control.touch_tracks[1].position, nav.anchors[1]});
        return true;
    }
    // Lifting any finger ends the whole drag. A finger still down moves nothing until another
    // press begins a new one.
    if (e.phase >= 3) end_touch_drag(control, context, slot);
    return false;
}

bool key_press(const Navigation& nav, view::CameraControl& control, view::CameraContext& context,
               const ViewportKey& e) {
    if (e.repeat) return false;
    const Binding pressed{e.code, e.device};
    // Zero doubles as the mark for no match. An unset zoom binding never equals the pressed one,
    // so presets without zoom steps leave here with false.
    float step = 0.0f;
    if (nav.bindings.zoom_in == pressed) step = 1.0f;
    if (nav.bindings.zoom_out == pressed) step = -1.0f;
    if (step == 0.0f) return false;
    // One press is one step of a tenth of the zoom speed: a speed of 2 gives a factor of 0.2, with
    // the sign from the binding.
    view::dolly(context, step, control.config.zoom_speed * 0.1f);
    return true;
}

// While the preset's hold key is down the pointer belongs to navigation:
// tools leave presses alone, and a travel stops where it stands.
void hold_key(const Navigation& nav, view::CameraControl& control, const ViewportKey& e, bool down) {
    // Only a hold binding on the keyboard is recorded. Under the Blender preset, whose hold is a
    // mouse button, this returns at once.
    if (!nav.bindings.hold || nav.bindings.hold->device != 1 || e.device != 1 || e.code != nav.bindings.hold->code) {
        return;
    }
    if (down) {
        control.held_navigation_key = view::NavigationKey{.scancode = e.code};
    } else {
        control.held_navigation_key.reset();
    }
}

// Orbits and pinches far from the last gesture start a new gesture value.
void track_gesture(Navigation& nav, Vec2 position) {
    const float dx = position.x - nav.gesture_position.x, dy = position.y - nav.gesture_position.y;
    // Measured from the previous gesture event, not from where the gesture began, so a slow drift
    // never restarts it. A jump of (30, 40) is exactly 50 long and continues; (30, 41) restarts
    // the sum.
    if (std::sqrt(dx * dx + dy * dy) > kGestureRestartDistance) nav.gesture_value = 0.0f;
    nav.gesture_position = position;
}

bool scroll(Navigation& nav, view::CameraControl& control, view::CameraContext& context, const ViewportScroll& e) {
    // With the flag off, no scroll or pinch moves the camera.
    if (!nav.bindings.trackpad_gestures) return false;
    const Vec2 position{e.x, e.y};
    auto orbit = [&] {
        track_gesture(nav, position);
        view::NavigationInput input{.config = control.config, .position = position, .delta = {e.dx, e.dy}};
        // A scroll event has no press or release around it, so a navigation mode is made for this
        // one step and dropped.
        view::make_navigation_mode(control.config.turntable)->drag(context, view::NavigationAction::Orbit, input);
        return true;
    };
    // Sub kind 0 dollies a 3D camera by dy and goes through orbit() for a 2D one, 1 orbits with
    // either camera, and 2 is a pinch with its amount in dx. Zero movement answers false, so the
    // view is not invalidated for nothing.
    switch (e.sub_kind) {
        case 0:
            if (e.dx == 0.0f && e.dy == 0.0f) return false;
            if (context.active_camera().is_3d()) {
                if (e.dy == 0.0f) return false;
                view::dolly(context, e.dy, kScrollScale);
                return true;
            }
            return orbit();
        case 1:
            if (e.dx == 0.0f && e.dy == 0.0f) return false;
            return orbit();
        case 2:
            if (e.dx == 0.0f) return false;
            track_gesture(nav, position);
            // The sum is kept for the gesture, but the dolly gets just this event's part: pinches
            // of 0.1 and 0.2 leave 0.3 here and dolly by 0.1, then 0.2.
            nav.gesture_value += e.dx;
            view::dolly(context, e.dx, 1.0f);
            return true;
        default: return false;
    }
}

void viewport_event(AppState& state, std::size_t index, const ViewportEvent& event) {
    // An open tool interaction keeps the events it wants for itself.
    if (state.active_tool && state.active_tool->tool && state.active_tool->tool->blocks_navigation()) return;
    refresh_from_settings(state);
    // Navigation serves viewports 0 and 1; another index would reach past their state.
    if (index > 1) return;
    Navigation& nav = state.navigation.viewports[index];
    view::CameraControl& control = state.camera_controls[index];
    view::ViewportCameraContext context(state.model, state.viewports[index], state.view_runtimes[index],
                                        state.pointer_tracks);
    bool moved = false;
    if (const auto* p = std::get_if<ViewportPointer>(&event)) {
        moved = p->pointer_kind == kTouchPointer ? touch_event(nav, control, context, *p)
                                                 : pointer_event(state.navigation, nav, control, context, *p);
    } else if (const auto* k = std::get_if<ViewportKeyPressed>(&event)) {
        hold_key(nav, control, *k, true);
        moved = key_press(nav, control, context, *k);
    } else if (const auto* r = std::get_if<ViewportKeyReleased>(&event)) {
        hold_key(nav, control, *r, false);
    } else if (const auto* s = std::get_if<ViewportScroll>(&event)) {
        moved = scroll(nav, control, context, *s);
    }
    if (moved) context.invalidate_view();
    // Comes after the movement so that it works with the new camera, and runs even when nothing
    // moved.
    view::fit_clip_planes(context);
}

}  // namespace

void handle_action(ActionContext& ctx, const ViewportCameraEvent& m) { viewport_event(ctx.state, m.viewport, m.event); }

void handle_action(ActionContext& ctx, const CameraEvent& m) {
    // Done before the Escape and tool checks below, so the list of held keys stays right even when
    // the event goes no further.
    track_key(ctx.state.navigation, m.event);
    constexpr std::uint32_t kEscape = 41;
    if (const auto* key = std::get_if<ViewportKeyPressed>(&m.event); key && key->device == 1 && key->code == kEscape) {
        // An Escape that ended a Distribute override is used up here; otherwise it goes on like
        // any other key.
        if (leave_uv_distribute_on_escape(ctx.state)) return;
    }
    viewport_event(ctx.state, 0, m.event);
    const auto& group = ctx.state.model.viewport_layout.distributions;
    const std::size_t g =
        document::group_index(document::stage_group(document::stage_of_byte(active_stage(ctx.state))));
    // The event names no viewport, so the first one gets it in any case and the second while the
    // active stage's group is split horizontally.
    if (group[g].layout == document::ViewportDistributionLayout::HorizontalSplit) viewport_event(ctx.state, 1, m.event);
}

}  // namespace tv::actions::internal

namespace tv::actions {

// Null covers both a slot past the list and a slot without a track, so the methods below need one
// test. The pointer leads into the input state and is good only as long as that track stays in
// place.
const toolkit::PointerTrack* InputTracks::track(view::PointerSlot slot) const {
    if (slot >= input_->tracks.size() || !input_->tracks[slot]) return nullptr;
    return &*input_->tracks[slot];
}

bool InputTracks::is_live(view::PointerSlot slot) const {
    const toolkit::PointerTrack* t = track(slot);
    if (t == nullptr) return false;
    // A lifted pointer stays live until the grace time after its release has passed, the last
    // moment included.
    return t->pressing || (t->last_press && now_() - t->last_press->release_time <= kReleaseGrace);
}

std::optional<base::Vec2> InputTracks::last_position(view::PointerSlot slot) const {
    const toolkit::PointerTrack* t = track(slot);
    // A track that is not pressing and has no earlier press gives no position, even though it
    // holds a current point.
    if (t == nullptr || (!t->pressing && !t->last_press)) return std::nullopt;
    return base::Vec2{t->current.x, t->current.y};
}

base::Vec2 InputTracks::velocity(view::PointerSlot slot) const {
    const toolkit::PointerTrack* t = track(slot);
    if (t == nullptr) return {};
    // While pressed, the speed is taken as of now. After the release it is taken at the track's
    // own last time, so it does not depend on how late the caller asks.
    const toolkit::Vec2f v = t->recent_velocity(t->pressing ? now_() : t->current_time);
    return {v.x, v.y};
}

bool InputTracks::is_key_held(const view::NavigationKey& key) const {
    // Looks at the input state's keys alone, whereas held() also accepts those tracked from
    // events.
    return std::find(input_->held_keys.begin(), input_->held_keys.end(), key.scancode) != input_->held_keys.end();
}

}  // namespace tv::actions
