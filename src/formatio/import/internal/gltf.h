#pragma once

// The stages of the glTF reader: the document and its binary data, the
// primitives of its meshes, and the node walk that places them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "formatio/import/internal/bake.h"
#include "formatio/import/scene.h"

namespace tv::formatio::gltf {

using Json = nlohmann::json;

// The member `key` of an object, nothing for a missing key or a non-object.
inline const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// "An integer" of glTF fields: a number written without sign, fraction or
// exponent (4.0, "4" and -4 are not).
inline bool is_integer(const Json* value) { return value && value->is_number_unsigned(); }

// JSON nesting deeper than this is refused before the tree is built.
constexpr std::size_t kMaxJsonDepth = 128;

// A parsed asset: the document tree, with every used buffer view rewritten to
// address `binary` (its "buffer" 0, its "byteOffset" from the start of
// `binary`). `binary` is `owned`, or a GLB's binary chunk within the file's
// bytes when that is the only buffer read.
struct Document {
    Json tree;
    std::vector<std::uint8_t> owned;
    std::span<const std::uint8_t> binary;
};

// The file's bytes as a GLB container or JSON text, its version and required
// extensions checked and the buffers that mesh primitives use loaded (data
// URIs, files inside `path`'s folder, the GLB binary chunk). The document may
// point into `bytes`, which must outlive it.
std::expected<Document, SceneIoError> read_document(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& path);

// One JSON value with the nesting limit; errors end " at line L column C".
std::expected<Json, std::string> parse_json(std::string_view text);

// "2.0" passes; otherwise UnsupportedGltfVersion with the major version (0
// when unreadable) or InvalidDirectory without a string "asset.version".
base::Status<SceneIoError> check_asset_version(const Json& root);

// The refused names of "extensionsRequired" joined with ", ", empty when none.
std::string unsupported_required_extensions(const Json& root);

// "data:" URIs decoded (base64 or percent-encoded), other URIs read from the
// folder of `path` and never outside it; of a file, no more than the
// buffer's `byte_length` is read.
std::expected<std::vector<std::uint8_t>, SceneIoError> load_buffer_uri(const std::filesystem::path& path,
                                                                       const std::string& uri,
                                                                       std::uint64_t byte_length);

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

// The primitives read from "meshes", and for each glTF mesh the positions of
// its primitives in that list.
struct Primitives {
    std::vector<MeshArrays> records;
    std::vector<std::vector<std::uint32_t>> mesh_lists;
};

Primitives read_primitives(const Document& document);

// Node placement and assembly: one mesh per (node of the chosen scene,
// primitive) with the node's world matrix baked in.
std::vector<MeshArrays> instance_primitives(const Json& root, Primitives primitives);

}  // namespace tv::formatio::gltf
