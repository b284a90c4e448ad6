#pragma once

// The navigation state machine of one viewport: turns drags into camera
// motion through the NavigationMode of the drag, keeps the camera coasting
// after release (inertia), animates framing moves (travel) and keeps the
// clip planes fitted to the scene.
//
// States: Idle, Pressed (a pointer down, no motion yet), Dragging, Inertia,
// Travel. The input handling moves Idle to Pressed or Dragging; release(),
// update_touch_tracks() and tick() make every other transition, and each
// transition into Idle from motion sends CameraEvent::Ended. tick() runs
// once a frame. Main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "view/navigation.h"

namespace tv::view {

struct IdleState {};

struct PressedState {
    PointerSlot slot = 0;
};

enum class TouchMode : std::uint8_t { None, OneFinger, TwoFingers };

struct DraggingState {
    std::unique_ptr<NavigationMode> mode;
    TouchMode touch = TouchMode::None;
    PointerSlot finger_slot = 0;  // one-finger gestures
    Vec2 finger_position;
    float distance = 0.0f;  // pixels travelled by the one finger
    bool inertia_disabled = false;
};

struct InertiaState {
    std::chrono::nanoseconds elapsed{0};
    Vec2 velocity;  // pixels per second
    float rate = 1.0f;
    float distance = 0.0f;  // pixels travelled
};

struct TravelState {
    std::chrono::nanoseconds elapsed{0};
    Mat4 start_transform;
    Mat4 end_transform;
    Vec3 start_pivot;
    Vec3 end_pivot;
};

using CameraControlState = std::variant<IdleState, PressedState, DraggingState, InertiaState, TravelState>;

// The largest inertia speed along each axis, pixels per second.
inline constexpr float kMaxInertiaSpeed = 1000.0f;

struct TouchTrack {
    PointerSlot slot = 0;
    Vec2 position;
};

struct CameraControl {
    CameraControlState state;
    CameraControlConfig config;
    std::optional<NavigationKey> navigation_key;
    std::optional<NavigationKey> held_navigation_key;
    std::vector<TouchTrack> touch_tracks;

    bool is_idle() const { return std::holds_alternative<IdleState>(state); }

    // A mouse or pen button was released. Returns whether it was handled.
    bool release(PointerSlot slot, CameraContext& context);
    // A finger was lifted or added. Returns whether it was handled.
    bool update_touch_tracks(CameraContext& context);
    // Once a frame; returns whether anything changed.
    bool tick(CameraContext& context, std::chrono::nanoseconds elapsed);
    // Starts a travel that frames `box` from the current viewing direction.
    void frame_bounds(CameraContext& context, const BoundingBox& box);
    // Starts a travel to a front view (looking down −z) of `box`.
    void frame_scene(CameraContext& context, const BoundingBox& box);
    // Starts a travel to the camera-to-world `pose` that orbits `pivot`
    // afterwards; a running drag or inertia is dropped.
    void travel_to(CameraContext& context, const Mat4& pose, Vec3 pivot);

private:
    void end_motion(CameraContext& context);
    void start_travel(CameraContext& context, const Mat4& end, Vec3 pivot);
    void tick_travel(CameraContext& context, std::chrono::nanoseconds elapsed);
    void tick_inertia(CameraContext& context, std::chrono::nanoseconds elapsed);
};

// The camera-to-world pose at `eye` looking at `target`, with `up` made
// square to the view direction (columns: right, up, backward, position).
// `up` must not be parallel to the view direction.
Mat4 look_at_pose(Vec3 eye, Vec3 target, Vec3 up);

// The inertia a released track leaves: its recent velocity times `factor`,
// each component clamped into ±kMaxInertiaSpeed. Logs each step.
std::optional<InertiaState> inertia_from_track(CameraContext& context, PointerSlot slot, float factor);

// Fits near and far to the scene's box seen from the active camera (pushing
// an orthographic camera back so that the nearest point is one unit ahead).
// near ≥ 1e-4 and far ≥ near + 1. Returns whether the planes changed; a
// change drops the view cache.
bool fit_clip_planes(CameraContext& context);

}  // namespace tv::view
