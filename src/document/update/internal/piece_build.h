#pragma once

// One target piece's hierarchies and draw levels, built from a copy of the
// piece (which shares its arrays) on any thread, and installed into the
// object on the window's thread.

#include <cstddef>
#include <memory>
#include <optional>

#include "document/object.h"
#include "target/target_bvh.h"
#include "target/target_lod.h"

namespace tv::document::internal {

struct PieceBuild {
    std::size_t index = 0;
    target::TargetGeometry source;  // the piece as it was: its arrays tell whether it still is
    std::shared_ptr<const target::TargetBvh> ray_bvh;
    std::optional<TargetPieceBvh> entry;  // none when the piece's indices leave its vertices
    std::shared_ptr<const target::PieceLevels> levels;
};

// Whether every index of the piece names one of its vertices.
bool indices_are_valid(const target::TargetGeometry& piece);

// Whether piece `index` of the object lacks its hierarchy (or, with
// `levels`, its draw levels) and can have it.
bool piece_pending(const Object& object, std::size_t index, bool levels);

// What a piece's build makes: the object's entry (with the ray hierarchy
// over its visible triangles when the hidden bits fit, and the inner
// voxels), the draw levels, or both side by side on the pool.
struct PieceNeeds {
    bool entry = true;
    bool levels = false;
};
PieceBuild build_piece(std::size_t index, target::TargetGeometry piece, PieceNeeds needs);

// Puts the build into the object when its piece still shares the arrays it
// was built from; true when its entry or its levels were installed. An
// entry raises the object's preview_dirty: the preview snaps onto it.
bool install_piece(Object& object, PieceBuild build);

}  // namespace tv::document::internal
