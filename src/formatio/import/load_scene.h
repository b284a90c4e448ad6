#pragma once

// The one loader behind every import: picks the reader by the file's
// extension, checks the scene, bakes every placement into its mesh and
// hands back plain meshes.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "base/work_progress.h"
#include "formatio/import/read_reason.h"
#include "formatio/import/scene.h"

namespace tv::formatio {

enum class SceneFormat : std::uint8_t { Gltf, Fbx, Obj, Stl };

// `text` with each broken UTF-8 sequence replaced by U+FFFD: names taken
// from files (mesh names, file names) before they name document objects,
// which documents store as UTF-8.
std::string valid_utf8(std::string_view text);

// The reader for the path's lower-cased extension: glb, vrm, gltf, fbx, obj
// or stl; nothing for any other, a missing or an empty one.
std::optional<SceneFormat> scene_format_of(const std::filesystem::path& path);

// Why a load failed: the text for the user and, for a reader's refusal, its
// reason and the detail line that says what was wrong where the text does
// not ("Unsupported file format" / "line 3: the first line does not ...").
struct LoadFailure {
    std::string text;
    std::string detail;
    ReadReason reason;
    bool cancelled = false;  // stopped by the caller's cancel flag; no reader refused

    friend bool operator==(const LoadFailure&, const LoadFailure&) = default;
};

// Reads and checks: every mesh must hold consistent arrays with finite
// positions and every instance a mesh and a finite transform; a mesh placed
// by several instances is copied for each; placements are baked in; meshes
// without a polygon are dropped. Success gives at least one mesh. Failure
// gives one text for the user: a reader's error through `lookup`
// (`user_message`, after a "Failed to import" line on standard error), a
// mesh check's text, or "no meshes found". Progress runs from 0 to 1 over
// the read (per batch of the file's bytes, then once parsed) and the
// checks; a cancel seen at one of those points fails with `cancelled` set
// and keeps nothing it read.
std::expected<std::vector<MeshArrays>, LoadFailure> load_scene_file(const std::filesystem::path& path,
                                                                    const TextLookup& lookup,
                                                                    const base::WorkProgress& progress = {});

// The checks and baking of `load_scene_file` on a scene already read. Mesh
// names come out as valid UTF-8: they name document objects, and a file may
// hold any bytes (each broken sequence becomes U+FFFD).
std::expected<std::vector<MeshArrays>, std::string> bake_scene(Scene scene);

}  // namespace tv::formatio
