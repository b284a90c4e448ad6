#pragma once

// Accepting one patch of an object's inference fill preview: its faces
// become real faces of the edit mesh (new points become new vertices,
// projected onto the target), and the preview is rebuilt from the faces that
// remain, so the rest of the prediction can be accepted patch by patch.
// Main thread only.

#include <cstdint>
#include <expected>

#include "document/object.h"

namespace tv::document {

// Why a patch was not accepted.
enum class PatchRefusal : std::uint8_t {
    // No ready preview, or a face of the patch or of the rest that cannot be
    // read or added.
    Unusable,
    // The patch would leave a vertex where pieces meet at that vertex only
    // (it touches the mesh at a corner, or runs up to a mesh vertex without
    // sharing the edges beside it): the result would not be one surface.
    TouchesAtPoint,
};

// Done when the patch was accepted (also when no face carries `patch`) and
// the preview rebuilt, or emptied when the rest no longer fits the mesh.
// Refused, with the object unchanged, otherwise: the patch is built on a
// copy of the edit mesh that replaces it only on success. Every vertex the
// patch uses keeps its faces in one fan (or in no more fans than it had).
// Raises the topology mark and the render mark (mark_topology_changed) when
// faces were added; raises the preview generation, clears request_pending and
// sets inputs_changed on success.
std::expected<void, PatchRefusal> accept_fill_patch(Object& object, std::uint8_t patch);

}  // namespace tv::document
