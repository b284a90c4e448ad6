/*
 * Checks the GLB writer at the level of bytes and JSON. Most tests build a small scene, pass it to
 * write, which runs write_document and cuts the result into its JSON and binary chunks, and then
 * follow accessors or image views into the binary part. Container lengths, padding and the size
 * limit are tested on the lower-level functions directly, since files near 4 GiB would be
 * impractical to build. The last test sends a document back through the reader.
 */
#include "formatio/export/gltf_writer.h"

#include <png.h>

#include <cstring>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/normalize.h"
#include "fixtures.h"
#include "formatio/export/internal/gltf_parts.h"
#include "formatio/import/gltf_reader.h"
#include "support/uv_gradient.h"

namespace tv::formatio::gltf {
namespace {

using nlohmann::json;
using test::instance;
using test::unit_quad;

// Copies the bytes, so the offset need not be aligned. The value is read in the host's byte order,
// which matches the file's on a little-endian machine. The caller must keep offset + 4 within the
// vector.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// The container's pieces, checked as they are split.
struct Glb {
    // The text is kept beside the parsed document because golden comparisons depend on its exact
    // characters, such as 1.0 rather than 1.
    std::string json_text;
    json doc;
    std::vector<std::uint8_t> bin;
};

// The file header takes 12 bytes and a chunk header 8, so the JSON starts at byte 20 and the
// binary chunk's header follows it directly. The checks are EXPECTs, so a wrong field is reported
// and splitting goes on.
Glb split(const std::vector<std::uint8_t>& bytes) {
    Glb out;
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "glTF");
    EXPECT_EQ(u32_at(bytes, 4), 2u);
    EXPECT_EQ(u32_at(bytes, 8), bytes.size());
    const std::uint32_t json_length = u32_at(bytes, 12);
    // The stored length includes the padding. The binary chunk's header starts right after it, so
    // a length that is not a multiple of four would misalign that header.
    EXPECT_EQ(json_length % 4, 0u);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "JSON");
    out.json_text.assign(bytes.begin() + 20, bytes.begin() + 20 + json_length);
    const std::size_t bin_at = 20 + json_length;
    const std::uint32_t bin_length = u32_at(bytes, bin_at);
    // Compared as four raw bytes because the tag ends in a zero byte, where a C string comparison
    // would stop.
    EXPECT_EQ(std::memcmp(bytes.data() + bin_at + 4, "BIN\0", 4), 0);
    // The binary chunk must reach exactly to the end of the file, with nothing after it.
    EXPECT_EQ(bytes.size(), bin_at + 8 + bin_length);
    out.bin.assign(bytes.begin() + bin_at + 8, bytes.end());
    // Parsing accepts the trailing padding spaces as JSON whitespace. They are removed from the
    // text afterwards, so expected strings do not depend on the padding.
    out.doc = json::parse(out.json_text);
    while (!out.json_text.empty() && out.json_text.back() == ' ') out.json_text.pop_back();
    return out;
}

// Every scene written through here also passes the container checks in split. A refused scene
// fails the test with the writer's message and gives an empty Glb.
Glb write(const Scene& scene, const std::vector<ExternalTextureBinding>& bindings = {}) {
    auto bytes = write_document(scene, bindings);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().text);
    return bytes ? split(*bytes) : Glb{};
}

// Goes from accessor to buffer view to bytes and returns the whole view, ignoring the accessor's
// own count and offset. That works while an accessor has a tightly packed view to itself, as in
// the golden document: 72 bytes read as three floats give 6 values. T must match the stored
// element type.
template <class T>
std::vector<T> view_values(const Glb& glb, std::size_t accessor) {
    const json& view = glb.doc["bufferViews"][glb.doc["accessors"][accessor]["bufferView"].get<std::size_t>()];
    std::vector<T> out(view["byteLength"].get<std::size_t>() / sizeof(T));
    std::memcpy(out.data(), glb.bin.data() + view["byteOffset"].get<std::size_t>(), out.size() * sizeof(T));
    return out;
}

// RGBA bytes of an embedded PNG image.
std::vector<std::uint8_t> decode_image(const Glb& glb, std::size_t image, std::uint32_t& width, std::uint32_t& height) {
    const json& view = glb.doc["bufferViews"][glb.doc["images"][image]["bufferView"].get<std::size_t>()];
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&decoded, glb.bin.data() + view["byteOffset"].get<std::size_t>(),
                                                 view["byteLength"].get<std::size_t>()));
    // The output format is set after the header has been read and before the size is computed,
    // since PNG_IMAGE_SIZE depends on it. The pixels then come out as four bytes each, whatever
    // the layout in the file.
    decoded.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
    EXPECT_TRUE(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr));
    width = decoded.width;
    height = decoded.height;
    return pixels;
}

// The quad becomes two triangles with six unshared vertices. The views take 72, 72, 48, 96 and 24
// bytes, 312 in all, and each offset is the sum of the lengths before it. With no instances in the
// scene, the mesh still gets a node with the identity matrix.
TEST(GltfWriter, QuadWithoutMaterialsGoldenDocument) {
    Scene scene;
    scene.meshes = {unit_quad()};
    const Glb glb = write(scene);
    EXPECT_EQ(
        glb.json_text,
        R"({"accessors":[{"bufferView":0,"componentType":5126,"count":6,"max":[1.0,1.0,0.0],"min":[0.0,0.0,0.0],)"
        R"("type":"VEC3"},{"bufferView":1,"componentType":5126,"count":6,"type":"VEC3"},{"bufferView":2,)"
        R"("componentType":5126,"count":6,"type":"VEC2"},{"bufferView":3,"componentType":5126,"count":6,)"
        R"("type":"VEC4"},{"bufferView":4,"componentType":5125,"count":6,"type":"SCALAR"}],)"
        R"("asset":{"generator":"formatio glTF exporter","version":"2.0"},"bufferViews":[)"
        R"({"buffer":0,"byteLength":72,"byteOffset":0,"target":34962},)"
        R"({"buffer":0,"byteLength":72,"byteOffset":72,"target":34962},)"
        R"({"buffer":0,"byteLength":48,"byteOffset":144,"target":34962},)"
        R"({"buffer":0,"byteLength":96,"byteOffset":192,"target":34962},)"
        R"({"buffer":0,"byteLength":24,"byteOffset":288,"target":34963}],"buffers":[{"byteLength":312}],)"
        R"("meshes":[{"name":"Quad","primitives":[{"attributes":{"COLOR_0":3,)"
        R"("NORMAL":1,"POSITION":0,"TEXCOORD_0":2},"indices":4,"mode":4}]}],"nodes":[{"matrix":[1.0,0.0,)"
        R"(0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0],"mesh":0,"name":"Quad"}],"samplers":[)"
        R"({"magFilter":9729,"minFilter":9987,"wrapS":10497,"wrapT":10497}],"scene":0,"scenes":[{"nodes":[0]}]})");
    using V3 = std::array<float, 3>;
    // Corners 0, 1, 2, 3 are split as a fan from the first: 0, 1, 2 and then 0, 2, 3.
    EXPECT_EQ(view_values<V3>(glb, 0),
              (std::vector<V3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    // The mesh has no normals, UVs or colours, so the writer fills in +Y, zero and opaque white.
    // The UV default stays at zero and is not flipped to one.
    EXPECT_EQ(view_values<V3>(glb, 1), std::vector<V3>(6, V3{0, 1, 0}));
    EXPECT_EQ(view_values<float>(glb, 2), std::vector<float>(12, 0.0f));
    EXPECT_EQ(view_values<float>(glb, 3), std::vector<float>(24, 1.0f));
    EXPECT_EQ(view_values<std::uint32_t>(glb, 4), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(GltfWriter, CornerAttributesFlipV) {
    MeshArrays mesh = unit_quad();
    mesh.face_sizes = {3};
    mesh.indices = {0, 1, 2};
    mesh.uvs = std::vector<base::Vec2>{{0.25f, 0.75f}, {1, 0}, {0, 1}};
    // There are four colours but three corners. The last colour belongs to a vertex that no corner
    // uses, so it must not appear in the output.
    mesh.colors = std::vector<std::array<float, 4>>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 0}};
    Scene scene;
    scene.meshes = {mesh};
    const Glb glb = write(scene);
    const json& attributes = glb.doc["meshes"][0]["primitives"][0]["attributes"];
    // The writer stores 1 - v: 0.75 becomes 0.25, 0 becomes 1 and 1 becomes 0, while u is
    // unchanged.
    EXPECT_EQ(view_values<float>(glb, attributes["TEXCOORD_0"]), (std::vector<float>{0.25f, 0.25f, 1, 1, 0, 0}));
    EXPECT_EQ(view_values<float>(glb, attributes["COLOR_0"]), (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}));
}

// A tangent frame as the bake makes it (T along dP/du, w * cross(N, T)
// along dP/dv, v growing up the image) must come out as glTF defines it:
// T along dP/du of the file's TEXCOORD_0 and cross(N, T) * w along the
// direction in which the file's v falls, which is up the image too.
TEST(GltfWriter, TangentFramesFollowTheFilesOwnTexcoords) {
    struct Row {
        const char* name;
        std::array<base::Vec2, 3> uvs;
    };
    // The second row is the first with u replaced by 1 - u. That reverses the tangent but not the
    // direction of growing v, so w is +1 in the first row and -1 in the second.
    const Row rows[] = {
        {"keeps orientation", {{{0.1f, 0.2f}, {0.9f, 0.3f}, {0.4f, 0.8f}}}},
        {"mirrored", {{{0.9f, 0.2f}, {0.1f, 0.3f}, {0.6f, 0.8f}}}},
    };
    const std::array<base::Vec3, 3> positions = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
    const base::Vec3 normal{0, 0, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const test_support::UvGradient ours = test_support::uv_gradient(positions, row.uvs);
        const base::Vec3 t = base::normalize_or_self(ours.du);
        // Picks the sign that turns cross(N, T) towards growing v. The UVs are skewed, so the two
        // directions need not be parallel and only the sign of the dot product counts.
        const float w = base::dot(base::cross(normal, t), ours.dv) > 0 ? 1.0f : -1.0f;
        MeshArrays mesh = unit_quad();
        mesh.face_sizes = {3};
        mesh.indices = {0, 1, 2};
        mesh.uvs = std::vector<base::Vec2>(row.uvs.begin(), row.uvs.end());
        mesh.normals = std::vector<base::Vec3>(3, normal);
        mesh.tangents = std::vector<std::array<float, 4>>(3, {t.x, t.y, t.z, w});
        Scene scene;
        scene.meshes = {mesh};
        const Glb glb = write(scene);
        const json& attributes = glb.doc["meshes"][0]["primitives"][0]["attributes"];
        const std::vector<float> uv = view_values<float>(glb, attributes["TEXCOORD_0"]);
        const std::vector<float> tangents = view_values<float>(glb, attributes["TANGENT"]);
        const auto normals = view_values<std::array<float, 3>>(glb, attributes["NORMAL"]);
        ASSERT_EQ(uv.size(), 6u);
        ASSERT_EQ(tangents.size(), 12u);
        // The gradient is taken again from the UVs as written. Their v is flipped, so dv reverses
        // against the input while du keeps its direction.
        const test_support::UvGradient file =
            test_support::uv_gradient(positions, {{{uv[0], uv[1]}, {uv[2], uv[3]}, {uv[4], uv[5]}}});
        for (int c = 0; c < 3; ++c) {
            const base::Vec3 tc{tangents[4 * c], tangents[4 * c + 1], tangents[4 * c + 2]};
            const base::Vec3 nc{normals[c][0], normals[c][1], normals[c][2]};
            const base::Vec3 bitangent = base::cross(nc, tc) * tangents[4 * c + 3];
            EXPECT_GT(base::dot(tc, file.du), 0.0f) << "corner " << c;
            // Negative because the file's v grows down the image. Had the writer flipped v and
            // negated w as well, this would come out positive.
            EXPECT_LT(base::dot(bitangent, file.dv), 0.0f) << "corner " << c;
        }
    }
}

// Primitives come in ascending material order whatever the face order, so
// one scene always gives the same bytes.
TEST(GltfWriter, PrimitivesInMaterialOrderAndBytesRepeat) {
    // Face 0 uses material 3 and face 1 material 0, so the expected order is the reverse of the
    // face order. Face 2 has a single corner and cannot form a triangle, so material 7 gets no
    // primitive.
    MeshArrays mesh = unit_quad();
    mesh.face_sizes = {3, 3, 1};
    mesh.indices = {0, 1, 2, 0, 2, 3, 0};
    mesh.material_indices = std::vector<std::uint32_t>{3, 0, 7};  // the one-corner face gives no part
    Scene scene;
    scene.meshes = {mesh};
    // Eight materials keep index 7 in range, so the one-corner face is dropped for its size and
    // not refused for its material.
    scene.materials.resize(8);
    const Glb glb = write(scene);
    const json& primitives = glb.doc["meshes"][0]["primitives"];
    ASSERT_EQ(primitives.size(), 2u);
    EXPECT_EQ(primitives[0]["material"], 0);
    EXPECT_EQ(primitives[1]["material"], 3);
    using V3 = std::array<float, 3>;
    // The first primitive holds face 1, whose corners are 0, 2 and 3.
    EXPECT_EQ(view_values<V3>(glb, primitives[0]["attributes"]["POSITION"]),
              (std::vector<V3>{{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    // Two separate writes of one scene are compared byte by byte, so any order taken from
    // addresses or hashing would show up here.
    EXPECT_EQ(*write_document(scene, {}), *write_document(scene, {}));
}

TEST(GltfWriter, MaterialObjects) {
    struct Row {
        const char* name;
        SceneMaterial material;
        const char* expected;
        bool extension_used;
    };
    // The other rows start from this material and change a few fields, so a difference in the
    // expected JSON comes from those fields.
    const SceneMaterial white = export_base_material();
    SceneMaterial strong = white;
    // The factor is divided by its largest component, which becomes the strength: {2, 1, 0} gives
    // {1, 0.5, 0} with strength 2. A largest component of 0.5 is written as it is, without the
    // extension.
    strong.emissive = {2, 1, 0};
    SceneMaterial weak = white;
    weak.emissive = {0.5f, 0, 0};
    SceneMaterial tinted = white;
    // A float is written with the digits of its double value, so 0.8f appears as
    // 0.800000011920929, while 0.5 and 0.25 are exact.
    tinted.base_color = {0.8f, 0.5f, 0.25f, 1};
    tinted.metalness = 0.25f;
    const Row rows[] = {
        {"default white", white,
         R"({"pbrMetallicRoughness":{"baseColorFactor":[1.0,1.0,1.0,1.0],"metallicFactor":0.0,"roughnessFactor":1.0}})",
         false},
        {"emission above one", strong,
         R"({"emissiveFactor":[1.0,0.5,0.0],"extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":2.0}},)"
         R"("pbrMetallicRoughness":{"baseColorFactor":[1.0,1.0,1.0,1.0],"metallicFactor":0.0,"roughnessFactor":1.0}})",
         true},
        {"emission below one", weak,
         R"({"emissiveFactor":[0.5,0.0,0.0],"pbrMetallicRoughness":{"baseColorFactor":[1.0,1.0,1.0,1.0],)"
         R"("metallicFactor":0.0,"roughnessFactor":1.0}})",
         false},
        {"floats widened", tinted,
         R"({"pbrMetallicRoughness":{"baseColorFactor":[0.800000011920929,0.5,0.25,1.0],"metallicFactor":0.25,)"
         R"("roughnessFactor":1.0}})",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scene scene;
        scene.materials = {row.material};
        const Glb glb = write(scene);
        // The comparison is on text. The JSON library sorts object keys by name, so the expected
        // strings list them alphabetically.
        EXPECT_EQ(glb.doc["materials"][0].dump(), row.expected);
        EXPECT_EQ(glb.doc.contains("extensionsUsed"), row.extension_used);
        if (row.extension_used) {
            EXPECT_EQ(glb.doc["extensionsUsed"].dump(), R"(["KHR_materials_emissive_strength"])");
        }
    }
}

// The value goes into red alone, with green and blue at zero, so a value found in the generated
// images must have been read from the red channel.
SceneImage image(std::string name, std::uint32_t width, std::uint32_t height, float value) {
    SceneImage out;
    out.name = std::move(name);
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * height, {value, 0, 0, 1});
    return out;
}

TEST(GltfWriter, EmbeddedAndGeneratedImages) {
    Scene scene;
    scene.images = {image("colour", 2, 1, 0), image("rough", 4, 4, 0.25f), image("metal", 2, 8, 0.5f),
                    image("unused", 1, 1, 0)};
    // Covers the conversion to bytes: 0.5 rounds to 128, -0.2 is clamped to 0, 1.7 to 255, and NaN
    // becomes 0.
    scene.images[0].pixels = {{0.5f, -0.2f, 1.7f, std::numeric_limits<float>::quiet_NaN()}, {0, 0, 0, 0.5f}};
    scene.images.push_back(image("empty", 0, 0, 0));
    scene.materials.resize(4);
    // Index 4 is the zero-sized image appended above.
    scene.materials[3].roughness_texture = 4;  // an empty source counts as missing
    scene.materials[0].base_color_texture = 0;
    scene.materials[0].roughness_texture = 1;
    scene.materials[1].roughness_texture = 1;
    scene.materials[2].roughness_texture = 1;
    scene.materials[2].metalness_texture = 2;
    const Glb glb = write(scene);
    const json& images = glb.doc["images"];
    // colour, then the generated ones; "unused" and the sources are not embedded
    ASSERT_EQ(images.size(), 4u);
    EXPECT_EQ(images[0]["name"], "colour");
    // The generated names continue the numbering of the scene's images: there are five sources, 0
    // to 4, so the first generated one is 5.
    EXPECT_EQ(images[1]["name"], "Metallic roughness 5");
    EXPECT_EQ(images[2]["name"], "Metallic roughness 6");
    EXPECT_EQ(images[3]["name"], "Metallic roughness 7");
    const json& materials = glb.doc["materials"];
    // Materials 0 and 1 have the same roughness source and no metalness, so they share one
    // generated image. Material 2 adds a metalness source and needs its own.
    EXPECT_EQ(materials[0]["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"], 1);
    EXPECT_EQ(materials[1]["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"], 1);
    EXPECT_EQ(materials[2]["pbrMetallicRoughness"]["metallicRoughnessTexture"]["index"], 2);
    // An encoded PNG can have any length, so the writer has to pad between views to keep the next
    // offset a multiple of four.
    for (const json& view : glb.doc["bufferViews"]) EXPECT_EQ(view["byteOffset"].get<std::size_t>() % 4, 0u);

    std::uint32_t width = 0, height = 0;
    EXPECT_EQ(decode_image(glb, 0, width, height), (std::vector<std::uint8_t>{128, 0, 255, 0, 0, 0, 0, 128}));
    const auto shared = decode_image(glb, 1, width, height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 4u);
    // Roughness goes into green, 0.25 giving 64, and metalness into blue. With no metalness image
    // blue is 255, which leaves the material's factor unscaled.
    EXPECT_EQ(std::vector<std::uint8_t>(shared.begin(), shared.begin() + 4),
              (std::vector<std::uint8_t>{255, 64, 255, 255}));
    // The merged image takes the larger width and the larger height separately: 4 by 4 and 2 by 8
    // give 4 by 8. The last pixel shows both sources reaching the far corner.
    const auto merged = decode_image(glb, 2, width, height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(merged.end() - 4, merged.end()),
              (std::vector<std::uint8_t>{255, 64, 128, 255}));
    // With no usable source the result is a single white pixel.
    EXPECT_EQ(decode_image(glb, 3, width, height), (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(GltfWriter, ExternalBindingsShareOneImagePerName) {
    Scene scene;
    scene.materials.resize(2);
    // Three bindings name two files, so two images are expected, and the first is shared across
    // different materials and different uses. In the URIs the space, the slash and both UTF-8
    // bytes of ü are percent-encoded.
    const std::vector<ExternalTextureBinding> bindings = {{"my tex.png", 0, ExportTextureKind::ColorMap},
                                                          {"my tex.png", 1, ExportTextureKind::OcclusionMap},
                                                          {"n/ü.png", 1, ExportTextureKind::NormalMap}};
    const Glb glb = write(scene, bindings);
    EXPECT_EQ(glb.doc["images"].dump(), R"([{"uri":"my%20tex.png"},{"uri":"n%2F%C3%BC.png"}])");
    EXPECT_EQ(glb.doc["textures"].size(), 2u);
    EXPECT_EQ(glb.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
    EXPECT_EQ(glb.doc["materials"][1]["occlusionTexture"]["index"], 0);
    EXPECT_EQ(glb.doc["materials"][1]["normalTexture"]["index"], 1);
}

TEST(GltfWriter, RefusedScenes) {
    struct Row {
        const char* name;
        Scene scene;
        std::vector<ExternalTextureBinding> bindings;
        const char* text;
    };
    // The scene has no images at all, so index 7 cannot be resolved.
    Scene missing_image{.meshes = {unit_quad()}, .materials = {SceneMaterial{.base_color_texture = 7}}};
    // The last matrix element is 2 where an affine matrix has 1; the rest is the identity.
    Scene not_affine{.meshes = {unit_quad()},
                     .instances = {instance("W", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2})}};
    Scene no_material{.meshes = {unit_quad()}};
    // A 2 by 2 image needs four pixels, and removing one leaves three. No material uses the image,
    // so the size check cannot depend on use.
    Scene short_image{.images = {image("i", 2, 2, 0)}};
    short_image.images[0].pixels.pop_back();
    const Row rows[] = {
        {"image index out of range", missing_image, {}, "material references a texture that was not embedded"},
        {"bottom row", not_affine, {}, "instance transform must be finite and affine"},
        {"binding to a missing material",
         no_material,
         {{"a.png", 0, ExportTextureKind::ColorMap}},
         "external texture binding references a missing material"},
        {"pixels short of the size", short_image, {}, "image pixel count does not match its size"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto bytes = write_document(row.scene, row.bindings);
        ASSERT_FALSE(bytes);
        // Compares the whole error, kind as well as text, so a scene refused for another reason
        // does not pass.
        EXPECT_EQ(bytes.error(), scene_error(SceneIoError::Kind::InvalidExport, row.text));
    }
}

TEST(GltfWriter, ContainerLengthsAndPadding) {
    const std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    struct Row {
        std::uint64_t json_length, binary_length;
        std::optional<std::uint32_t> total;
    };
    // The fixed part is 28 bytes: the file header and two chunk headers. The JSON length is
    // rounded up to a multiple of four, 1001 to 1004. The last row needs 64-bit arithmetic, since
    // 2^33 cut to 32 bits would be zero and look acceptable.
    const Row rows[] = {
        {0, 0, 28},
        {1001, 0, 28 + 1004},
        {4, max - 32, static_cast<std::uint32_t>(max)},  // exactly 2^32 - 1 bytes
        {4, max - 31, std::nullopt},
        {max - 27, 0, std::nullopt},  // the padding alone pushes it over
        {0, std::uint64_t(1) << 33, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json_length);
        EXPECT_EQ(glb_length(row.json_length, row.binary_length), row.total);
    }
    // The text need not be JSON, as only its length and padding matter here. The stored chunk
    // length is the padded one, and an empty binary part still gets a chunk header with length 0.
    auto glb = build_glb(std::string(1001, 'x'), {});
    ASSERT_TRUE(glb);
    ASSERT_EQ(glb->size(), 28u + 1004);
    EXPECT_EQ(u32_at(*glb, 12), 1004u);
    EXPECT_EQ(std::string(glb->begin() + 20 + 1001, glb->begin() + 20 + 1004), "   ");
    EXPECT_EQ(u32_at(*glb, 20 + 1004), 0u);
}

TEST(GltfWriter, MeshOverTheByteLimitIsRefusedBeforeExpanding) {
    std::vector<std::uint8_t> buffer;
    json views = json::array(), accessors = json::array();
    // A corner takes 52 bytes: 12 for position, 12 for normal, 8 for UV, 16 for colour and 4 for
    // its index. Six corners need 312, so a limit of 311 must refuse the mesh and 312 must accept
    // it.
    auto refused = write_buffers(unit_quad(), buffer, views, accessors, 6 * 52 - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, kGlbTooLarge);
    // The refusal has to come before anything is appended; the call below reuses the same buffer
    // and arrays.
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(write_buffers(unit_quad(), buffer, views, accessors, 6 * 52));
}

TEST(GltfWriter, ReadsBackThroughTheImporter) {
    Scene scene;
    scene.meshes = {unit_quad("A"), unit_quad("B")};
    // Only A has an instance. B must still come back, at its original place, which is why the
    // expected z offsets are 5 and 0.
    scene.instances = {instance("moved", 0, test::translate(0, 0, 5))};
    auto bytes = write_document(scene, {});
    ASSERT_TRUE(bytes);
    auto read = read_scene_bytes(*bytes, "");
    ASSERT_TRUE(read) << debug_text(read.error());
    ASSERT_EQ(read->meshes.size(), 2u);
    const base::Vec3 corners[6] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float z[2] = {5, 0};
    for (std::size_t m = 0; m < 2; ++m) {
        const MeshArrays& mesh = read->meshes[m];
        ASSERT_EQ(mesh.corner_count(), 6u);
        for (std::size_t j = 0; j < 6; ++j) {
            // Positions are looked up through the indices, so the check holds whether or not the
            // reader merges equal vertices. The instance's offset is expected in the positions
            // themselves.
            EXPECT_EQ(mesh.positions[mesh.indices[j]], (corners[j] + base::Vec3{0, 0, z[m]})) << m << " " << j;
        }
    }
}

}  // namespace
}  // namespace tv::formatio::gltf
