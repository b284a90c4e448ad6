#pragma once

// The camera actions one input event asks for: picking the pivot under the
// pointer, pan, zoom, dolly, and the one- and two-pointer drags of the two
// navigation modes (Turntable keeps the world's up, Trackball turns freely).
// They reach the viewport only through CameraContext, on its active
// NavigableCamera, so one code path drives the 3D and the 2D cameras.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "view/framing.h"
#include "view/navigable_camera.h"

namespace tv::view {

enum class CameraEvent : std::uint8_t { Started = 0, Moved = 1, Ended = 2 };

// Pointer slots: mouse buttons 0-2, pen 3 (tool 0) and 4, touch 5 + finger.
using PointerSlot = std::uint8_t;

// A key (scan code with modifier flags) that holds navigation.
struct NavigationKey {
    std::uint32_t scancode = 0;
    std::uint16_t modifiers = 0;

    friend bool operator==(const NavigationKey&, const NavigationKey&) = default;
};

// What the navigation reads of the input state (pointer tracks and keys).
class PointerTracks {
public:
    virtual ~PointerTracks() = default;
    virtual bool is_live(PointerSlot slot) const = 0;
    // The last position of the slot's active pointer, if it has one.
    virtual std::optional<Vec2> last_position(PointerSlot slot) const = 0;
    // Recent velocity of the slot's track, pixels per second.
    virtual Vec2 velocity(PointerSlot slot) const = 0;
    virtual bool is_key_held(const NavigationKey& key) const = 0;
};

struct ViewportSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class CameraContext {
public:
    virtual ~CameraContext() = default;
    virtual NavigableCamera& active_camera() = 0;
    virtual ViewportSize viewport_size() const = 0;
    virtual const PointerTracks* input_state() const = 0;
    // The surface point of the active object under the pixel, if any.
    virtual std::optional<Vec3> pick_surface(float px, float py) = 0;
    virtual BoundingBox scene_bounds() const = 0;
    virtual void notify_camera_event(CameraEvent kind) = 0;
    // Drops this viewport's view cache.
    virtual void invalidate_view() = 0;
};

struct CameraControlConfig {
    std::chrono::nanoseconds inertia_duration = std::chrono::seconds(3);
    // The duration made from the f32 0.2.
    std::chrono::nanoseconds travel_duration{200'000'003};
    float pointer_inertia_factor = 1.0f;  // 1 on, 0 off
    float touch_inertia_factor = 1.0f;
    float rotation_speed = 0.5f;
    float zoom_speed = 0.5f;
    bool turntable = false;
};

// The lowest orthographic width any navigation leaves (world or UV units).
inline constexpr float kMinOrthographicWidth = 0.001f;

enum class NavigationAction : std::uint8_t { Orbit = 0, Pan = 1, Zoom = 2, Roll = 3 };

struct NavigationInput {
    // The point grabbed at the start of the gesture; a pick fills it and
    // later events of the gesture reuse it.
    std::shared_ptr<std::optional<Vec3>> pivot = std::make_shared<std::optional<Vec3>>();
    CameraControlConfig config;
    Vec2 position;  // pointer pixel position
    Vec2 delta;     // pixels since the last event; the zoom amount is delta.y
};

// One finger of a two-finger gesture: its pixel position and the surface
// point picked when it went down.
struct Finger {
    Vec2 position;
    std::optional<Vec3> anchor;
};

class NavigationMode {
public:
    virtual ~NavigationMode() = default;
    virtual void reset() = 0;
    virtual void drag(CameraContext& context, NavigationAction action, NavigationInput& input) = 0;
    virtual void two_pointer(CameraContext& context, const Finger& first, const Finger& second) = 0;
};

// A fresh mode object of the configured kind.
std::unique_ptr<NavigationMode> make_navigation_mode(bool turntable);

// Fills input.pivot if it is empty.
void pick_pivot(NavigationInput& input, CameraContext& context);
// Moves the camera so that the pivot stays under the pointer.
void grab_pan(CameraContext& context, const NavigationInput& input);
// Zooms by input.delta.y towards the pivot.
void zoom(CameraContext& context, const NavigationInput& input);
// A zoom by the factor amount·scale (keys and trackpad).
void dolly(CameraContext& context, float amount, float scale);

}  // namespace tv::view
