/*
 * Builds a complete GLB file in memory: a JSON tree and a binary buffer grow together in a
 * Document and are packed at the end. Images are embedded before materials are written, because
 * materials look up the texture numbers that embedding records in ImageTable. External bindings
 * follow the materials, since they edit them in place. JSON arrays refer to each other by
 * position, so entries are appended and never reordered. The first failure ends the work and
 * returns an error instead of bytes.
 */
#include "formatio/export/gltf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#include "formatio/export/internal/gltf_parts.h"
#include "formatio/export/internal/object_order.h"
#include "formatio/export/internal/pixels.h"
#include "formatio/export/internal/png_encode.h"
#include "formatio/export/internal/scene_check.h"

// Follows glTF 2.0 (Khronos), GLB container and
// KHR_materials_emissive_strength. The JSON tree keeps object members sorted
// by name (nlohmann::json's default map), so the text depends only on the
// scene. Roughness and metalness images become generated metallic-roughness
// images (G = roughness, B = metalness) that follow the scene images.

namespace tv::formatio::gltf {
namespace {

using nlohmann::json;

// GLB stores its lengths in 32 bits, so this is the largest total a file can declare.
constexpr std::uint64_t kMaxGlb = std::numeric_limits<std::uint32_t>::max();
// A 12-byte file header plus two chunk headers of 8 bytes each, as build_glb writes them.
constexpr std::uint64_t kGlbOverhead = 28;

SceneIoError invalid(std::string text) { return scene_error(SceneIoError::Kind::InvalidExport, std::move(text)); }

// The images a document embeds: referenced scene images, then generated ones.
struct ImageTable {
    // Entry g has image number scene.images.size() + g wherever scene and generated images are
    // counted together.
    std::vector<SceneImage> generated;
    // Positions in generated; empty for a material with neither a roughness nor a metalness image.
    std::vector<std::optional<std::uint32_t>> generated_of_material;  // per material
    // Filled in by embed_image. A scene image that no directly embedded slot uses stays empty, and
    // texture_ref reports that as an error.
    std::vector<std::optional<std::uint32_t>> texture_of_image;       // scene images, then generated
};

// (u, v) places the sample in the image itself, v down from its top row:
// the generated image and its sources are all in file order, so no UV
// convention enters.
float red_sample(const SceneImage& image, float u, float v) {
    const auto x = std::min(static_cast<std::uint32_t>(std::floor(float(image.width) * u)), image.width - 1);
    const auto y = std::min(static_cast<std::uint32_t>(std::floor(float(image.height) * v)), image.height - 1);
    return image.pixels[x + std::size_t(image.width) * y][0];
}

SceneImage metallic_roughness(const Scene& scene, std::optional<std::uint32_t> roughness,
                              std::optional<std::uint32_t> metalness, std::size_t number) {
    // An empty source has no pixel to sample: it counts as missing.
    auto source = [&](std::optional<std::uint32_t> index) -> const SceneImage* {
        if (!index || scene.images[*index].pixels.empty()) return nullptr;
        return &scene.images[*index];
    };
    const SceneImage* r = source(roughness);
    const SceneImage* m = source(metalness);
    SceneImage out;
    out.name = "Metallic roughness " + std::to_string(number);
    // Each side takes the larger source, so 4 x 2 and 2 x 8 give 4 x 8. The 1 leaves one pixel
    // when both sources are missing.
    out.width = std::max({1u, r ? r->width : 0u, m ? m->width : 0u});
    out.height = std::max({1u, r ? r->height : 0u, m ? m->height : 0u});
    out.pixels.resize(std::size_t(out.width) * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // Samples at pixel centres, so a source of the same size is copied pixel for pixel: at
            // width 4, x = 1 gives u = 0.375, and 4 * 0.375 = 1.5 falls in column 1.
            const float u = (float(x) + 0.5f) / float(out.width);
            const float v = (float(y) + 0.5f) / float(out.height);
            // A missing source is written as 1. glTF multiplies texture and factor, so the
            // material's own factor then applies unchanged.
            out.pixels[x + std::size_t(out.width) * y] = {1.0f, r ? red_sample(*r, u, v) : 1.0f,
                                                          m ? red_sample(*m, u, v) : 1.0f, 1.0f};
        }
    }
    return out;
}

// References that the plan checks normally catch; without them a bad index
// would be read out of range here.
std::expected<void, SceneIoError> check_references(const Scene& scene,
                                                   const std::vector<ExternalTextureBinding>& bindings) {
    for (const SceneMaterial& material : scene.materials) {
        for (const auto& slot : {material.base_color_texture, material.emissive_texture, material.roughness_texture,
                                 material.metalness_texture, material.normal_texture, material.occlusion_texture}) {
            if (slot && *slot >= scene.images.size()) {
                return std::unexpected(invalid("material references a texture that was not embedded"));
            }
        }
    }
    for (const SceneImage& image : scene.images) {
        // Pixels are addressed as x + width * y, so a shorter list would be read past its end. An
        // image of zero size with no pixels passes.
        if (image.pixels.size() != std::size_t(image.width) * image.height) {
            return std::unexpected(invalid("image pixel count does not match its size"));
        }
    }
    for (const ExternalTextureBinding& binding : bindings) {
        if (binding.material >= scene.materials.size()) {
            return std::unexpected(invalid("external texture binding references a missing material"));
        }
    }
    return {};
}

// Decides which merged images are needed and creates their pixels; nothing is put into the
// document yet.
ImageTable plan_images(const Scene& scene) {
    ImageTable table;
    table.generated_of_material.resize(scene.materials.size());
    using Key = std::tuple<bool, std::uint32_t, bool, std::uint32_t>;
    std::map<Key, std::uint32_t> seen;
    for (std::size_t n = 0; n < scene.materials.size(); ++n) {
        const SceneMaterial& material = scene.materials[n];
        if (!material.roughness_texture && !material.metalness_texture) continue;
        // The flags keep a missing image apart from image 0, which value_or(0) alone would mix up.
        const Key key{material.roughness_texture.has_value(), material.roughness_texture.value_or(0),
                      material.metalness_texture.has_value(), material.metalness_texture.value_or(0)};
        // Materials with the same pair of sources share one generated image. The mapped value is
        // the position the image gets if it is new.
        auto [at, inserted] = seen.try_emplace(key, static_cast<std::uint32_t>(table.generated.size()));
        if (inserted) {
            table.generated.push_back(metallic_roughness(scene, material.roughness_texture, material.metalness_texture,
                                                         scene.images.size() + table.generated.size()));
        }
        table.generated_of_material[n] = at->second;
    }
    // All entries start empty. The size must cover both kinds of image because embed_image writes
    // by combined number.
    table.texture_of_image.resize(scene.images.size() + table.generated.size());
    return table;
}

// Returns where the bytes start, then fills with zeros to a multiple of 4: 5 bytes in an empty
// buffer make it 8 long. This keeps vertex data that follows aligned.
std::size_t append_padded(std::vector<std::uint8_t>& buffer, const std::vector<std::uint8_t>& bytes) {
    const std::size_t offset = buffer.size();
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    buffer.resize((buffer.size() + 3) / 4 * 4, 0);
    return offset;
}

struct Document {
    json root = json::object();
    std::vector<std::uint8_t> buffer;
};

std::expected<void, SceneIoError> embed_image(Document& doc, ImageTable& table, const SceneImage& image,
                                              std::size_t image_number) {
    const std::vector<std::uint8_t> rgba = internal::to_bytes(image.pixels, 4);
    auto png = internal::encode_png(rgba, image.width, image.height);
    if (!png) return std::unexpected(scene_error(SceneIoError::Kind::ImageExportError, png.error()));
    if (png->size() > kMaxGlb - doc.buffer.size()) return std::unexpected(invalid(kGlbTooLarge));
    const std::size_t offset = append_padded(doc.buffer, *png);
    // The reference stays valid while other members of the root are looked up, because the default
    // nlohmann::json object is a std::map.
    json& views = doc.root["bufferViews"];
    // The length is that of the PNG itself; the padding after it is not part of the view.
    views.push_back({{"buffer", 0}, {"byteLength", png->size()}, {"byteOffset", offset}});
    doc.root["images"].push_back({{"bufferView", views.size() - 1}, {"mimeType", "image/png"}, {"name", image.name}});
    json& textures = doc.root["textures"];
    textures.push_back({{"sampler", 0}, {"source", doc.root["images"].size() - 1}});
    // Skipped images make document and scene numbers differ: if scene image 0 is unused, image 1
    // may become texture 0. Materials therefore have to go through this table.
    table.texture_of_image[image_number] = static_cast<std::uint32_t>(textures.size() - 1);
    return {};
}

std::expected<void, SceneIoError> embed_images(Document& doc, ImageTable& table, const Scene& scene) {
    std::vector<bool> referenced(scene.images.size(), false);
    for (const SceneMaterial& material : scene.materials) {
        // Roughness and metalness are left out on purpose: they reach the file through the merged
        // images, and their sources are embedded only if another slot uses them too.
        for (const auto& slot : {material.base_color_texture, material.emissive_texture, material.normal_texture,
                                 material.occlusion_texture}) {
            if (slot) referenced[*slot] = true;
        }
    }
    for (std::size_t i = 0; i < scene.images.size(); ++i) {
        if (!referenced[i]) continue;
        if (auto done = embed_image(doc, table, scene.images[i], i); !done) return done;
    }
    for (std::size_t g = 0; g < table.generated.size(); ++g) {
        if (auto done = embed_image(doc, table, table.generated[g], scene.images.size() + g); !done) return done;
    }
    return {};
}

std::expected<json, SceneIoError> texture_ref(const ImageTable& table, std::size_t image) {
    if (!table.texture_of_image[image]) {
        return std::unexpected(invalid("material references a texture that was not embedded"));
    }
    return json{{"index", *table.texture_of_image[image]}};
}

std::expected<json, SceneIoError> material_object(const SceneMaterial& material, const ImageTable& table, std::size_t n,
                                                  std::size_t scene_image_count) {
    json pbr = {{"baseColorFactor",
                 {double(material.base_color[0]), double(material.base_color[1]), double(material.base_color[2]),
                  double(material.base_color[3])}},
                {"metallicFactor", double(material.metalness)},
                {"roughnessFactor", double(material.roughness)}};
    json out = json::object();
    // An empty slot counts as success and writes no key. False means only that the image has no
    // texture number; the error text is made once, further down.
    auto set_ref = [&](json& where, const char* key, std::optional<std::uint32_t> image) -> bool {
        if (!image) return true;
        auto ref = texture_ref(table, *image);
        if (!ref) return false;
        where[key] = std::move(*ref);
        return true;
    };
    bool ok = set_ref(pbr, "baseColorTexture", material.base_color_texture);
    if (table.generated_of_material[n]) {
        // Generated images are numbered after the scene's: with 3 scene images, generated image 1
        // is number 4.
        ok = ok && set_ref(pbr, "metallicRoughnessTexture", scene_image_count + *table.generated_of_material[n]);
    }
    // glTF limits emissive factors to 1, so brighter values are divided by the largest channel,
    // which moves into the strength: 2, 4, 1 becomes 0.5, 1, 0.25 with strength 4. Starting from 1
    // leaves dimmer colours unscaled and rules out division by zero.
    const auto& e = material.emissive;
    // fmax ignores NaN.
    const float m = std::fmax(std::fmax(1.0f, e[0]), std::fmax(e[1], e[2]));
    // Written this way, a NaN channel counts as emission. When all channels are zero and there is
    // no texture, the factor is omitted, as zero is glTF's default.
    const bool any_emission = !(e[0] == 0.0f) || !(e[1] == 0.0f) || !(e[2] == 0.0f);
    if (any_emission || material.emissive_texture) {
        out["emissiveFactor"] = {double(e[0] / m), double(e[1] / m), double(e[2] / m)};
    }
    if (m > 1.0f) out["extensions"] = {{"KHR_materials_emissive_strength", {{"emissiveStrength", double(m)}}}};
    ok = ok && set_ref(out, "emissiveTexture", material.emissive_texture);
    ok = ok && set_ref(out, "normalTexture", material.normal_texture);
    ok = ok && set_ref(out, "occlusionTexture", material.occlusion_texture);
    if (!ok) return std::unexpected(invalid("material references a texture that was not embedded"));
    out["pbrMetallicRoughness"] = std::move(pbr);
    return out;
}

// Needs the materials array to be filled already, and relies on check_references for the material
// numbers. A binding replaces an embedded texture in the same slot.
void bind_external(Document& doc, const std::vector<ExternalTextureBinding>& bindings) {
    std::map<std::string, std::size_t> texture_of_name;
    for (const ExternalTextureBinding& binding : bindings) {
        // Bindings with the same file name share one image and one texture. The 0 only holds the
        // place until the texture number is known.
        auto [at, inserted] = texture_of_name.try_emplace(binding.file_name, 0);
        if (inserted) {
            // An image with a uri keeps its bytes outside the GLB, so no buffer view is written.
            doc.root["images"].push_back({{"uri", percent_encode(binding.file_name)}});
            doc.root["textures"].push_back({{"sampler", 0}, {"source", doc.root["images"].size() - 1}});
            at->second = doc.root["textures"].size() - 1;
        }
        json& material = doc.root["materials"][binding.material];
        const json ref = {{"index", at->second}};
        switch (binding.kind) {
            case ExportTextureKind::ColorMap: material["pbrMetallicRoughness"]["baseColorTexture"] = ref; break;
            case ExportTextureKind::NormalMap: material["normalTexture"] = ref; break;
            case ExportTextureKind::OcclusionMap: material["occlusionTexture"] = ref; break;
        }
    }
}

bool uses_emissive_strength(const json& materials) {
    return std::any_of(materials.begin(), materials.end(), [](const json& material) {
        // On a const json, operator[] must not be given a missing key, so each lookup is preceded
        // by contains.
        return material.contains("extensions") && material["extensions"].contains("KHR_materials_emissive_strength");
    });
}

std::expected<void, SceneIoError> write_meshes(Document& doc, const Scene& scene) {
    for (const MeshArrays& mesh : scene.meshes) {
        // The limit covers the buffer, including the images already in it, but not the JSON text,
        // whose length is unknown until the end. build_glb checks the full sum.
        auto primitives =
            write_buffers(mesh, doc.buffer, doc.root["bufferViews"], doc.root["accessors"], kMaxGlb - kGlbOverhead);
        if (!primitives) return std::unexpected(primitives.error());
        doc.root["meshes"].push_back({{"name", mesh.name}, {"primitives", std::move(*primitives)}});
    }
    return {};
}

std::expected<void, SceneIoError> write_nodes(Document& doc, const Scene& scene) {
    return internal::for_each_export_object(scene, [&](const internal::ExportObject& object) {
        json matrix = json::array();
        // Values keep their stored order, which glTF reads column by column.
        for (float v : *object.transform) matrix.push_back(double(v));
        doc.root["nodes"].push_back(
            {{"matrix", std::move(matrix)}, {"mesh", object.mesh_index}, {"name", object.name}});
        return std::expected<void, SceneIoError>{};
    });
}

}  // namespace

// Gives the whole file size, or nothing if it does not fit: 5 bytes of JSON and 8 of binary give
// 28 + 8 + 8 = 44. Only the JSON is rounded up, so the binary part must already be a multiple of
// 4.
std::optional<std::uint32_t> glb_length(std::uint64_t json_length, std::uint64_t binary_length) {
    // Each part below 2^32 keeps the sum far from 64-bit overflow.
    if (json_length > kMaxGlb || binary_length > kMaxGlb) return std::nullopt;
    const std::uint64_t total = kGlbOverhead + (json_length + 3) / 4 * 4 + binary_length;
    if (total > kMaxGlb) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

// Works on UTF-8 bytes, so a space becomes %20 and a two-byte letter becomes two escapes. A slash
// is escaped as well, which keeps the name a single path segment.
std::string percent_encode(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would give a negative index into kHex.
    for (const unsigned char c : name) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, SceneIoError> build_glb(const std::string& json_text,
                                                                 const std::vector<std::uint8_t>& binary) {
    const auto total = glb_length(json_text.size(), binary.size());
    if (!total) return std::unexpected(invalid(kGlbTooLarge));
    // glb_length has accepted both sizes, so neither cast below can lose bits.
    const std::uint32_t json_chunk = static_cast<std::uint32_t>((json_text.size() + 3) / 4 * 4);
    const std::uint32_t binary_chunk = static_cast<std::uint32_t>(binary.size());
    std::vector<std::uint8_t> out;
    out.reserve(*total);
    auto put_u32 = [&](std::uint32_t v) {
        // Shifting writes the low byte first, as GLB requires, whatever the host's byte order.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put_text = [&](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
    put_text("glTF");
    put_u32(2);
    put_u32(*total);
    put_u32(json_chunk);
    put_text("JSON");
    put_text(json_text);
    // JSON is padded with spaces because zero bytes would not be valid JSON text.
    out.resize(out.size() + (json_chunk - json_text.size()), ' ');
    put_u32(binary_chunk);
    // The explicit length keeps the closing NUL, which is part of the chunk type; without it the
    // view would stop after three characters.
    put_text(std::string_view("BIN\0", 4));
    out.insert(out.end(), binary.begin(), binary.end());
    return out;
}

std::expected<std::vector<std::uint8_t>, SceneIoError> write_document(
    const Scene& scene, const std::vector<ExternalTextureBinding>& external_bindings) {
    // Must come first: the later steps index images and materials without checking ranges again.
    if (auto checked = check_scene_for_export(scene); !checked) return std::unexpected(checked.error());
    if (auto checked = check_references(scene, external_bindings); !checked) return std::unexpected(checked.error());
    ImageTable images = plan_images(scene);
    Document doc;
    for (const char* key : {"accessors", "bufferViews", "images", "materials", "meshes", "nodes", "textures"}) {
        doc.root[key] = json::array();
    }
    doc.root["asset"] = {{"generator", "formatio glTF exporter"}, {"version", "2.0"}};
    // The only sampler; each texture refers to it as sampler 0.
    doc.root["samplers"] =
        json::array({{{"magFilter", 9729}, {"minFilter", 9987}, {"wrapS", 10497}, {"wrapT", 10497}}});
    if (auto done = embed_images(doc, images, scene); !done) return std::unexpected(done.error());
    if (auto done = write_meshes(doc, scene); !done) return std::unexpected(done.error());
    for (std::size_t n = 0; n < scene.materials.size(); ++n) {
        auto material = material_object(scene.materials[n], images, n, scene.images.size());
        if (!material) return std::unexpected(material.error());
        doc.root["materials"].push_back(std::move(*material));
    }
    bind_external(doc, external_bindings);
    if (auto done = write_nodes(doc, scene); !done) return std::unexpected(done.error());
    // Each node is listed as a root of the single scene, as nodes have no children here.
    json node_numbers = json::array();
    for (std::size_t i = 0; i < doc.root["nodes"].size(); ++i) node_numbers.push_back(i);
    doc.root["scene"] = 0;
    // A scene may not hold an empty node list, so without nodes it is written as an empty object.
    doc.root["scenes"] =
        json::array({node_numbers.empty() ? json::object() : json{{"nodes", std::move(node_numbers)}}});
    // A buffer without a uri stands for the GLB's binary chunk.
    if (!doc.buffer.empty()) doc.root["buffers"] = json::array({{{"byteLength", doc.buffer.size()}}});
    // glTF requires each extension in use to be declared at the top level, so this has to wait
    // until all materials are written.
    if (uses_emissive_strength(doc.root["materials"])) {
        doc.root["extensionsUsed"] = json::array({"KHR_materials_emissive_strength"});
    }
    // glTF allows no empty top-level arrays.
    for (const char* key : {"accessors", "bufferViews", "images", "materials", "meshes", "nodes", "textures"}) {
        // Only arrays that never received an entry are removed, so no reference by number can be
        // left pointing at nothing.
        if (doc.root[key].empty()) doc.root.erase(key);
    }
    // Names from imported files may hold invalid UTF-8: replaced, not thrown.
    const std::string text = doc.root.dump(-1, ' ', false, json::error_handler_t::replace);
    return build_glb(text, doc.buffer);
}

}  // namespace tv::formatio::gltf
