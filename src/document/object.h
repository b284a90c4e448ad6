#pragma once

// A document object: a named retopology mesh over an optional dense target,
// with its snapping options and the index of its texture set, plus the
// run-time state that no file holds.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "document/edit_mesh.h"
#include "document/enums.h"
#include "document/property.h"
#include "target/target.h"

namespace tv::document {

// Snapping options of one object. Each field carries a property id; a
// default record draws 6 ids in field order.
struct SnapSettings {
    Property<bool> rt_target{true};        // 3D editing snaps to the target
    Property<bool> rt_symmetry{true};      // 3D editing snaps to the symmetry plane
    Property<SnapTargetGeomety> rt_target_geometry{SnapTargetGeomety::Face};
    Property<bool> uv2d_grid{false};
    Property<bool> uv2d_pixel{false};
    Property<SnapUVPixel> uv2d_pixel_mode{SnapUVPixel::Corner};

    friend bool operator==(const SnapSettings&, const SnapSettings&) = default;
};

inline constexpr std::array<std::string_view, 6> kSnapSettingsFieldNames = {
    "rt_target", "rt_symmetry", "rt_target_geometry", "uv2d_grid", "uv2d_pixel", "uv2d_pixel_mode"};

// The identity of an object across edits: made afresh for every new or read
// object, shared by clones, compared by address. Inference requests carry
// it to find their object again.
struct ObjectToken {};

// What the renderer and the preview pass must refresh. A new or read object
// has every mark raised.
struct ObjectChanges {
    bool topology_changed = true;
    bool positions_changed = true;
    bool attributes_changed = true;
    bool preview_stale = true;      // the next model update rebuilds the derived data
    bool render_data_stale = true;

    friend bool operator==(const ObjectChanges&, const ObjectChanges&) = default;
};

// Learned-inference bookkeeping of an object (the result itself belongs to
// the inference service).
struct ObjectInferenceState {
    std::uint64_t generation = 0;         // raised whenever the result is replaced or dropped
    std::uint8_t seam_request_sent = 0;   // a seam request was submitted or answered
    std::uint8_t seam_request_asked = 0;  // the seam controls ask for a new request
    std::uint8_t result_changed = 0;      // for the views that draw predictions
};

struct Object {
    // --- Stored fields, in file order ---------------------------------------------
    std::string name = "Object";
    bool visibility_mute = false;  // hidden by the user
    bool visibility_solo = false;  // soloed by the user
    EditMesh editmesh;
    std::optional<target::Target> target;
    SnapSettings snap_settings;
    std::optional<std::uint64_t> texture_set_index;  // index into Model::texture_sets

    // --- Run-time state -------------------------------------------------------
    std::shared_ptr<const ObjectToken> token = std::make_shared<const ObjectToken>();
    // Derived from the mute and solo flags of all objects by each model
    // update: not muted, and soloed whenever any object is soloed.
    bool effective_visibility = true;
    ObjectChanges changes;
    // Working copy of the edit mesh's symmetry, refreshed by each model
    // update.
    Symmetry working_symmetry = default_symmetry();
    ObjectInferenceState inference;

    // A new object: "Object", visible, an empty edit mesh, no target, no
    // texture set, every change mark raised.
    Object() = default;
    Object(Object&&) noexcept = default;
    Object& operator=(Object&&) noexcept = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() = default;

    // A deep copy of the edit mesh; the target's arrays and regions are
    // shared (target::TargetGeometry copy rules); the settings draw fresh
    // property ids; the token is shared.
    Object clone() const;

    // Puts the run-time state where a freshly read object starts: a new
    // token, every change mark raised, the default working symmetry, no
    // inference state, and effective visibility false until the next model
    // update derives it.
    void reset_after_read();

    // Compares the stored fields only.
    friend bool operator==(const Object& a, const Object& b) {
        return a.name == b.name && a.visibility_mute == b.visibility_mute &&
               a.visibility_solo == b.visibility_solo && a.editmesh == b.editmesh && a.target == b.target &&
               a.snap_settings == b.snap_settings && a.texture_set_index == b.texture_set_index;
    }
};

inline constexpr std::array<std::string_view, 7> kObjectFieldNames = {
    "name", "visibility_mute", "visibility_solo", "editmesh", "target", "snap_settings", "texture_set_index"};

}  // namespace tv::document
