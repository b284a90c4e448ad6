#pragma once

// The one loader behind every import: picks the reader by the file's
// extension, checks the scene, bakes every placement into its mesh and
// hands back plain meshes.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "formatio/import/scene.h"

namespace tv::formatio {

enum class SceneFormat : std::uint8_t { Gltf, Fbx, Obj, Stl };

// The reader for the path's lower-cased extension: glb, vrm, gltf, fbx, obj
// or stl; nothing for any other, a missing or an empty one.
std::optional<SceneFormat> scene_format_of(const std::filesystem::path& path);

// Reads and checks: every mesh must hold consistent arrays with finite
// positions and every instance a mesh and a finite transform; a mesh placed
// by several instances is copied for each; placements are baked in; meshes
// without a polygon are dropped. Success gives at least one mesh. Failure
// gives one text for the user: a reader's error through `lookup`
// (`user_message`, after a "Failed to import" line on standard error), a
// mesh check's text, or "no meshes found".
std::expected<std::vector<MeshArrays>, std::string> load_scene_file(const std::filesystem::path& path,
                                                                    const TextLookup& lookup);

// The checks and baking of `load_scene_file` on a scene already read.
std::expected<std::vector<MeshArrays>, std::string> bake_scene(Scene scene);

}  // namespace tv::formatio
