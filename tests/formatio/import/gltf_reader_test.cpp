#include "formatio/import/gltf_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/vec.h"
#include "support/temp_folder.h"
#include "support/uv_gradient.h"

namespace tv::formatio::gltf {
namespace {

using base::Vec2;
using base::Vec3;
using Kind = SceneIoError::Kind;
using gltf::Reason;
using test_support::TempFolder;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

template <class T>
void put(std::vector<std::uint8_t>& out, T value) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

std::vector<std::uint8_t> glb(std::string_view json, const std::vector<std::uint8_t>& bin) {
    std::vector<std::uint8_t> out;
    put<std::uint32_t>(out, 0x46546C67);
    put<std::uint32_t>(out, 2);
    put<std::uint32_t>(out, 0);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(json.size()));
    put<std::uint32_t>(out, 0x4E4F534A);
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        put<std::uint32_t>(out, static_cast<std::uint32_t>(bin.size()));
        put<std::uint32_t>(out, 0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

// One triangle: positions (0,0,0) (1,0,0) (0,1,0) at 0; u16 indices 0 1 2
// (+2 bytes padding) at 36; normals all +z at 44; UVs at 80; RGBA u8
// colours at 104; tangents at 116. 164 bytes.
std::vector<std::uint8_t> triangle_bin() {
    std::vector<std::uint8_t> bin;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put(bin, v);
    for (std::uint16_t i : {0, 1, 2, 0}) put(bin, i);
    for (int k = 0; k < 3; ++k)
        for (float v : {0.f, 0.f, 1.f}) put(bin, v);
    for (float v : {0.f, 0.f, 1.f, 0.f, 0.f, 0.25f}) put(bin, v);
    for (std::uint8_t c : {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 128}) bin.push_back(c);
    for (int k = 0; k < 3; ++k)
        for (float v : {1.f, 0.f, 0.f, 1.f}) put(bin, v);
    return bin;
}

std::string triangle_json(std::string_view nodes_and_scenes, std::string_view buffer = R"({"byteLength":164})") {
    return std::string(R"({"asset":{"version":"2.0"},)") + std::string(nodes_and_scenes) +
           R"("meshes":[{"name":"tri","primitives":[{"attributes":{"POSITION":0,"NORMAL":2,"TEXCOORD_0":3,"COLOR_0":4,"TANGENT":5},"indices":1}]}],
  "accessors":[
    {"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
    {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},
    {"bufferView":2,"componentType":5126,"count":3,"type":"VEC3"},
    {"bufferView":3,"componentType":5126,"count":3,"type":"VEC2"},
    {"bufferView":4,"componentType":5121,"count":3,"type":"VEC4"},
    {"bufferView":5,"componentType":5126,"count":3,"type":"VEC4"}],
  "bufferViews":[
    {"buffer":0,"byteOffset":0,"byteLength":36},
    {"buffer":0,"byteOffset":36,"byteLength":6},
    {"buffer":0,"byteOffset":44,"byteLength":36,"byteStride":0},
    {"buffer":0,"byteOffset":80,"byteLength":24},
    {"buffer":0,"byteOffset":104,"byteLength":12},
    {"buffer":0,"byteOffset":116,"byteLength":48}],
  "buffers":[)" +
           std::string(buffer) + "]}";
}

TEST(GltfReaderTest, GlbTrianglePrimitiveWithEveryAttribute) {
    auto scene = read_scene_bytes(glb(triangle_json(""), triangle_bin()), "a/tri.glb");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    EXPECT_EQ(scene->name, "tri");
    ASSERT_EQ(scene->meshes.size(), 1u);
    const MeshArrays& mesh = scene->meshes[0];
    EXPECT_EQ(mesh.name, "tri");
    EXPECT_EQ(mesh.positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(mesh.face_sizes, (std::vector<std::uint16_t>{3}));
    EXPECT_EQ((*mesh.normals)[2], (Vec3{0, 0, 1}));  // stride 0: packed
    EXPECT_EQ(*mesh.uvs, (std::vector<Vec2>{{0, 1}, {1, 1}, {0, 0.75f}}));
    // Straight colours: alpha 0 keeps its red.
    EXPECT_EQ((*mesh.colors)[0], (target::Rgba{1, 0, 0, 0}));
    EXPECT_FLOAT_EQ((*mesh.colors)[2][3], 128.0f / 255.0f);
    // This file's frame is one glTF calls mirrored: its bitangent
    // cross(N, T) * w points where the file's v grows, down the image,
    // not where it falls. Imported, it must point down the image still,
    // where our v falls, or its normal maps would decode upside down.
    const test_support::UvGradient file =
        test_support::uv_gradient({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, {{{0, 0}, {1, 0}, {0, 0.25f}}});
    const test_support::UvGradient ours = test_support::uv_gradient(
        {{mesh.positions[0], mesh.positions[1], mesh.positions[2]}}, {{(*mesh.uvs)[0], (*mesh.uvs)[1], (*mesh.uvs)[2]}});
    for (const target::Tangent& t : *mesh.tangents) {
        const Vec3 bitangent = base::cross((*mesh.normals)[0], Vec3{t[0], t[1], t[2]}) * t[3];
        EXPECT_GT(base::dot(bitangent, file.dv), 0.0f);
        EXPECT_LT(base::dot(bitangent, ours.dv), 0.0f);
    }
    EXPECT_TRUE(scene->instances.empty() && scene->materials.empty());
}

TEST(GltfReaderTest, NodesPlaceMeshesWithTheirWorldMatrix) {
    // Node 0 (root of scene 0) scales x by 2 and has child 1 moved by
    // (0, 0, 5); node 2 lies outside the scene and is not placed.
    const std::string nodes = R"("scene":0,"scenes":[{"nodes":[0]}],
      "nodes":[{"name":"parent","mesh":0,"scale":[2,1,1],"children":[1,1]},
               {"mesh":0,"translation":[0,0,5]},
               {"name":"outside","mesh":0}],)";
    auto scene = read_scene_bytes(glb(triangle_json(nodes), triangle_bin()), "t.glb");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    ASSERT_EQ(scene->meshes.size(), 2u);
    EXPECT_EQ(scene->meshes[0].name, "parent");
    EXPECT_EQ(scene->meshes[0].positions[1], (Vec3{2, 0, 0}));
    EXPECT_EQ(scene->meshes[1].name, "tri");
    EXPECT_EQ(scene->meshes[1].positions[1], (Vec3{2, 0, 5}));
}

TEST(GltfReaderTest, NormalsFollowTheInverseTransposeAndMirrorsReverseFaces) {
    std::vector<std::uint8_t> bin = triangle_bin();
    // Normal (1, 1, 0)/sqrt2 at every corner, tangent (1, 1, 0)/sqrt2.
    const float h = 1.0f / std::sqrt(2.0f);
    for (int k = 0; k < 3; ++k) {
        std::memcpy(bin.data() + 44 + 12 * k, std::array<float, 3>{h, h, 0}.data(), 12);
        std::memcpy(bin.data() + 116 + 16 * k, std::array<float, 4>{h, h, 0, 1}.data(), 16);
    }
    const std::string nodes = R"("nodes":[{"mesh":0,"scale":[2,1,1]},{"mesh":0,"scale":[-1,1,1]}],)";
    auto scene = read_scene_bytes(glb(triangle_json(nodes), bin), "t.glb");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    ASSERT_EQ(scene->meshes.size(), 2u);
    const Vec3 n = (*scene->meshes[0].normals)[0];
    EXPECT_NEAR(n.x, 1 / std::sqrt(5.0f), 1e-6);
    EXPECT_NEAR(n.y, 2 / std::sqrt(5.0f), 1e-6);
    const auto t = (*scene->meshes[0].tangents)[0];
    EXPECT_NEAR(t[0], 2 / std::sqrt(5.0f), 1e-6);
    EXPECT_NEAR(t[1], 1 / std::sqrt(5.0f), 1e-6);
    EXPECT_EQ(t[3], 1.0f);
    const MeshArrays& mirrored = scene->meshes[1];
    EXPECT_EQ(mirrored.indices, (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ((*mirrored.uvs)[1], (Vec2{0, 0.75f}));  // corner attributes move with their corner
    EXPECT_NEAR((*mirrored.normals)[0].x, -h, 1e-6);
}

TEST(GltfReaderTest, DeepNodeChainsDoNotRecurse) {
    std::string nodes = R"("nodes":[)";
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        nodes += i + 1 < depth ? R"({"translation":[1,0,0],"children":[)" + std::to_string(i + 1) + "]},"
                               : R"({"mesh":0,"translation":[1,0,0]}],)";
    }
    auto scene = read_scene_bytes(glb(triangle_json(nodes), triangle_bin()), "t.glb");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    ASSERT_EQ(scene->meshes.size(), 1u);
    EXPECT_EQ(scene->meshes[0].positions[0], (Vec3{depth, 0, 0}));
}

TEST(GltfReaderTest, GlbReadsDataUriAndExternalBuffersThroughTheirViews) {
    TempFolder folder;
    const auto bin = triangle_bin();
    test_support::write_file(folder / "tri.bin", bin);
    for (const std::string& buffer : {std::string(R"({"byteLength":164,"uri":"tri.bin"})"),
                                      std::string(R"({"byteLength":164,"uri":"./tri%2Ebin"})")}) {
        SCOPED_TRACE(buffer);
        test_support::write_file(folder / "a.glb", glb(triangle_json("", buffer), {}));
        auto scene = read_scene(folder / "a.glb");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        EXPECT_EQ(scene->meshes[0].positions[2], (Vec3{0, 1, 0}));
    }
}

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v =
            bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

TEST(GltfReaderTest, JsonWithDataUri) {
    const std::string buffer =
        R"({"byteLength":164,"uri":"data:application/octet-stream;base64,)" + base64(triangle_bin()) + R"("})";
    auto scene = read_scene_bytes(bytes_of(triangle_json("", buffer)), "");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    EXPECT_EQ(scene->meshes[0].positions[1], (Vec3{1, 0, 0}));
}

TEST(GltfReaderTest, BufferUrisStayInsideTheFolder) {
    TempFolder outer;
    std::filesystem::create_directory(outer / "asset");
    test_support::write_file(outer / "secret.bin", triangle_bin());
    std::filesystem::create_symlink(outer / "secret.bin", outer / "asset" / "link.bin");
    const std::string uris[] = {
        "../secret.bin", "..%2Fsecret.bin", "sub\\..\\..\\secret.bin", (outer / "secret.bin").string(),
        "link.bin",      "missing.bin"};
    for (const std::string& uri : uris) {
        SCOPED_TRACE(uri);
        std::string escaped;
        for (char c : uri) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        test_support::write_file(outer / "asset" / "a.gltf",
                                 bytes_of(triangle_json("", R"({"byteLength":164,"uri":")" + escaped + R"("})")));
        auto scene = read_scene(outer / "asset" / "a.gltf");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().kind, Kind::ExternalDependencyUnavailable);
        EXPECT_EQ(scene.error().reason, ReadReason(Reason::ExternalBuffer));
        EXPECT_TRUE(scene.error().text.starts_with(uri)) << scene.error().text;
    }
}

TEST(GltfReaderTest, LinksOnTheWayAreFollowedToTheirRealPlace) {
    TempFolder outer;
    const std::filesystem::path asset = outer / "asset";
    std::filesystem::create_directories(asset / "real");
    std::filesystem::create_directory(outer / "away");
    test_support::write_file(outer / "away" / "secret.bin", triangle_bin());
    test_support::write_file(asset / "real" / "inside.bin", triangle_bin());
    std::filesystem::create_directory_symlink(outer / "away", asset / "out");  // a folder link that leaves
    std::filesystem::create_directory_symlink(asset / "real", asset / "in");   // one that stays
    std::filesystem::create_symlink(asset / "in" / "inside.bin", asset / "chain.bin");
    struct Row {
        const char* uri;
        bool read;
    };
    for (const Row& row : {Row{"out/secret.bin", false}, Row{"out/missing.bin", false}, Row{"in/inside.bin", true},
                           Row{"chain.bin", true}, Row{"real/./inside.bin", true}, Row{"real/inside.bin/x", false}}) {
        SCOPED_TRACE(row.uri);
        test_support::write_file(asset / "a.gltf",
                                 bytes_of(
                                     triangle_json("", fmt::format(R"({{"byteLength":164,"uri":"{}"}})", row.uri))));
        auto scene = read_scene(asset / "a.gltf");
        EXPECT_EQ(scene.has_value(), row.read);
        if (!scene) {
            EXPECT_EQ(scene.error().kind, Kind::ExternalDependencyUnavailable);
        }
    }
}

TEST(GltfReaderTest, DocumentErrors) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        Kind kind;
        std::string text;
        Reason reason;
        std::string detail = {};
    };
    auto tri_with = [](std::string_view buffer) { return bytes_of(triangle_json("", buffer)); };
    std::vector<std::uint8_t> glb_v1 = glb(R"({"asset":{"version":"2.0"}})", {});
    glb_v1[4] = 1;
    const Row rows[] = {
        {"empty file", {}, Kind::InvalidGltf, " at line 1 column 1", Reason::InvalidJson},
        {"trailing text", bytes_of(R"({"asset":{"version":"2.0"}} x)"), Kind::InvalidGltf, "", Reason::InvalidJson},
        {"nesting", bytes_of(std::string(129, '[') + std::string(129, ']')), Kind::InvalidGltf,
         "nesting deeper than 128 levels at line 1 column 129", Reason::InvalidJson},
        {"number overflow", bytes_of(std::string(400, '2') + "{"), Kind::InvalidGltf,
         "number overflow parsing '" + std::string(400, '2') + "'", Reason::InvalidJson},
        {"not utf-8", bytes_of("{\"asset\":\xff}"), Kind::InvalidDirectory, "", Reason::NotUtf8,
         "the JSON text is not UTF-8 at byte 9"},
        {"short glTF magic", bytes_of("glTF\x02\0\0\0\0\0\0"), Kind::InvalidGltf, "", Reason::InvalidJson},
        {"glb version 1", glb_v1, Kind::UnsupportedGltfVersion, "", Reason::GlbVersion, "a GLB container of version 1"},
        {"no version", bytes_of(R"({"asset":{}})"), Kind::InvalidDirectory, "", Reason::AssetVersion,
         "the asset has no \"asset.version\" text"},
        {"version 2.1", bytes_of(R"({"asset":{"version":"2.1"}})"), Kind::UnsupportedGltfVersion, "",
         Reason::AssetVersion, "asset.version is \"2.1\""},
        {"extensions",
         bytes_of(
             R"({"asset":{"version":"2.0"},"extensionsRequired":["KHR_mesh_quantization","KHR_texture_basisu","KHR_draco_mesh_compression","KHR_mesh_quantization"]})"),
         Kind::UnsupportedGltfExtensions, "KHR_mesh_quantization, KHR_draco_mesh_compression",
         Reason::RequiredExtensions},
        {"bad base64", tri_with(R"({"byteLength":3,"uri":"data:;base64,AAA"})"), Kind::InvalidDirectory, "",
         Reason::DataUri, "a data URI's base64: length not a multiple of 4"},
        {"short buffer", tri_with(R"({"byteLength":164,"uri":"data:;base64,AAAA"})"), Kind::InvalidDirectory, "",
         Reason::BufferLength, "buffer 0 announces 164 bytes and has 3"},
        {"no uri in json", tri_with(R"({"byteLength":164})"), Kind::InvalidDirectory, "", Reason::BufferSource,
         "buffer 0 has no uri and is not the GLB binary chunk"},
        {"uri without folder", tri_with(R"({"byteLength":164,"uri":"x.bin"})"), Kind::ExternalDependencyUnavailable, "",
         Reason::ExternalBuffer},
        {"accessor missing",
         bytes_of(
             R"({"asset":{"version":"2.0"},"meshes":[{"primitives":[{"attributes":{"POSITION":3}}]}],"accessors":[]})"),
         Kind::InvalidDirectory, "", Reason::BrokenReference, "accessor 3 does not exist"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto scene = read_scene_bytes(row.bytes, "");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().kind, row.kind);
        EXPECT_TRUE(scene.error().text.ends_with(row.text)) << scene.error().text;
        EXPECT_EQ(scene.error().reason, ReadReason(row.reason));
        EXPECT_EQ(scene.error().detail, row.detail);
    }
}

TEST(GltfReaderTest, VersionNumbersOfRefusedAssets) {
    const std::pair<std::string, std::uint32_t> rows[] = {{"2.0.1", 2}, {"2", 2}, {"1.0", 1},
                                                          {"abc", 0},   {"", 0},  {"+3.0", 3}};
    for (const auto& [version, major] : rows) {
        auto scene = read_scene_bytes(bytes_of(R"({"asset":{"version":")" + version + R"("}})"), "");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().kind, Kind::UnsupportedGltfVersion);
        EXPECT_EQ(scene.error().version, major) << version;
    }
}

TEST(GltfReaderTest, HugeCountsReadOnlyWhatTheDataHolds) {
    std::string json = triangle_json("");
    const std::string from = R"({"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"})";
    json.replace(json.find(from), from.size(),
                 R"({"bufferView":0,"componentType":5126,"count":18446744073709551615,"type":"VEC3"})");
    auto scene = read_scene_bytes(glb(json, triangle_bin()), "t.glb");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    // 164 bytes hold 13 whole 12-byte elements.
    EXPECT_EQ(scene->meshes[0].positions.size(), 13u);
}

// Interleaved attributes are read element by element through their stride;
// indices are always read packed, whatever stride their view announces.
TEST(GltfReaderTest, InterleavedAttributesAndStridedIndexViews) {
    std::vector<std::uint8_t> bin;
    for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}})
        for (float v : {p.x, p.y, p.z, 0.0f, 0.0f, 1.0f}) put(bin, v);
    for (std::uint32_t i : {0u, 1u, 2u}) put(bin, i);
    const std::string json = R"({"asset":{"version":"2.0"},
  "meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1},"indices":2}]}],
  "accessors":[
    {"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"},
    {"bufferView":0,"byteOffset":12,"componentType":5126,"count":3,"type":"VEC3"},
    {"bufferView":1,"componentType":5125,"count":3,"type":"SCALAR"}],
  "bufferViews":[
    {"buffer":0,"byteOffset":0,"byteLength":72,"byteStride":24},
    {"buffer":0,"byteOffset":72,"byteLength":12,"byteStride":8}],
  "buffers":[{"byteLength":84}]})";
    auto scene = read_scene_bytes(glb(json, bin), "t.glb");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    const MeshArrays& mesh = scene->meshes[0];
    EXPECT_EQ(mesh.positions, (std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(*mesh.normals, (std::vector<Vec3>(3, Vec3{0, 0, 1})));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(mesh.face_sizes, (std::vector<std::uint16_t>{3}));
}

// A primitive as exporters write one per material: its own vertices,
// 16-bit indices, normals and UVs (floats, or normalised 16-bit).
struct ExportPrimitive {
    std::uint32_t vertices;
    std::uint32_t normals;  // fewer than the vertices leaves the last ones out
    bool short_uvs;
};

Vec3 export_normal(std::uint32_t v) { return {float(v % 3), float(v % 5), 1.0f}; }
Vec2 export_uv(std::uint32_t v, std::uint32_t n) { return {float(v) / float(n), float(n - v) / float(n)}; }
std::uint32_t export_corner(std::size_t c, std::uint32_t n) { return static_cast<std::uint32_t>(c * 7919 % n); }

// Several primitives over two meshes, some with more corners than one
// piece of a parallel read: every corner carries its own vertex's normal
// and UV (the fallback past the normals), and the records keep the
// document's order.
TEST(GltfReaderTest, ManyPrimitivesWithShortIndicesNormalsAndUvs) {
    const std::vector<ExportPrimitive> primitives{{3, 3, false},
                                                  {60000, 60000, true},
                                                  {40000, 39999, false},
                                                  {5, 5, true},
                                                  {65535, 65535, false}};
    std::vector<std::uint8_t> bin;
    std::string views, accessors, meshes[2];
    auto add = [&](std::size_t start, std::uint32_t count, int type, std::string_view shape, bool normalized) {
        const std::size_t view = views.empty() ? 0 : std::count(views.begin(), views.end(), '{');
        views += fmt::format(R"({}{{"buffer":0,"byteOffset":{},"byteLength":{}}})", views.empty() ? "" : ",", start,
                             bin.size() - start);
        accessors += fmt::format(R"({}{{"bufferView":{},"componentType":{},"count":{},"type":"{}"{}}})",
                                 accessors.empty() ? "" : ",", view, type, count, shape,
                                 normalized ? R"(,"normalized":true)" : "");
        while (bin.size() % 4) bin.push_back(0);
        return view;
    };
    for (std::size_t k = 0; k < primitives.size(); ++k) {
        const auto [n, normal_count, short_uvs] = primitives[k];
        std::size_t start = bin.size();
        for (std::uint32_t v = 0; v < n; ++v)
            for (float c : {float(v), float(k), 0.0f}) put(bin, c);
        const std::size_t position = add(start, n, 5126, "VEC3", false);
        start = bin.size();
        for (std::uint32_t v = 0; v < normal_count; ++v)
            for (float c : {export_normal(v).x, export_normal(v).y, export_normal(v).z}) put(bin, c);
        const std::size_t normal = add(start, normal_count, 5126, "VEC3", false);
        start = bin.size();
        for (std::uint32_t v = 0; v < n; ++v) {
            const Vec2 uv = export_uv(v, n);
            if (short_uvs)
                for (float c : {uv.x, uv.y}) put(bin, static_cast<std::uint16_t>(std::lround(c * 65535.0f)));
            else
                for (float c : {uv.x, uv.y}) put(bin, c);
        }
        const std::size_t uv = add(start, n, short_uvs ? 5123 : 5126, "VEC2", short_uvs);
        start = bin.size();
        for (std::size_t c = 0; c < std::size_t{n} * 3; ++c) put(bin, static_cast<std::uint16_t>(export_corner(c, n)));
        const std::size_t index = add(start, n * 3, 5123, "SCALAR", false);
        std::string& mesh = meshes[k < 3 ? 0 : 1];
        mesh += fmt::format(
            R"({}{{"attributes":{{"POSITION":{},"NORMAL":{},"TEXCOORD_0":{}}},"indices":{},"material":{}}})",
            mesh.empty() ? "" : ",", position, normal, uv, index, k % 2);
    }
    const std::string json =
        fmt::format(R"({{"asset":{{"version":"2.0"}},"materials":[{{"name":"A"}},{{"name":"B"}}],)"
                    R"("meshes":[{{"name":"a","primitives":[{}]}},{{"name":"b","primitives":[{}]}}],)"
                    R"("accessors":[{}],"bufferViews":[{}],"buffers":[{{"byteLength":{}}}]}})",
                    meshes[0], meshes[1], accessors, views, bin.size());
    auto scene = read_scene_bytes(glb(json, bin), "t.glb");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    ASSERT_EQ(scene->meshes.size(), primitives.size());
    for (std::size_t k = 0; k < primitives.size(); ++k) {
        SCOPED_TRACE(k);
        const auto [n, normal_count, short_uvs] = primitives[k];
        const MeshArrays& mesh = scene->meshes[k];
        EXPECT_EQ(mesh.name, k < 3 ? "a" : "b");
        ASSERT_EQ(mesh.positions.size(), n);
        EXPECT_EQ(mesh.positions[n - 1], (Vec3{float(n - 1), float(k), 0.0f}));
        ASSERT_EQ(mesh.indices.size(), std::size_t{n} * 3);
        ASSERT_TRUE(mesh.normals && mesh.uvs);
        std::size_t wrong = 0;
        for (std::size_t c = 0; c < mesh.indices.size(); ++c) {
            const std::uint32_t v = export_corner(c, n);
            const Vec3 normal = v < normal_count ? export_normal(v) : Vec3{0, 1, 0};
            const Vec2 uv = export_uv(v, n);
            const float tolerance = short_uvs ? 1.0f / 65535.0f : 0.0f;
            wrong += mesh.indices[c] != v || (*mesh.normals)[c] != normal ||
                     std::abs((*mesh.uvs)[c].x - uv.x) > tolerance ||
                     std::abs((*mesh.uvs)[c].y - (1.0f - uv.y)) > tolerance;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(GltfReaderTest, TruncatedGlbNeverCrashes) {
    const auto bytes = glb(triangle_json(R"("nodes":[{"mesh":0}],)"), triangle_bin());
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        auto scene = read_scene_bytes(std::span(bytes).first(size), "t.glb");
        if (!scene) continue;
        for (const MeshArrays& mesh : scene->meshes) EXPECT_EQ(mesh.indices.size(), mesh.face_sizes.size() * 3);
    }
}

}  // namespace
}  // namespace tv::formatio::gltf
