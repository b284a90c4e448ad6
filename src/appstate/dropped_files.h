#pragma once

// What a file dropped on the window (or named on the command line) becomes:
// a document to open, a mesh to import, or nothing. Extensions compare ASCII
// case-insensitively, the same rule the document read uses.

#include <array>
#include <cstdint>
#include <string_view>

#include "appstate/persistent_file.h"

namespace tv::appstate {

enum class DroppedFileKind : std::uint8_t { Ignored, Document, Mesh };

inline constexpr std::array<std::string_view, 6> kImportableExtensions = {"gltf", "glb", "vrm", "fbx", "obj", "stl"};

DroppedFileKind classify_dropped_file(const PersistentFile& file, std::string_view document_extension);

}  // namespace tv::appstate
