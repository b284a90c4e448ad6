#pragma once

// Turning one planned output into the Scene its writer takes: materials with
// the embedded texture slots, one SceneImage per embedded texture, and one
// mesh per object, taken from the document's mesh and shaped as the
// configuration asks (symmetry applied, triangulated).

#include <expected>

#include "formatio/export/export_plan.h"
#include "formatio/import/scene.h"

namespace tv::formatio::internal {

// Red, green, blue and alpha from the lowest byte up for RGBA texels, grey
// with alpha 1 for one-byte texels, each divided by 255, with the rows in
// reverse: the texture's last row (its highest v) becomes the image's top
// row. The texture must have passed the plan's pixel check.
SceneImage scene_image(const PlannedTexture& texture);

// Fails with InvalidExport when a mesh cannot be triangulated.
std::expected<Scene, SceneIoError> build_export_scene(const OutputPlan& output,
                                                      const document::ExportConfiguration& configuration);

}  // namespace tv::formatio::internal
