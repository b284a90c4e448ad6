#include "formatio/import/obj_reader.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tv::formatio::obj {
namespace {

using base::Vec2;
using base::Vec3;
using Kind = SceneIoError::Kind;
using obj::Reason;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::expected<Scene, SceneIoError> read(std::string_view text) {
    return read_scene_bytes(bytes_of(text), "m/model.obj");
}

TEST(ObjReaderTest, GroupsBecomeMeshesWithCompactedPositions) {
    // Two quads sharing positions 2 and 3 (1-based), in two groups.
    auto scene = read(
        "# cube part\n"
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
        "vn 0 0 1\n"
        "o front\n"
        "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
        "g side extra\n"
        "f 2 6 -4\n"
        "f 6 5 3 # comment after a face\n");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    EXPECT_EQ(scene->name, "model");
    ASSERT_EQ(scene->meshes.size(), 2u);
    const MeshArrays& front = scene->meshes[0];
    EXPECT_EQ(front.name, "front");
    EXPECT_EQ(front.face_sizes, (std::vector<std::uint16_t>{4}));
    EXPECT_EQ(front.indices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ((*front.uvs)[2], (Vec2{1, 1}));
    EXPECT_EQ((*front.normals)[3], (Vec3{0, 0, 1}));
    const MeshArrays& side = scene->meshes[1];
    EXPECT_EQ(side.name, "side");
    // First use order: 2, 6, 3, 5 (1-based file indices).
    EXPECT_EQ(side.positions, (std::vector<Vec3>{{1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 0, 1}}));
    EXPECT_EQ(side.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_FALSE(side.uvs || side.normals || side.colors);
    ASSERT_EQ(scene->instances.size(), 2u);
    EXPECT_EQ(scene->instances[1].mesh, 1u);
}

TEST(ObjReaderTest, VertexFormsAndComments) {
    auto scene = read(
        "\xEF\xBB\xBFv 2 4 6 2 # homogeneous\n"
        "v 0 0 0 1 0 0.5\n"
        "v 0 1 0 # note\n"
        "f 1 2 3\n");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    const MeshArrays& mesh = scene->meshes[0];
    EXPECT_EQ(mesh.name, "default");
    EXPECT_EQ(mesh.positions[0], (Vec3{1, 2, 3}));
    ASSERT_TRUE(mesh.colors);
    EXPECT_EQ((*mesh.colors)[0], (target::Rgba{1, 1, 1, 1}));
    EXPECT_EQ((*mesh.colors)[1], (target::Rgba{1, 0, 0.5f, 1}));
    EXPECT_EQ((*mesh.colors)[2], (target::Rgba{1, 1, 1, 1}));
}

TEST(ObjReaderTest, PartialAttributesAreFilled) {
    // UVs only on the second face; normals only on the first.
    auto scene = read(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0.5 0.5\nvn 0 0 -1\n"
        "f 1//1 2//1 3//1\nf 2/1 4/1 3/1\n");
    ASSERT_TRUE(scene) << debug_text(scene.error());
    const MeshArrays& mesh = scene->meshes[0];
    EXPECT_EQ(*mesh.uvs, (std::vector<Vec2>{{0, 0}, {0, 0}, {0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}}));
    // Given normals stay; the others are generated (counter-clockwise: +z).
    EXPECT_EQ((*mesh.normals)[0], (Vec3{0, 0, -1}));
    EXPECT_EQ((*mesh.normals)[4], (Vec3{0, 0, 1}));
}

TEST(ObjReaderTest, FacesWithAndWithoutAttributesKeepTheirOwnIndices) {
    // A face without texture coordinates (or normals) among faces with them:
    // each later face must read its own indices, not those of the face after.
    struct Case {
        const char* faces;
        bool normals;
    };
    const Case cases[] = {
        {"f 1 2 3\nf 2/2 4/4 3/3\nf 1/1 2/2 3/3\nf 3/3 2/2 4/4\n", false},
        {"f 1 2 3\nf 2//2 4//4 3//3\nf 1//1 2//2 3//3\nf 3//3 2//2 4//4\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces);
        auto scene = read(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                      "vt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\n"
                                      "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\nvn 0.6 0.8 0\n") +
                          c.faces);
        ASSERT_TRUE(scene) << debug_text(scene.error());
        const MeshArrays& mesh = scene->meshes[0];
        if (c.normals) {
            ASSERT_TRUE(mesh.normals);
            const std::vector<Vec3> given(mesh.normals->begin() + 3, mesh.normals->end());
            EXPECT_EQ(given, (std::vector<Vec3>{{0, 1, 0},
                                                {0.6f, 0.8f, 0},
                                                {1, 0, 0},
                                                {0, 0, 1},
                                                {0, 1, 0},
                                                {1, 0, 0},
                                                {1, 0, 0},
                                                {0, 1, 0},
                                                {0.6f, 0.8f, 0}}));
        } else {
            ASSERT_TRUE(mesh.uvs);
            EXPECT_EQ(*mesh.uvs, (std::vector<Vec2>{{0, 0},
                                                    {0, 0},
                                                    {0, 0},
                                                    {1, 0},
                                                    {1, 1},
                                                    {0, 1},
                                                    {0, 0},
                                                    {1, 0},
                                                    {0, 1},
                                                    {0, 1},
                                                    {1, 0},
                                                    {1, 1}}));
        }
    }
}

TEST(ObjReaderTest, ContinuedLinesCountAsOne) {
    auto scene = read("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 \\\n 2 \\\n 3\nf 1 2\n");
    ASSERT_FALSE(scene);
    EXPECT_EQ(scene.error().text, "line 5: face has only 2 vertices; at least 3 are required");
}

TEST(ObjReaderTest, ErrorsNameTheLine) {
    const std::string v = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    struct Row {
        std::string text;
        std::string message;
        Reason reason;
    };
    const Row rows[] = {
        {v + "f 1 2\n", "line 6: face has only 2 vertices; at least 3 are required", Reason::FaceTooSmall},
        {v + "f 0 1 2\n", "line 6: position index 0 is out of range", Reason::IndexOutOfRange},
        {v + "f 1 2 4\n", "line 6: position index 4 is out of range", Reason::IndexOutOfRange},
        {v + "f 1 2 -4\n", "line 6: position index -4 is out of range", Reason::IndexOutOfRange},
        {v + "f 1 2 4294967298\n", "line 6: position index 4294967298 is out of range", Reason::IndexOutOfRange},
        {v + "f 1 2 99999999999999999999999\n", "line 6: position index 99999999999999999999999 is out of range",
         Reason::IndexOutOfRange},
        {v + "f 1 2 +3\n", "line 6: face vertex '+3' has no valid position index", Reason::InvalidIndex},
        {v + "f 1 2 /1\n", "line 6: face vertex '/1' has no valid position index", Reason::InvalidIndex},
        {v + "f 1/x 2 3\n", "line 6: texture-coordinate index 'x' is invalid", Reason::InvalidIndex},
        {v + "f 1//y 2 3\n", "line 6: normal index 'y' is invalid", Reason::InvalidIndex},
        {v + "f 1/2 2/1 3/1\n", "line 6: texture-coordinate index 2 is out of range", Reason::IndexOutOfRange},
        {v + "f 1//2 2//1 3//1\n", "line 6: normal index 2 is out of range", Reason::IndexOutOfRange},
        {v + "f 1/1 2/1 3\n", "line 6: face has incomplete texture-coordinate attributes",
         Reason::IncompleteAttributes},
        {v + "f 1//1 2 3//1\n", "line 6: face has incomplete normal attributes", Reason::IncompleteAttributes},
        {"v 1 2 three\n", "line 1: 'three' is not a number", Reason::NotANumber},
        {"v 1 2 3\nvt 0.5 nope\n", "line 2: 'nope' is not a number", Reason::NotANumber},
        {"vn 1 2 3e\n", "line 1: '3e' is not a number", Reason::NotANumber},
        {"v 1 2 3 0\n", "line 1: vertex weight 0 cannot place a point", Reason::BadVertexWeight},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto scene = read(row.text);
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().kind, Kind::InvalidObj);
        EXPECT_EQ(scene.error().text, row.message);
        EXPECT_EQ(scene.error().reason, ReadReason(row.reason));
    }
}

TEST(ObjReaderTest, DecodesUtf16AndLatin1) {
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\no caf\xC3\xA9\nf 1 2 3\n";
    for (bool little : {true, false}) {
        std::vector<std::uint8_t> bytes =
            little ? std::vector<std::uint8_t>{0xFF, 0xFE} : std::vector<std::uint8_t>{0xFE, 0xFF};
        const std::u16string wide = u"v 0 0 0\nv 1 0 0\nv 0 1 0\no caf\u00e9\nf 1 2 3\n";
        for (char16_t c : wide) {
            const std::uint8_t lo = c & 0xFF, hi = c >> 8;
            bytes.push_back(little ? lo : hi);
            bytes.push_back(little ? hi : lo);
        }
        auto scene = read_scene_bytes(bytes, "a.obj");
        ASSERT_TRUE(scene) << debug_text(scene.error());
        EXPECT_EQ(scene->meshes[0].name, "caf\xC3\xA9");
    }
    auto latin1 = read("v 0 0 0\nv 1 0 0\nv 0 1 0\no caf\xE9\nf 1 2 3\n");
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->meshes[0].name, "caf\xC3\xA9");
    auto odd = decode_text(std::vector<std::uint8_t>{0xFF, 0xFE, 0x41});
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().kind, Kind::UnsupportedFormat);
    EXPECT_EQ(odd.error().reason, ReadReason(Reason::BrokenUtf16));
    auto lone_surrogate = decode_text(std::vector<std::uint8_t>{0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00});
    ASSERT_FALSE(lone_surrogate);
    EXPECT_EQ(lone_surrogate.error().reason, ReadReason(Reason::BrokenUtf16));
    EXPECT_EQ(lone_surrogate.error().detail, "unpaired UTF-16 surrogate at byte 2");
}

TEST(ObjReaderTest, GroupsWithoutFacesAndUnnamedObjects) {
    auto scene = read("v 0 0 0\nv 1 0 0\nv 0 1 0\ng empty\no\nf 1 2 3\nusemtl red\nmtllib x.mtl\n");
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->meshes.size(), 1u);
    EXPECT_EQ(scene->meshes[0].name, "unnamed");
}

// A file of several megabytes is read in pieces on the pool and applied in
// file order. Four groups: faces between their vertices with negative
// indices, colours and CRLF line ends, texture coordinates, normals; with
// comments, blank lines and ignored statements between. Then errors placed
// mid-file and at the end must name their line as one pass from the top.
struct LargeObj {
    std::string text;
    std::size_t lines = 0;
    std::vector<MeshArrays> expected;

    void line(const std::string& s, bool crlf = false) {
        text += s;
        text += crlf ? "\r\n" : "\n";
        ++lines;
    }
};

LargeObj large_obj(std::uint32_t per_group) {
    LargeObj obj;
    std::uint32_t file_vertices = 0;
    const auto vertex = [](std::uint32_t g, std::uint32_t i) { return Vec3{float(i) * 0.5f, float(g), -float(i % 7)}; };
    for (std::uint32_t g = 0; g < 4; ++g) {
        obj.line("o group" + std::to_string(g));
        MeshArrays mesh;
        mesh.name = "group" + std::to_string(g);
        // Once a vertex has a colour, every later mesh has colours.
        if (g >= 1) mesh.colors.emplace();
        if (g == 2) mesh.uvs.emplace();
        if (g == 3) {
            mesh.normals.emplace();
            obj.line("vn 0 0 1");
        }
        for (std::uint32_t i = 0; i < per_group; ++i) {
            const Vec3 p = vertex(g, i);
            std::string v = "v " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z);
            if (g == 1) v += " 0.5 0.25 " + std::to_string(i % 2);
            obj.line(v, g == 1);
            if (g >= 1)
                mesh.colors->push_back(g == 1 ? target::Rgba{0.5f, 0.25f, float(i % 2), 1.0f}
                                              : target::Rgba{1, 1, 1, 1});
            if (g == 2) obj.line("vt " + std::to_string(float(i) * 0.25f) + " 1");
            mesh.positions.push_back(p);
            if (i % 1000 == 0) obj.line(i % 2000 == 0 ? "# a comment" : "");
            if (i % 1500 == 0) obj.line("s off");
            if (g == 0 && i % 3 == 2) obj.line("f -3 -2 -1");
        }
        for (std::uint32_t i = 0; g != 0 && i + 2 < per_group; i += 3) {
            std::string f = "f";
            for (std::uint32_t k = i; k < i + 3; ++k) {
                f += " " + std::to_string(file_vertices + k + 1);
                if (g == 2) f += "/" + std::to_string(k + 1);
                if (g == 3) f += "//-1";
            }
            obj.line(f);
        }
        for (std::uint32_t i = 0; i + 2 < per_group; i += 3) {
            mesh.indices.insert(mesh.indices.end(), {i, i + 1, i + 2});
            mesh.face_sizes.push_back(3);
            for (std::uint32_t k = i; k < i + 3; ++k) {
                if (g == 2) mesh.uvs->push_back({float(k) * 0.25f, 1.0f});
                if (g == 3) mesh.normals->push_back({0, 0, 1});
            }
        }
        file_vertices += per_group;
        obj.expected.push_back(std::move(mesh));
    }
    return obj;
}

// Each text fails to read, with its message.
struct ErrorRow {
    std::string text;
    std::string message;
};

void expect_read_errors(std::span<const ErrorRow> rows) {
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.message);
        auto failed = read(row.text);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().text, row.message);
    }
}

TEST(ObjReaderTest, LargeFilesReadInPiecesAsOnePass) {
    const LargeObj obj = large_obj(60000);
    ASSERT_GT(obj.text.size(), std::size_t{5} << 20);
    auto scene = read(obj.text);
    ASSERT_TRUE(scene) << debug_text(scene.error());
    ASSERT_EQ(scene->meshes.size(), obj.expected.size());
    for (std::size_t g = 0; g < obj.expected.size(); ++g) {
        SCOPED_TRACE(obj.expected[g].name);
        EXPECT_TRUE(scene->meshes[g] == obj.expected[g]);
    }

    // Mid-file errors: a face index out of range, a number that is not one.
    const std::size_t cut = obj.text.find("\nv ", obj.text.size() / 2) + 1;
    const std::size_t line =
        std::size_t(std::count(obj.text.begin(), obj.text.begin() + std::ptrdiff_t(cut), '\n')) + 1;
    const std::string ahead = obj.text.substr(0, cut), after = obj.text.substr(cut);
    const ErrorRow rows[] = {
        {ahead + "f 1 2 0\n" + after, fmt::format("line {}: position index 0 is out of range", line)},
        {ahead + "v 1 2 x\n" + after, fmt::format("line {}: 'x' is not a number", line)},
        {obj.text + "f 1 2 240001\n", fmt::format("line {}: position index 240001 is out of range", obj.lines + 1)},
        {obj.text + "f 1/1 2 3\n",
         fmt::format("line {}: face has incomplete texture-coordinate attributes", obj.lines + 1)},
    };
    expect_read_errors(rows);
}

// A one-mesh file of several megabytes in the forms the pieces can be
// applied in side by side, and in a form that needs the pass in file order
// (faces that differ in their attributes): either way the mesh of one pass
// from the top. Faces refer to the vertices just
// before them, alternately by absolute and by negative index, and the last
// face to the file's first three vertices, pieces away.
struct OneMeshCase {
    const char* name;
    bool colors;   // every fifth vertex with a colour
    bool uvs;      // faces with texture coordinates
    bool normals;  // faces with normals
    bool mixed;    // only the first face with texture coordinates
};

std::string one_mesh_text(const OneMeshCase& c, std::uint32_t vertices, MeshArrays& expected) {
    std::string text = "# one mesh\no strip\n";
    const auto vertex = [](std::uint32_t i) { return Vec3{float(i) * 0.25f, float(i % 11), -float(i % 5)}; };
    const auto uv = [](std::uint32_t i) { return Vec2{float(i) * 0.5f, 1.0f}; };
    const auto normal = [](std::uint32_t i) { return Vec3{0.0f, float(i % 2), 1.0f}; };
    // The file position of each corner, and whether its face has texture
    // coordinates.
    std::vector<std::uint32_t> corners;
    std::vector<bool> corner_uv;
    const auto face = [&](std::uint32_t i, std::array<std::uint32_t, 3> at, bool relative) {
        const bool with_uv = c.uvs || (c.mixed && i == 2);
        text += "f";
        for (const std::uint32_t k : at) {
            const std::string index =
                relative && k + 3 > i ? std::to_string(int(k) - int(i) - 1) : std::to_string(k + 1);
            text += " " + index;
            if (with_uv) text += "/" + index;
            if (c.normals) text += (with_uv ? "/" : "//") + index;
            corners.push_back(k);
            corner_uv.push_back(with_uv);
        }
        text += "\n";
    };
    for (std::uint32_t i = 0; i < vertices; ++i) {
        const Vec3 p = vertex(i);
        fmt::format_to(std::back_inserter(text), "v {} {} {}", p.x, p.y, p.z);
        if (c.colors && i % 5 == 0) text += " 0.5 0.25 1";
        text += "\n";
        if (c.uvs || c.mixed) fmt::format_to(std::back_inserter(text), "vt {} 1\n", uv(i).x);
        if (c.normals) fmt::format_to(std::back_inserter(text), "vn 0 {} 1\n", i % 2);
        if (i % 3 != 2) continue;
        // Some faces name their corners out of file order, and some leave a
        // vertex out, so that the mesh's own order differs from the file's.
        const std::uint32_t f = i / 3;
        if (f % 10 == 7) face(i, {i - 2, i - 1, 0}, false);
        else if (f % 4 == 1) face(i, {i, i - 2, i - 1}, i % 2 == 1);
        else face(i, {i - 2, i - 1, i}, i % 2 == 1);
    }
    face(vertices, {0, 1, 2}, false);

    // The mesh of one pass: positions in order of first use.
    expected = {};
    expected.name = "strip";
    std::vector<std::uint32_t> number(vertices, UINT32_MAX);
    for (const std::uint32_t k : corners) {
        if (number[k] == UINT32_MAX) {
            number[k] = std::uint32_t(expected.positions.size());
            expected.positions.push_back(vertex(k));
            if (c.colors) {
                if (!expected.colors) expected.colors.emplace();
                expected.colors->push_back(k % 5 == 0 ? target::Rgba{0.5f, 0.25f, 1.0f, 1.0f}
                                                      : target::Rgba{1, 1, 1, 1});
            }
        }
        expected.indices.push_back(number[k]);
    }
    expected.face_sizes.assign(corners.size() / 3, 3);
    if (c.uvs || c.mixed) {
        // Corners of faces without texture coordinates take zeros.
        expected.uvs.emplace();
        for (std::size_t k = 0; k < corners.size(); ++k)
            expected.uvs->push_back(corner_uv[k] ? uv(corners[k]) : Vec2{});
    }
    if (c.normals) {
        expected.normals.emplace();
        for (const std::uint32_t k : corners) expected.normals->push_back(normal(k));
    }
    return text;
}

TEST(ObjReaderTest, OneMeshFilesReadAsOnePass) {
    const OneMeshCase cases[] = {
        {"plain", false, false, false, false},
        {"colours", true, false, false, false},
        {"texture coordinates", false, true, false, false},
        {"normals", false, false, true, false},
        {"both", true, true, true, false},
        {"mixed attributes", false, false, false, true},
    };
    for (const OneMeshCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshArrays expected;
        const std::string text = one_mesh_text(c, 120000, expected);
        ASSERT_GT(text.size(), std::size_t{2} << 20);
        auto scene = read(text);
        ASSERT_TRUE(scene) << debug_text(scene.error());
        ASSERT_EQ(scene->meshes.size(), 1u);
        EXPECT_TRUE(scene->meshes[0] == expected);
    }
}

TEST(ObjReaderTest, OneMeshFileErrorsNameTheirLine) {
    MeshArrays expected;
    const std::string text = one_mesh_text({"plain", false, false, false, false}, 90000, expected);
    const std::string with_uvs = one_mesh_text({"texture coordinates", false, true, false, false}, 90000, expected);
    const auto line_count = [](const std::string& t) { return std::size_t(std::count(t.begin(), t.end(), '\n')); };
    const std::size_t cut = text.find("\nv ", text.size() / 2) + 1;
    const std::size_t line = line_count(text.substr(0, cut)) + 1;
    const ErrorRow rows[] = {
        {text.substr(0, cut) + "f 1 2 -999999\n" + text.substr(cut),
         fmt::format("line {}: position index -999999 is out of range", line)},
        {text + "f 1 2 90001\n", fmt::format("line {}: position index 90001 is out of range", line_count(text) + 1)},
        {with_uvs + "f 1/1 2/2 3/90001\n",
         fmt::format("line {}: texture-coordinate index 90001 is out of range", line_count(with_uvs) + 1)},
    };
    expect_read_errors(rows);
}

}  // namespace
}  // namespace tv::formatio::obj
