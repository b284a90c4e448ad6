#pragma once

// glTF 2.0 binary (GLB) output: one file holding the JSON document and one
// binary buffer with the vertex data and the embedded PNG textures.

#include <cstdint>
#include <expected>
#include <vector>

#include "formatio/export/export_types.h"
#include "formatio/import/scene.h"

namespace tv::formatio::gltf {

// The complete GLB bytes. Runs check_scene_for_export first. Meshes are
// split into one primitive per material, in ascending material order, so a
// scene always gives the same bytes. Images referenced from a material slot
// are embedded as PNG; roughness and metalness images are merged into
// generated metallic-roughness images; `external_bindings` become relative
// URIs. Fails with InvalidExport (scene checks, bad references, a file that
// would exceed the 4 GiB that GLB length fields can hold) or
// ImageExportError (PNG encoding).
std::expected<std::vector<std::uint8_t>, SceneIoError> write_document(
    const Scene& scene, const std::vector<ExternalTextureBinding>& external_bindings);

}  // namespace tv::formatio::gltf
