#pragma once

// What the camera navigation (actions/navigation_actions.cpp) keeps between
// events: each viewport's bindings and the drag or gesture in progress, the
// navigation keys pressed and not yet released, and the window's input
// state it reads held keys and buttons from.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "toolkit/input.h"
#include "view/navigation.h"

namespace tv::appstate {

struct NavigationBinding {
    std::uint32_t code = 0;
    std::uint8_t device = 0;  // 0 mouse button, 1 keyboard scancode
    friend bool operator==(const NavigationBinding&, const NavigationBinding&) = default;
};
using OptionalNavigationBinding = std::optional<NavigationBinding>;

// What the user's keymap preset binds.
struct NavigationBindings {
    OptionalNavigationBinding hold, alternate, zoom_in, zoom_out, orbit, zoom, pan;
    std::optional<std::uint8_t> only_button;  // none: any button
    bool trackpad_gestures = false;
};

// What one viewport's navigation keeps between events.
struct ViewportNavigation {
    NavigationBindings bindings;
    std::optional<view::NavigationAction> pending;
    view::NavigationInput drag_input;
    view::NavigationAction drag_action = view::NavigationAction::Orbit;
    // The device kind and button whose press began the pointer drag: only
    // its moves and its release are the drag's.
    std::pair<std::uint8_t, std::uint8_t> drag_button{0, 0};
    base::Vec2 last_position;
    base::Vec2 gesture_position;
    float gesture_value = 0.0f;
    // The surface points under the two fingers when a two-finger drag began.
    std::array<std::optional<base::Vec3>, 2> anchors;
};

struct NavigationState {
    std::array<ViewportNavigation, 2> viewports;
    // The keys the bindings reported pressed and not yet released. The
    // input state lists only the keys a focused widget took, so navigation
    // keeps its own list.
    std::vector<std::uint32_t> pressed_keys;
    // The window's input state, installed by the shell; without one no
    // navigation mode is held and pointer drags do not move the cameras.
    const toolkit::InputState* input = nullptr;
};

}  // namespace tv::appstate
