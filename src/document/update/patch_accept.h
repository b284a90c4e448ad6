#pragma once

// Accepting one patch of an object's inference fill preview: its faces
// become real faces of the edit mesh (new points become new vertices,
// projected onto the target), and the preview is rebuilt from the faces that
// remain, so the rest of the prediction can be accepted patch by patch.
// Main thread only.

#include <cstdint>

#include "document/object.h"

namespace tv::document {

// True when the patch was accepted (also when no face carries `patch`) and
// the preview rebuilt, or emptied when the rest no longer fits the mesh.
// False, with the object unchanged, when the object has no ready preview or
// a face of the patch or of the rest cannot be added or read: the patch is
// built on a copy of the edit mesh that replaces it only on success.
// Raises topology_dirty, texture_tiles_dirty and the render mark when faces
// were added; raises the preview generation, clears request_pending and
// sets inputs_changed on success.
bool accept_fill_patch(Object& object, std::uint8_t patch);

}  // namespace tv::document
