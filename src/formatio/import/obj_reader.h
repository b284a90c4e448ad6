#pragma once

// Wavefront OBJ files as one mesh per object or group that holds faces.
// Geometry only: material statements are ignored.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "base/work_progress.h"
#include "formatio/import/scene.h"

namespace tv::formatio::obj {

// Reads the file at `path`; a file that cannot be read is IoError.
std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path,
                                              const base::WorkProgress& progress = {});

// The same from bytes in memory; `path` only names the scene. Malformed
// faces and numbers are InvalidObj with the line number.
std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path);

// The text of an OBJ or MTL file: UTF-16 with a byte-order mark converted to
// UTF-8, a UTF-8 byte-order mark dropped, other UTF-8 unchanged, anything
// else read as ISO 8859-1. Broken UTF-16 is UnsupportedFormat.
std::expected<std::string, SceneIoError> decode_text(std::span<const std::uint8_t> bytes);

}  // namespace tv::formatio::obj
