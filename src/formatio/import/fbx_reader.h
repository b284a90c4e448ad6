#pragma once

// FBX files, binary (7.x, 32- and 64-bit records, zlib-compressed arrays)
// or ASCII, read by our own parser: one mesh and one instance per model
// that carries a mesh, with its polygons as written (no splitting into one
// vertex per corner), per-corner normals, UVs and tangents, per-vertex
// colours, per-face materials, and the model's full placement (pivots,
// offsets, pre- and post-rotation, geometric transform) as the instance.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "base/work_progress.h"
#include "formatio/import/scene.h"

namespace tv::formatio::fbx {

// Reads the file at `path`; a file that cannot be read is IoError, any
// other failure UnsupportedFormat whose reason and detail say why (the
// detail is also written to standard error as a "[formatio::fbx]" line).
std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path,
                                              const base::WorkProgress& progress = {});

std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path);

}  // namespace tv::formatio::fbx
