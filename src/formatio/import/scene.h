#pragma once

// The in-memory scene that every mesh reader produces: polygon meshes, the
// materials and images they reference, and the instances that place meshes
// with a 4x4 transform. Also the error of the readers, `SceneIoError`, with
// its display, debug and user texts.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/translatable_text.h"

#include "formatio/import/read_reason.h"
#include "target/mesh_arrays.h"

namespace tv::formatio {

using target::MeshArrays;

// The largest coordinate magnitude an import accepts. Picking, snapping,
// the hierarchies and the renderer square distances and sum positions in
// 32-bit floats (at most about 3.4e38); from points within this bound those
// stay finite with room to spare. Farther points are refused, not moved.
inline constexpr float kFarthestCoordinate = 1e18f;
// A finite coordinate of `p` lies beyond kFarthestCoordinate (the loader's
// finiteness check refuses the others).
inline bool beyond_farthest(const base::Vec3& p) {
    const auto far = [](float c) { return std::isfinite(c) && std::abs(c) > kFarthestCoordinate; };
    return far(p.x) || far(p.y) || far(p.z);
}
using target::SceneInstance;

enum class ColorSpace : std::uint8_t { Linear = 0, Srgb = 1 };
enum class AlphaMode : std::uint8_t { Straight = 0, Premultiplied = 1 };

struct SceneMaterial {
    std::optional<std::uint32_t> base_color_texture;  // index into Scene::images
    std::optional<std::uint32_t> emissive_texture;
    std::optional<std::uint32_t> roughness_texture;  // red channel
    std::optional<std::uint32_t> metalness_texture;  // red channel
    std::optional<std::uint32_t> normal_texture;     // tangent space
    std::optional<std::uint32_t> occlusion_texture;
    std::array<float, 4> base_color{1, 1, 1, 1};
    std::array<float, 3> emissive{0, 0, 0};
    float emissive_strength = 0.0f;
    float roughness = 0.0f;  // 0 to 1
    float metalness = 0.0f;  // 0 to 1

    friend bool operator==(const SceneMaterial&, const SceneMaterial&) = default;
};

struct SceneImage {
    std::string name;
    std::vector<std::array<float, 4>> pixels;  // RGBA, pixel (x, y) at x + width * y
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<ColorSpace> color_space;
    std::optional<AlphaMode> alpha;

    friend bool operator==(const SceneImage&, const SceneImage&) = default;
};

struct Scene {
    std::string name;
    std::vector<MeshArrays> meshes;
    std::vector<SceneMaterial> materials;  // addressed by MeshArrays::material_indices
    std::vector<SceneImage> images;        // addressed by the texture slots of SceneMaterial
    std::vector<SceneInstance> instances;
};

// The error of scene readers and writers. `kind` picks the variant; `text`
// carries the payload of the text variants (and the operating system's
// message for IoError), `version` that of UnsupportedGltfVersion. A reader
// also says why in `reason`; `detail` says it in words (what was wrong and
// at which line, byte or element) for the variants whose own text does not,
// such as UnsupportedFormat and InvalidDirectory.
struct SceneIoError {
    enum class Kind : std::uint8_t {
        IoError,
        FormatError,
        ImageExportError,
        ExternalDependencyUnavailable,
        InvalidObj,
        UnsupportedFormat,
        PreviewFileLimit,
        UnsupportedGltfExtensions,
        UnsupportedGltfVersion,
        InvalidDirectory,
        InvalidExport,
        // Added to the eleven above: a glTF document that is not valid JSON,
        // and an ASCII STL number that cannot be read.
        InvalidGltf,
        InvalidStl,
    };

    Kind kind = Kind::UnsupportedFormat;
    std::string text;
    std::uint32_t version = 0;
    ReadReason reason;
    std::string detail;
    std::size_t line = 0;  // the text line a reader refused, when it says one

    friend bool operator==(const SceneIoError&, const SceneIoError&) = default;
};

inline SceneIoError scene_error(SceneIoError::Kind kind, std::string text = {}) {
    return {kind, std::move(text), 0, {}, {}};
}

// A reader's refusal: the variant, its payload text, the reader's reason and
// the detail line.
inline SceneIoError refusal(SceneIoError::Kind kind, ReadReason reason, std::string text, std::string detail = {}) {
    return {kind, std::move(text), 0, reason, std::move(detail)};
}

// "scene filesystem error: ...", "invalid OBJ data: ...", "unsupported scene
// format", ...: the text embedded in other messages.
std::string display_text(const SceneIoError& error);

// The variant's name and its payload in parentheses ("InvalidObj(line 3:
// ...)", "UnsupportedFormat"); what the loader logs.
std::string debug_text(const SceneIoError& error);

// The translation key ("scene_io.invalid_obj"), empty for PreviewFileLimit
// and InvalidExport, which are not translated.
std::string_view ui_key(const SceneIoError& error);

// The English template of the key, with its "%{name}" placeholder.
std::string_view english_template(const SceneIoError& error);

// Looks a translation key up in the active language; nothing when the
// catalog has no text for it.
using TextLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The text shown to the user: the looked-up template of the error's key (the
// key itself when the lookup finds nothing) with its placeholder filled.
std::string user_message(const SceneIoError& error, const TextLookup& lookup);

// `text` in the language of `lookup` (its English when the lookup finds
// nothing), its "%{name}" placeholders filled from `values`.
std::string looked_up_text(const TextLookup& lookup, base::TranslatableText text,
                           std::span<const std::pair<std::string_view, std::string>> values = {});

}  // namespace tv::formatio
