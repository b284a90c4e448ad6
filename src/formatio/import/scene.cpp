/*
 * Turns a SceneIoError into its log, display and user texts by way of one constant table with a
 * row per error kind. The kind's number selects the row, and the payload, taken from the error's
 * text or version or from a fixed sentence, fills the row's single gap. The display and debug
 * forms are built from the table alone, while the user's message also goes through a translation
 * lookup that the caller passes in. Nothing here changes shared state.
 */
#include "formatio/import/scene.h"

#include <fmt/format.h>

#include "base/placeholders.h"

namespace tv::formatio {
namespace {

using Kind = SceneIoError::Kind;

struct VariantTexts {
    std::string_view name;
    std::string_view display;  // "{}" takes the payload
    std::string_view key;
    std::string_view english;
    std::string_view placeholder;  // name inside "%{...}", empty when none
};

// Rows stand in the order of SceneIoError::Kind, because texts() indexes by the enumerator's
// value: InvalidObj is 4 and finds the fifth row. A new kind needs its row at the same position.
constexpr VariantTexts kTexts[] = {
    {"IoError", "scene filesystem error: {}", "scene_io.io_error", "File read/write error: %{details}", "details"},
    {"FormatError", "failed to format scene data: {}", "scene_io.format_error", "Data formatting error: %{details}",
     "details"},
    {"ImageExportError", "scene conversion failed: {}", "scene_io.image_export_error",
     "Image export failed: %{details}", "details"},
    {"ExternalDependencyUnavailable", "external dependency is unavailable: {}",
     "scene_io.external_dependency_unavailable", "Required dependency unavailable: %{dependency}", "dependency"},
    {"InvalidObj", "invalid OBJ data: {}", "scene_io.invalid_obj", "Invalid OBJ file: %{details}", "details"},
    {"UnsupportedFormat", "unsupported scene format", "scene_io.unsupported_format", "Unsupported file format", ""},
    {"PreviewFileLimit", "asset exceeds preview file budget", "", "Asset is too large to preview", ""},
    {"UnsupportedGltfExtensions", "unsupported glTF extensions: {}", "scene_io.unsupported_gltf_extensions",
     "Unsupported glTF extensions: %{extensions}", "extensions"},
    {"UnsupportedGltfVersion", "unsupported glTF version: {}", "scene_io.unsupported_gltf_version",
     "Unsupported glTF version %{version}; only glTF 2.0 is supported", "version"},
    {"InvalidDirectory", "invalid scene data", "scene_io.invalid_directory", "Invalid directory", ""},
    {"InvalidExport", "invalid export: {}", "", "", ""},
    {"InvalidGltf", "invalid glTF data: {}", "scene_io.invalid_gltf", "Invalid glTF file: %{details}", "details"},
    {"InvalidStl", "invalid STL data: {}", "scene_io.invalid_stl", "Invalid STL file: %{details}", "details"},
};

const VariantTexts& texts(const SceneIoError& error) { return kTexts[static_cast<std::size_t>(error.kind)]; }

constexpr std::string_view kFormatFailure = "an error occurred when formatting an argument";

// The value that fills the variant's one placeholder.
std::string payload(const SceneIoError& error) {
    switch (error.kind) {
        // The error's own text is ignored for this kind; the fixed sentence takes its place.
        case Kind::FormatError: return std::string(kFormatFailure);
        case Kind::UnsupportedGltfVersion: return std::to_string(error.version);
        default: return error.text;
    }
}

// Goes by the display text, not by `placeholder`: InvalidExport has a payload though its
// placeholder is empty.
bool has_payload(const SceneIoError& error) { return texts(error).display.find("{}") != std::string_view::npos; }

}  // namespace

std::string display_text(const SceneIoError& error) {
    if (!has_payload(error)) return std::string(texts(error).display);
    // The format string is chosen at run time, so fmt cannot check it at compile time. Braces
    // inside the payload are not parsed again.
    return fmt::format(fmt::runtime(texts(error).display), payload(error));
}

std::string debug_text(const SceneIoError& error) {
    if (!has_payload(error)) return std::string(texts(error).name);
    // The version prints bare, as in UnsupportedGltfVersion(1); other payloads are quoted and
    // escaped by {:?}, as in InvalidObj("bad face").
    if (error.kind == Kind::UnsupportedGltfVersion) return fmt::format("{}({})", texts(error).name, error.version);
    return fmt::format("{}({:?})", texts(error).name, payload(error));
}

std::string_view ui_key(const SceneIoError& error) { return texts(error).key; }

std::string_view english_template(const SceneIoError& error) { return texts(error).english; }

std::string looked_up_text(const TextLookup& lookup, base::TranslatableText text,
                           std::span<const std::pair<std::string_view, std::string>> values) {
    // An empty std::function throws when called, so a missing lookup counts as finding nothing.
    std::optional<std::string> found = lookup ? lookup(text.key) : std::nullopt;
    return base::fill_placeholders(found ? *found : std::string(text.english), values);
}

std::string user_message(const SceneIoError& error, const TextLookup& lookup) {
    // This kind and InvalidExport have no key, so both return before the lookup.
    if (error.kind == Kind::PreviewFileLimit) return std::string(texts(error).english);
    if (error.kind == Kind::InvalidExport) return error.text;
    const VariantTexts& variant = texts(error);
    std::optional<std::string> found = lookup ? lookup(variant.key) : std::nullopt;
    // Falls back to the key, not to the English template as looked_up_text does.
    std::string text = found ? std::move(*found) : std::string(variant.key);
    if (variant.placeholder.empty()) return text;
    const std::pair<std::string_view, std::string> values[] = {{variant.placeholder, payload(error)}};
    return base::fill_placeholders(text, values);
}

}  // namespace tv::formatio
