#pragma once

// The check every scene writer of the export runs (or has run for it)
// before producing a byte: each mesh's arrays must agree with each other and
// each instance must name an existing mesh with a finite transform.

#include <expected>

#include "formatio/import/scene.h"

namespace tv::formatio {

// Nothing, or InvalidExport whose text is the first failure in the debug form
// "FaceRepairError { mesh_name: \"Cube\", face_index: None, kind: InvalidMesh }".
// Meshes are checked in order, then instances in order. O(corners).
std::expected<void, SceneIoError> check_scene_for_export(const Scene& scene);

}  // namespace tv::formatio
