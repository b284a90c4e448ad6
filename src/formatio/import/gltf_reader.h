#pragma once

// glTF 2.0 assets, as JSON text (gltf) or a GLB container (glb, vrm), read
// by their contents, not their extension. Geometry only: the scene holds one
// world-space mesh per placed primitive, and no materials, images or
// instances.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "base/work_progress.h"
#include "formatio/import/scene.h"

namespace tv::formatio::gltf {

// Reads the file at `path`; a file that cannot be read is IoError. Buffer
// files are read only from inside the file's folder.
std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path,
                                              const base::WorkProgress& progress = {});

// The same from bytes in memory; `path` names the scene and the folder of
// buffer files (an empty path has none: only data URIs and the GLB binary
// chunk can be read).
std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path);

}  // namespace tv::formatio::gltf
