#pragma once

// STL files, binary or ASCII, as one triangle mesh: every corner its own
// vertex (a target welds them), the facet normal on each corner.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "base/work_progress.h"
#include "formatio/import/scene.h"

namespace tv::formatio::stl {

// Reads the file at `path`; a file that cannot be read is IoError.
std::expected<Scene, SceneIoError> read_scene(const std::filesystem::path& path,
                                              const base::WorkProgress& progress = {});

// The same from bytes already in memory; `path` only names the scene.
// Binary when at least 84 bytes long and the count at byte 80 fits the
// length; otherwise ASCII, which must begin with "solid" (else
// UnsupportedFormat with a detail). An ASCII number that is not a number in
// its entirety, a facet of other than three vertices, a facet without
// "endfacet" and a text that ends inside a facet or without "endsolid" are
// InvalidStl naming the line. The mesh's vertices are unshared.
std::expected<Scene, SceneIoError> read_scene_bytes(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path);

}  // namespace tv::formatio::stl
