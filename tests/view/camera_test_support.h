/*
 * Lets a test drive the camera code through plain data: pointer tracks in a map and held keys in a
 * list, which that code reads back through the PointerTracks interface. CameraFixture owns the
 * model, viewport, runtime and tracks, and context() ties them together for the functions under
 * test. The camera accessors return references into the model, so a test can set a camera up first
 * and read the result afterwards. The context holds a pointer to the tracks, so the fixture must
 * outlive it and stay in place.
 */
#pragma once

// A model-backed camera context for the navigation tests, with scripted
// pointer tracks.

#include <map>
#include <vector>

#include "document/model.h"
#include "view/viewport_state.h"

namespace tv::view::test {

class ScriptedTracks final : public PointerTracks {
public:
    struct Track {
        Vec2 position;
        Vec2 velocity;
    };
    // A slot is live exactly while it has an entry here; erasing the entry ends the track. An
    // absent slot has no position but reports a velocity of zero.
    std::map<PointerSlot, Track> live;
    std::vector<NavigationKey> held_keys;

    bool is_live(PointerSlot slot) const override { return live.contains(slot); }
    std::optional<Vec2> last_position(PointerSlot slot) const override {
        auto it = live.find(slot);
        if (it == live.end()) return std::nullopt;
        return it->second.position;
    }
    Vec2 velocity(PointerSlot slot) const override {
        auto it = live.find(slot);
        return it == live.end() ? Vec2{} : it->second.velocity;
    }
    bool is_key_held(const NavigationKey& key) const override {
        for (const NavigationKey& held : held_keys) {
            if (held == key) return true;
        }
        return false;
    }
};

// One viewport of 200 x 100 pixels over a default model, in `stage`.
struct CameraFixture {
    document::Model model = document::default_model();
    ViewportState viewport;
    ViewRuntime runtime;
    ScriptedTracks tracks;

    explicit CameraFixture(std::uint8_t stage = 2) {
        viewport.stage = stage;
        viewport.width = 200;
        viewport.height = 100;
    }
    ViewportCameraContext context() { return ViewportCameraContext(model, viewport, runtime, &tracks); }
    // This camera is a member of the object that camera3d() returns, so both accessors see the
    // same state.
    document::Camera& camera() { return model.viewport_layout.shared_camera.camera_scene_shared.camera; }
    document::ViewportCamera3D& camera3d() { return model.viewport_layout.shared_camera.camera_scene_shared; }
    document::Camera2D& camera2d() { return model.viewport_layout.shared_camera.camera_view2d.camera; }
};

}  // namespace tv::view::test
