#include "formatio/import/stl_reader.h"

#include <cstring>

#include <gtest/gtest.h>

namespace tv::formatio::stl {
namespace {

using base::Vec3;
using Kind = SceneIoError::Kind;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void put_f32(std::vector<std::uint8_t>& out, float value) {
    std::uint8_t b[4];
    std::memcpy(b, &value, 4);
    out.insert(out.end(), b, b + 4);
}

// Triangle t: normal (0, 0, t), corners (t, 0, 0), (t, 1, 0), (t, 0, 1).
std::vector<std::uint8_t> binary_stl(std::uint32_t announced, std::uint32_t written, std::string_view header = "") {
    std::vector<std::uint8_t> out(80, 0);
    std::memcpy(out.data(), header.data(), header.size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(announced >> (8 * k)));
    for (std::uint32_t t = 0; t < written; ++t) {
        const float f = static_cast<float>(t);
        for (float v : {0.0f, 0.0f, f, f, 0.0f, 0.0f, f, 1.0f, 0.0f, f, 0.0f, 1.0f}) put_f32(out, v);
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

TEST(StlReaderTest, BinaryKeepsEveryCornerAndFacetNormal) {
    auto scene = read_scene_bytes(binary_stl(2, 2, "solid but binary"), "dir/part.STL");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    EXPECT_EQ(scene->name, "part");
    ASSERT_EQ(scene->meshes.size(), 1u);
    const MeshArrays& mesh = scene->meshes[0];
    EXPECT_EQ(mesh.name, "part");
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(mesh.face_sizes, (std::vector<std::uint16_t>{3, 3}));
    EXPECT_EQ(mesh.positions[4], (Vec3{1, 1, 0}));
    EXPECT_EQ((*mesh.normals)[3], (Vec3{0, 0, 1}));
    EXPECT_FALSE(mesh.uvs || mesh.colors || mesh.tangents || mesh.material_indices);
    ASSERT_EQ(scene->instances.size(), 1u);
    EXPECT_EQ(scene->instances[0].name, "part");
}

TEST(StlReaderTest, BinaryIgnoresTrailingBytes) {
    auto bytes = binary_stl(1, 1);
    bytes.insert(bytes.end(), 7, 0xAB);
    auto scene = read_scene_bytes(bytes, "a.stl");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->meshes[0].face_sizes.size(), 1u);
}

TEST(StlReaderTest, CountPastTheFileIsNotBinaryAndReservesNothing) {
    // 2^32 - 1 announced triangles in a 134-byte file: taken as ASCII, which
    // it is not.
    auto scene = read_scene_bytes(binary_stl(0xFFFFFFFF, 1), "a.stl");
    ASSERT_FALSE(scene);
    EXPECT_EQ(scene.error().kind, Kind::UnsupportedFormat);
    auto short_file = read_scene_bytes(std::vector<std::uint8_t>(83, 0), "a.stl");
    ASSERT_FALSE(short_file);
    EXPECT_EQ(short_file.error().kind, Kind::UnsupportedFormat);
}

TEST(StlReaderTest, TruncationAtEveryOffsetFailsOrReadsWholeRecords) {
    const auto bytes = binary_stl(3, 3);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        auto scene = read_scene_bytes(std::span(bytes).first(size), "a.stl");
        if (scene) {
            const MeshArrays& mesh = scene->meshes[0];
            EXPECT_EQ(mesh.indices.size(), mesh.face_sizes.size() * 3) << size;
        }
    }
}

TEST(StlReaderTest, AsciiReadsFacetsWithEitherLineEnd) {
    const std::string unix_text =
        "solid cube\n facet normal 0 0 -1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 1e0 1 0\n"
        "  endloop\n endfacet\n facet normal 0 1 0\n  outer loop\n   vertex -2 +3 4.5\n   vertex 1 2\n"
        "   vertex 0 0 0\n  endloop\n endfacet\nendsolid cube\n";
    std::string windows_text;
    for (char c : unix_text) {
        if (c == '\n') windows_text += '\r';
        windows_text += c;
    }
    for (const std::string& text : {unix_text, windows_text}) {
        auto scene = read_scene_bytes(bytes_of(text), "c.stl");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        const MeshArrays& mesh = scene->meshes[0];
        EXPECT_EQ(mesh.face_sizes.size(), 2u);
        EXPECT_EQ(mesh.positions[3], (Vec3{-2, 3, 4.5f}));
        EXPECT_EQ(mesh.positions[4], (Vec3{1, 2, 0}));  // a missing number is 0
        EXPECT_EQ((*mesh.normals)[0], (Vec3{0, 0, -1}));
        EXPECT_EQ((*mesh.normals)[5], (Vec3{0, 1, 0}));
    }
}

TEST(StlReaderTest, AsciiWithoutEndfacetGroupsVertexTriples) {
    auto scene = read_scene_bytes(bytes_of("solid\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 5 5 5\n"), "a.stl");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->meshes[0].face_sizes.size(), 1u);
    EXPECT_EQ(scene->meshes[0].indices.size(), 3u);
    EXPECT_EQ((*scene->meshes[0].normals)[0], (Vec3{0, 0, 1}));
}

TEST(StlReaderTest, AsciiErrors) {
    struct Row {
        const char* name;
        std::string text;
        Kind kind;
        std::string message;
    };
    const Row rows[] = {
        {"empty", "", Kind::UnsupportedFormat, ""},
        {"single line", "solid x", Kind::UnsupportedFormat, ""},
        {"capitals", "SOLID x\nvertex 0 0 0\n", Kind::UnsupportedFormat, ""},
        {"leading blank", " solid x\nvertex 0 0 0\n", Kind::UnsupportedFormat, ""},
        {"run-on word", "solidworks\nvertex 0 0 0\n", Kind::UnsupportedFormat, ""},
        {"not utf-8", "solid \xff\nvertex 0 0 0\n", Kind::UnsupportedFormat, ""},
        {"bad normal", "solid\nfacet normal 0 0 abc\n", Kind::InvalidStl, "line 2: 'abc' is not a number"},
        {"bad vertex", "solid\n\nvertex 1 2 3x\n", Kind::InvalidStl, "line 3: '3x' is not a number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto scene = read_scene_bytes(bytes_of(row.text), "a.stl");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().kind, row.kind);
        EXPECT_EQ(scene.error().text, row.message);
    }
}

}  // namespace
}  // namespace tv::formatio::stl
