#pragma once

// The checks an export passes before anything is written: the whole plan
// right after planning, and each output's scene just before its writer
// runs. Every check stops at the first failure, an InvalidExport error with
// a fixed text ("conflicting output filename: a.OBJ", ...).

#include <expected>

#include "formatio/export/export_plan.h"
#include "formatio/import/scene.h"

namespace tv::formatio {

// The descriptor against a material count and the number of images the
// scene carries: image handling of the format, the material file, the
// external bindings, distinct names (ignoring case) and plain file names.
std::expected<void, SceneIoError> validate_output_descriptor(const OutputDescriptor& descriptor,
                                                             std::uint64_t material_count, std::uint64_t image_count);

// Every output's descriptor, the u32 material range, file names unique
// across the whole plan (ignoring case), bindings that name planned images,
// and textures whose pixel data fills their width and height.
std::expected<void, SceneIoError> validate_export_plan(const ExportPlan& plan);

// The scene built for `descriptor`, about to be written as `format`: the
// descriptor, emission, texture, binding and material references, and
// image sizes.
std::expected<void, SceneIoError> validate_export_output(const OutputDescriptor& descriptor, const Scene& scene,
                                                         document::SceneFormat format);

}  // namespace tv::formatio
