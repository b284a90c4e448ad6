#pragma once

// Boxes the cameras frame and fit their clip planes to, and the object sets
// the view cache and the viewport render work on.
//
// Stage values (a viewport's stage byte): 0 unwrap 3D view, 1 unwrap UV
// view, 2 retopology, 4 bake.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/small_vector.h"
#include "base/vec.h"
#include "document/model.h"

namespace tv::view {

struct BoundingBox {
    base::Vec3 min;
    base::Vec3 max;

    friend bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

// Component-wise min of the mins and max of the maxes.
BoundingBox unite(const BoundingBox& a, const BoundingBox& b);

// The union of the targets' cluster boxes. An object contributes only when
// every cluster of every piece has a finite, non-inverted box; objects
// without a mesh target are skipped. None when nothing contributes.
std::optional<BoundingBox> target_bounds(std::span<const document::Object> objects);

// The root box of the object's edit-mesh triangle tree, when it has one.
std::optional<BoundingBox> edit_mesh_bounds(const document::Object& object);

// Stage 1: the UV unit square; stage 0: the edit mesh's box; other stages:
// the union of target and edit-mesh boxes.
std::optional<BoundingBox> framing_bounds(const document::Object& object, std::uint8_t stage);
std::optional<BoundingBox> framing_bounds(const document::Model& model, std::uint8_t stage);

// The flat ground square under a scene box: centred on the box in x and z,
// side twice the larger horizontal extent (a NaN extent loses to the other),
// at the box's lowest y.
BoundingBox ground_square(const BoundingBox& box);

// The box the scene's ground comes from: the targets' union, else the first
// object's retopology framing box, else the zero box.
BoundingBox ground_source_bounds(const document::Model& model);

// The box the clip planes must cover: the ground square united with the
// model's framing box for the stage.
BoundingBox scene_bounds(const document::Model& model, std::uint8_t stage);

// Objects edited together: with `group_by_texture_set` and the active
// object's texture set in multi-object mode, every object of that set in
// model order; otherwise the active object alone; none without one.
std::vector<std::uint64_t> editing_object_indices(const document::Model& model, bool group_by_texture_set);
// editing_object_indices for a stage: the texture-set stages (unwrap, bake)
// group by texture set, the retopology stage edits the active object alone.
std::vector<std::reference_wrapper<const document::Object>> editing_objects(const document::Model& model,
                                                                            std::uint8_t stage);

// Objects shown but not edited.
base::SmallVector<std::uint64_t, 8> shown_object_indices(const document::Model& model, bool group_by_texture_set);

}  // namespace tv::view
